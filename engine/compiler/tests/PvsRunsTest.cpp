#include "engine/compiler/PvsRuns.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

TEST(FlushPvsRun, StoresCountsOfAtMost256)
{
    // Each case starts after the packer's value byte.
    struct Case {
        uint8_t value;
        int32_t length;
        std::vector<uint8_t> packed;
    } cases[] = {
        {0x00, 1, {0x00, 0x00}},
        {0x00, 255, {0x00, 0xFE}},
        {0x00, 256, {0x00, 0xFF}},
        {0x00, 257, {0x00, 0xFF, 0x00, 0x00}},
        {0x00, 600, {0x00, 0xFF, 0x00, 0xFF, 0x00, 0x57}},
        {0xFF, 512, {0xFF, 0xFF, 0xFF, 0xFF}},
        {0xFF, 513, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}},
    };
    for (const Case& c : cases) {
        Array<uint8_t> out;
        out.Add(c.value);
        int32_t run = c.length;
        ASSERT_TRUE(FlushPvsRun(out, c.value, run)) << c.length;
        EXPECT_EQ(run, 0);
        EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.end()), c.packed) << c.length;
    }
}

TEST(FlushPvsRun, AppendsAfterWhatIsPacked)
{
    Array<uint8_t> out;
    for (uint8_t b : {0x12, 0x34, 0xFF})
        out.Add(b);
    int32_t run = 300;
    ASSERT_TRUE(FlushPvsRun(out, 0xFF, run));
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.end()), (std::vector<uint8_t>{0x12, 0x34, 0xFF, 0xFF, 0xFF, 43}));
}

}  // namespace
