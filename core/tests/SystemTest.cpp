/*
 * Tests processor counting and the detection of a 64-bit kernel. The parser gets literal texts, so
 * its counts can be checked exactly, while detection on the running machine is held to bounds and
 * halving starts from fixed counts given through a replaceable query. Query and counts belong to
 * the process and not to a test, so DetectProcessors must run after each change of query.
 */
#include "core/system/System.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/os/OsKernel.h"
#include "core/os/OsProcessors.h"

namespace {

// Eight threads on four cores: the pairs of physical id and core id are (0,0), (0,1), (1,0) and
// (1,1), each listed twice. Core ids repeat across packages, so counting them alone would give 2.
const char kTwoPackagesWithSmt[] =
    "processor\t: 0\nphysical id\t: 0\ncore id\t\t: 0\n\n"
    "processor\t: 1\nphysical id\t: 0\ncore id\t\t: 1\n\n"
    "processor\t: 2\nphysical id\t: 1\ncore id\t\t: 0\n\n"
    "processor\t: 3\nphysical id\t: 1\ncore id\t\t: 1\n\n"
    "processor\t: 4\nphysical id\t: 0\ncore id\t\t: 0\n\n"
    "processor\t: 5\nphysical id\t: 0\ncore id\t\t: 1\n\n"
    "processor\t: 6\nphysical id\t: 1\ncore id\t\t: 0\n\n"
    "processor\t: 7\nphysical id\t: 1\ncore id\t\t: 1\n";

// Without ids each processor entry counts as its own core. The last line has no newline, so the
// end of the text must end it too.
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
        // Counting cannot give -1, so the value shows whether a failed parse wrote to counts.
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

// The file's text has no terminator: an id at the very end is read up to the
// length given, never into the bytes after it, and a value never reaches into
// the next line.
TEST(System, CpuInfoIdsStayWithinTheirLine)
{
    // Both threads share a core only when their ids are equal. With its last byte withheld, the
    // second id reads 7 like the first; whole, it is 75. An empty value that took the 1 from the
    // next line would match the second id and give one core. 99999999999 is held at 2147483647 and
    // matches, while wrapping to 32 bits would give 1215752191 and two cores.
    const struct {
        const char* name;
        const char* text;
        size_t cut;                                      // bytes not given at the end
        int32_t physical;
    } cases[] = {
        {"last id cut short", "processor\t: 0\nphysical id\t: 0\ncore id\t: 7\nprocessor\t: 1\nphysical id\t: 0\ncore id\t: 75", 1, 1},
        {"last id whole", "processor\t: 0\nphysical id\t: 0\ncore id\t: 7\nprocessor\t: 1\nphysical id\t: 0\ncore id\t: 75", 0, 2},
        {"empty value", "processor\t: 0\nphysical id\t: 0\ncore id\t:\n1\nprocessor\t: 1\nphysical id\t: 0\ncore id\t: 1\n", 0, 2},
        {"ids past 32 bits", "processor\t: 0\nphysical id\t: 0\ncore id\t: 99999999999\nprocessor\t: 1\nphysical id\t: 0\ncore id\t: 2147483647\n", 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProcessorCounts counts{-1, -1};
        ASSERT_TRUE(OsProcessors::ParseCpuInfo(c.text, std::strlen(c.text) - c.cut, &counts));
        EXPECT_EQ(counts.physical, c.physical);
        EXPECT_EQ(counts.logical, 2);
    }
}

TEST(System, DetectsAtLeastOneCoreAndNoMoreCoresThanThreads)
{
    System::DetectProcessors();
    EXPECT_GE(System::LogicalCoreCount(), 1);
    EXPECT_GE(System::PhysicalCoreCount(), 1);
    EXPECT_LE(System::PhysicalCoreCount(), System::LogicalCoreCount());
}

// Fixed counts, so that the halving is seen whatever the machine has.
ProcessorCounts EightLogicalEightPhysical() { return {8, 8}; }

TEST(System, HalveForHyperThreadingTouchesOnlyThePhysicalCount)
{
    System::SetProcessorQuery(&EightLogicalEightPhysical);
    System::DetectProcessors();
    // The expected counts depend on the processor the test runs on: 8, 4, 2 where it reports
    // hyper-threading, and 8 throughout where it does not.
    const bool halves = OsProcessors::CpuReportsHyperThreading();
    EXPECT_EQ(System::HalveForHyperThreading(), halves ? 4 : 8);
    EXPECT_EQ(System::PhysicalCoreCount(), halves ? 4 : 8);
    EXPECT_EQ(System::HalveForHyperThreading(), halves ? 2 : 8) << "each call halves again";
    EXPECT_EQ(System::LogicalCoreCount(), 8);
    // Without this, later tests would see the fixed and halved counts.
    System::SetProcessorQuery(nullptr);
    System::DetectProcessors();
}

TEST(System, SixtyFourBitMachineNames)
{
    // The whole name has to match: the trailing space in the last case is enough for a no.
    const struct {
        const char* machine;
        bool is64;
    } cases[] = {
        {"x86_64", true}, {"aarch64", true}, {"ppc64le", true}, {"i686", false},
        {"i386", false},  {"armv7l", false}, {"", false},       {"x86_64 ", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OsKernel::Is64BitMachine(c.machine), c.is64) << "'" << c.machine << "'";
}

// This build is 32-bit; the kernel is 64-bit where configure found a 64-bit
// host and programs run natively (an emulator presents a 32-bit kernel).
TEST(System, IsWow64ForThisBuildOnTheHostKernel)
{
    static_assert(sizeof(void*) == 4, "the engine is a 32-bit program");
    // GTEST_SKIP returns from the test, so the expectations below run only natively.
    if (ENGINE_TESTS_EMULATED)
        GTEST_SKIP() << "the emulator reports its own kernel machine: " << OsKernel::MachineName();
    EXPECT_EQ(System::IsWow64(), OsKernel::Is64BitMachine(ENGINE_HOST_PROCESSOR)) << ENGINE_HOST_PROCESSOR;
    EXPECT_STREQ(OsKernel::MachineName(), ENGINE_HOST_PROCESSOR);
}

}  // namespace
