#include "core/system/System.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/os/OsProcessors.h"

namespace {

const char kTwoPackagesWithSmt[] =
    "processor\t: 0\nphysical id\t: 0\ncore id\t\t: 0\n\n"
    "processor\t: 1\nphysical id\t: 0\ncore id\t\t: 1\n\n"
    "processor\t: 2\nphysical id\t: 1\ncore id\t\t: 0\n\n"
    "processor\t: 3\nphysical id\t: 1\ncore id\t\t: 1\n\n"
    "processor\t: 4\nphysical id\t: 0\ncore id\t\t: 0\n\n"
    "processor\t: 5\nphysical id\t: 0\ncore id\t\t: 1\n\n"
    "processor\t: 6\nphysical id\t: 1\ncore id\t\t: 0\n\n"
    "processor\t: 7\nphysical id\t: 1\ncore id\t\t: 1\n";

const char kWithoutIds[] =
    "processor\t: 0\nmodel name\t: Emulated\n\n"
    "processor\t: 1\nmodel name\t: Emulated\n\n"
    "processor\t: 2\nmodel name\t: Emulated";

const char kNoProcessor[] = "MemTotal: 1000 kB\n";

TEST(System, CpuInfoCountsCoresAndHardwareThreads)
{
    const struct {
        const char* text;
        bool found;
        int32_t physical;
        int32_t logical;
    } cases[] = {
        {kTwoPackagesWithSmt, true, 4, 8},
        {kWithoutIds, true, 3, 3},
        {kNoProcessor, false, 0, 0},
        {"", false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ProcessorCounts counts{-1, -1};
        EXPECT_EQ(OsProcessors::ParseCpuInfo(c.text, std::strlen(c.text), &counts), c.found);
        if (c.found) {
            EXPECT_EQ(counts.physical, c.physical);
            EXPECT_EQ(counts.logical, c.logical);
        } else {
            EXPECT_EQ(counts.physical, -1) << "left as it was";
        }
    }
}

TEST(System, DetectsAtLeastOneCoreAndNoMoreCoresThanThreads)
{
    System::DetectProcessors();
    EXPECT_GE(System::LogicalCoreCount(), 1);
    EXPECT_GE(System::PhysicalCoreCount(), 1);
    EXPECT_LE(System::PhysicalCoreCount(), System::LogicalCoreCount());
}

}  // namespace
