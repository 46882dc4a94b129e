#include "engine/compiler/PvsRuns.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <random>
#include <vector>

#include "core/system/Core.h"
#include "core/tests/CoreLogTest.h"
#include "core/system/Log.h"
#include "core/tests/LogLineRecorder.h"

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

// The compiled map's reading: a run byte and its count give count + 1
// copies, any other byte itself.
std::vector<uint8_t> UnpackPvsRunsForTest(const Array<uint8_t>& packed)
{
    std::vector<uint8_t> bytes;
    for (int32_t i = 0; i < packed.count; ++i) {
        const uint8_t b = packed[i];
        if (b != 0x00 && b != 0xFF) {
            bytes.push_back(b);
            continue;
        }
        EXPECT_LT(i + 1, packed.count) << "a run byte ends the string";
        if (i + 1 < packed.count)
            bytes.insert(bytes.end(), size_t(packed[++i]) + 1, b);
    }
    return bytes;
}

// Core runs so that the packer's self-check could be heard.
class PackPvsRunsTest : public CoreLogTest {
protected:
    void TearDown() override
    {
        EXPECT_EQ(log.Count("Unpack_error!"), 0);
        CoreLogTest::TearDown();
    }
};

std::vector<uint8_t> Repeated(size_t n, uint8_t b)
{
    return std::vector<uint8_t>(n, b);
}

TEST_F(PackPvsRunsTest, PacksRunsOfClearAndSetBytes)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::vector<uint8_t> packed;
    } cases[] = {
        {"runs and literals", {0x00, 0x00, 0x00, 0x7F, 0xFF}, {0x00, 0x02, 0x7F, 0xFF, 0x00}},
        {"600 clear", Repeated(600, 0x00), {0x00, 0xFF, 0x00, 0xFF, 0x00, 0x57}},
        {"256 set", Repeated(256, 0xFF), {0xFF, 0xFF}},
        {"257 set", Repeated(257, 0xFF), {0xFF, 0xFF, 0xFF, 0x00}},
        {"clear then set", {0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {0x00, 0x02, 0xFF, 0x04}},
        {"ends in a literal", {0xFF, 0x12, 0x00, 0x34}, {0xFF, 0x00, 0x12, 0x00, 0x00, 0x34}},
        {"literals repeat as literals", {0x12, 0x12, 0x12}, {0x12, 0x12, 0x12}},
        {"one byte each", {0x00}, {0x00, 0x00}},
        {"nothing", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Array<uint8_t> out;
        out.Add(0x99);   // emptied first
        PackPvsBytes({c.bytes.data(), c.bytes.size()}, out);
        EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.end()), c.packed);
        EXPECT_EQ(UnpackPvsRunsForTest(out), c.bytes);
    }
}

TEST_F(PackPvsRunsTest, PacksABitSetsWordsLowByteFirst)
{
    BitSet set;
    set.Resize(40);
    set.Set(15);   // byte 1 = 0x80
    set.Set(39);   // byte 4 = 0x80; bytes 5 to 7 pad the second word
    Array<uint8_t> out;
    PackPvsRuns(set, out);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.end()),
              (std::vector<uint8_t>{0x00, 0x00, 0x80, 0x00, 0x01, 0x80, 0x00, 0x02}));

    BitSet empty;
    out.Add(1);
    PackPvsRuns(empty, out);
    EXPECT_EQ(out.count, 0);
    EXPECT_TRUE(log.lines.empty()) << "an empty set says nothing";
}

TEST_F(PackPvsRunsTest, RandomSetsUnpackToTheirBytes)
{
    std::mt19937 random(11);
    const double densities[] = {0.0, 0.002, 0.05, 0.5, 0.95, 0.998, 1.0};
    for (double density : densities) {
        for (int32_t round = 0; round < 8; ++round) {
            SCOPED_TRACE(density);
            BitSet set;
            const int32_t bits = int32_t(random() % 5000);
            set.Resize(bits);
            // Stretches of one density, so that whole words of 0x00 and 0xFF
            // meet literals and runs that start inside a word.
            std::bernoulli_distribution on(density), flip(0.01);
            bool inverted = false;
            for (int32_t i = 0; i < bits; ++i) {
                inverted = inverted != flip(random);
                if (on(random) != inverted)
                    set.Set(i);
            }
            Array<uint8_t> bytes, out, fromBytes;
            ASSERT_TRUE(set.ToBytes(bytes));
            PackPvsRuns(set, out);
            EXPECT_EQ(UnpackPvsRunsForTest(out), std::vector<uint8_t>(bytes.begin(), bytes.end()));
            EXPECT_LE(out.count, bytes.count * 2);
            PackPvsBytes({bytes.items, size_t(bytes.count)}, fromBytes);
            EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.end()), std::vector<uint8_t>(fromBytes.begin(), fromBytes.end()))
                << "words read in place pack as their bytes do";
        }
    }
}

// Rows made of stretches: runs of 0x00 or 0xFF of every length around the
// count byte's limits, and literals, ending on each kind, with bit counts
// that end inside a byte and inside a word.
TEST_F(PackPvsRunsTest, LongRunsAndRowEndsRoundTrip)
{
    std::mt19937 random(23);
    const int32_t lengths[] = {1, 2, 3, 4, 5, 7, 8, 255, 256, 257, 511, 512, 513, 768, 1000, 4099};
    std::uniform_int_distribution<int32_t> kind(0, 2), length(0, int32_t(std::size(lengths)) - 1), literal(1, 254);
    for (int32_t round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        std::vector<uint8_t> bytes;
        for (int32_t stretches = 1 + round % 9; stretches > 0; --stretches) {
            const int32_t k = kind(random), n = lengths[length(random)];
            for (int32_t i = 0; i < n; ++i)
                bytes.push_back(k == 0 ? 0x00 : k == 1 ? 0xFF : uint8_t(literal(random)));
        }
        Array<uint8_t> out;
        PackPvsBytes({bytes.data(), bytes.size()}, out);
        EXPECT_EQ(UnpackPvsRunsForTest(out), bytes);
        // Runs are whole: a pair is followed by another of its byte only
        // when its count is full.
        for (int32_t i = 0; i + 2 < out.count; ++i) {
            if (out[i] != 0x00 && out[i] != 0xFF)
                continue;
            EXPECT_FALSE(out[i + 2] == out[i] && out[i + 1] != 0xFF) << "a run cut at " << i;
            ++i;
        }
        // The same bytes as a set, its bit count ending inside the last word.
        BitSet set;
        const int32_t bits = int32_t(bytes.size()) * 8 - round % 31;
        set.Resize(bits);
        for (int32_t i = 0; i < bits; ++i)
            if (bytes[size_t(i / 8)] >> (i % 8) & 1)
                set.Set(i);
        Array<uint8_t> setBytes, fromSet;
        ASSERT_TRUE(set.ToBytes(setBytes));
        PackPvsRuns(set, fromSet);
        EXPECT_EQ(UnpackPvsRunsForTest(fromSet), std::vector<uint8_t>(setBytes.begin(), setBytes.end()));
    }
}

}  // namespace
