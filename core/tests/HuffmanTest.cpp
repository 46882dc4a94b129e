/*
 * Tests of the prefix-code tables on both sides of deflate. An encode table is built from symbol
 * frequencies with a length limit, or from ready-made code lengths, and its entries are read back
 * as lengths and bit patterns. A decode table is built from code lengths alone, and its lookup
 * slots are compared with values worked out by hand. Kraft's sum ties the two together: a code is
 * complete when the shares of its lengths add up to one, over-subscribed above that and incomplete
 * below.
 */
#include "core/compression/Huffman.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/compression/HuffmanDecodeTable.h"
#include "core/tests/CompressionTestSupport.h"

namespace {

std::vector<int> Lengths(const HuffmanEncodeTable& table)
{
    std::vector<int> out;
    for (int32_t i = 0; i < table.Count(); ++i)
        out.push_back(table[i].length);
    return out;
}

// Sum of 2^-length over the codes, in units of 2^-15: 32768 for a complete code.
int64_t Kraft(const std::vector<int>& lengths)
{
    int64_t sum = 0;
    // Length 0 means the symbol has no code and must add nothing. Lengths {2, 2, 1} give 8192 +
    // 8192 + 16384 = 32768.
    for (int length : lengths)
        if (length)
            sum += int64_t(1) << (15 - length);
    return sum;
}

TEST(HuffmanEncodeTableTest, SmallCases)
{
    struct Case {
        const char* what;
        std::vector<int32_t> frequencies;
        int32_t limit;
        std::vector<int> lengths;
    } cases[] = {
        {"nothing used: the last two symbols", std::vector<int32_t>(30, 0), 15, {}},
        {"one used symbol and the next", {0, 0, 7, 0, 0}, 15, {0, 0, 1, 1, 0}},
        {"the last one used and the one before", {0, 0, 0, 0, 9}, 15, {0, 0, 0, 1, 1}},
        {"four equal weights", {1, 1, 1, 1}, 15, {2, 2, 2, 2}},
        {"weights 1, 1, 2", {1, 1, 2}, 15, {2, 2, 1}},
    };
    // The initializer leaves this case's lengths empty, so they are filled in here: 28 zeros, then
    // two 1s.
    cases[0].lengths.assign(30, 0);
    cases[0].lengths[28] = cases[0].lengths[29] = 1;
    for (const Case& c : cases) {
        HuffmanEncodeTable table;
        ASSERT_TRUE(table.Build(c.frequencies.data(), int32_t(c.frequencies.size()), c.limit)) << c.what;
        EXPECT_EQ(Lengths(table), c.lengths) << c.what;
    }
}

TEST(HuffmanEncodeTableTest, PowersOfTwoAreLimitedToAValidCode)
{
    std::vector<int32_t> frequencies;
    // Each weight is one more than the sum of all smaller ones, so every merge takes in just one
    // further symbol.
    for (int i = 0; i < 19; ++i)
        frequencies.push_back(1 << i);
    HuffmanEncodeTable table;
    ASSERT_TRUE(table.Build(frequencies.data(), 19, 7));
    const std::vector<int> lengths = Lengths(table);
    for (int length : lengths) {
        EXPECT_GE(length, 1);
        EXPECT_LE(length, 7);
    }
    EXPECT_EQ(Kraft(lengths), 32768);               // complete: decoders accept it
    // Without the limit the tree is a chain 18 deep.
    ASSERT_TRUE(table.Build(frequencies.data(), 19, 15));
    // The unlimited depth of 18 is cut to 15, and the rarest symbol must sit at the limit.
    EXPECT_EQ(table[0].length, 15);
}

TEST(HuffmanEncodeTableTest, RandomFrequenciesGiveCompleteLimitedCodes)
{
    CompressionTest::XorShift r{99};
    for (int round = 0; round < 200; ++round) {
        const int32_t n = 2 + int32_t(r.Below(287));
        const int32_t limit = round % 2 ? 7 : 15;
        std::vector<int32_t> frequencies(size_t(n), 0);
        for (int32_t& f : frequencies)
            if (r.Below(3))
                f = int32_t(1 + (r.Next() >> (r.Below(28) + 4)));  // heavily skewed
        HuffmanEncodeTable table;
        // Seven bits have 2^7 = 128 patterns, so no code could give 129 symbols one each.
        if (limit == 7 && n > 128)
            continue;                               // more symbols than 7 bits hold
        ASSERT_TRUE(table.Build(frequencies.data(), n, limit)) << round;
        const std::vector<int> lengths = Lengths(table);
        int used = 0;
        for (int32_t i = 0; i < n; ++i) {
            ASSERT_LE(lengths[size_t(i)], limit) << round;
            // Checked in one direction only: a symbol of frequency 0 may still get a code when
            // fewer than two symbols are used.
            if (frequencies[size_t(i)]) {
                ASSERT_GT(lengths[size_t(i)], 0) << round;
            }
            used += lengths[size_t(i)] ? 1 : 0;
        }
        // One code alone cannot be complete: a single length of 1 sums to 16384.
        ASSERT_GE(used, 2);
        ASSERT_EQ(Kraft(lengths), 32768) << round;
    }
}

TEST(HuffmanEncodeTableTest, FixedLengthsGiveTheFixedCodes)
{
    uint8_t lengths[288];
    for (int i = 0; i < 288; ++i)
        lengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
    HuffmanEncodeTable table;
    ASSERT_TRUE(table.AssignCodes(lengths, 288));
    // Codes are stored reversed for least-significant-first output.
    const auto reversed = [](uint32_t code, int length) {
        // Bit i moves to bit length - 1 - i, so code 1 of length 5 becomes 16.
        uint32_t out = 0;
        for (int i = 0; i < length; ++i)
            out |= ((code >> i) & 1) << (length - 1 - i);
        return out;
    };
    struct Case {
        int symbol;
        uint32_t code;
        int length;
    } cases[] = {{0, 0x30, 8}, {143, 0xBF, 8}, {144, 0x190, 9}, {255, 0x1FF, 9},
                 {256, 0, 7},  {279, 0x17, 7}, {280, 0xC0, 8},  {287, 0xC7, 8}};
    // The cases are the first and last symbol of each length range, where a wrong starting code
    // would show.
    for (const Case& c : cases) {
        EXPECT_EQ(table[c.symbol].length, c.length) << c.symbol;
        EXPECT_EQ(table[c.symbol].code, reversed(c.code, c.length)) << c.symbol;
    }
    uint8_t distances[32];
    // Thirty-two codes of 5 bits fill the code space exactly, so each symbol's code is its own
    // number before reversal.
    memset(distances, 5, sizeof(distances));
    ASSERT_TRUE(table.AssignCodes(distances, 32));
    EXPECT_EQ(table[1].code, reversed(1, 5));
    EXPECT_EQ(table[31].code, reversed(31, 5));
}

TEST(HuffmanEncodeTableTest, AssignCodesRejectsBadLengths)
{
    // Three codes of one bit would need 3/2 of the code space.
    const uint8_t overSubscribed[3] = {1, 1, 1};
    const uint8_t tooLong[2] = {16, 1};
    HuffmanEncodeTable table;
    EXPECT_FALSE(table.AssignCodes(overSubscribed, 3));
    EXPECT_FALSE(table.AssignCodes(tooLong, 2));
    EXPECT_FALSE(table.AssignCodes(tooLong, 0));
}

TEST(HuffmanDecodeTableTest, BuildChecks)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> lengths;
        bool ok;
    } cases[] = {
        {"complete", {2, 2, 2, 2}, true},
        {"incomplete", {1, 0, 2}, true},
        {"over-subscribed", {1, 1, 1}, false},
        {"length above 15", {16, 1}, false},
        {"no code at all", {0, 0, 0}, false},
    };
    for (const Case& c : cases) {
        HuffmanDecodeTable table;
        EXPECT_EQ(table.Build(c.lengths.data(), int32_t(c.lengths.size())), c.ok) << c.what;
    }
    // 288 codes of 9 bits take 288/512 of the space, which is not over-subscribed, so only the
    // missing code for symbol 256 can cause the refusal.
    std::vector<uint8_t> literals(288, 9);
    literals[256] = 0;
    HuffmanDecodeTable table;
    EXPECT_FALSE(table.Build(literals.data(), 288)) << "no end-of-block code";
}

TEST(HuffmanDecodeTableTest, LookupRepeatsOverAllSlotsAndNamesLongCodes)
{
    // Lengths 1, 2, 3, ..., 14, 15, 15: a chain past the 10-bit lookup.
    std::vector<uint8_t> lengths;
    for (int i = 1; i <= 15; ++i)
        lengths.push_back(uint8_t(i));
    lengths.push_back(15);
    HuffmanDecodeTable table;
    ASSERT_TRUE(table.Build(lengths.data(), int32_t(lengths.size())));
    EXPECT_EQ(table.lookupBits, 10);
    // An entry holds the symbol in its low 11 bits and the length above them: symbol 1 with length
    // 2 is 1 + 4096 = 4097.
    EXPECT_EQ(table.lookup[0], int16_t(0 | 1 << 11));   // symbol 0 is the code "0"
    EXPECT_EQ(table.lookup[2], int16_t(0 | 1 << 11));
    EXPECT_EQ(table.lookup[1], int16_t(1 | 2 << 11));   // symbol 1 is "10": bit 1 first
    EXPECT_LE(table.lookup[1023], -2);                  // ten ones: a longer code follows
    ASSERT_TRUE(table.Build(lengths.data(), 3));        // 1, 2, 3: incomplete, 3 bits
    EXPECT_EQ(table.lookupBits, 3);
    // The index is masked to the 3 bits in use, so slot 13 must equal slot 5.
    for (int i = 8; i < HuffmanDecodeTable::kLookupSlots; ++i)
        ASSERT_EQ(table.lookup[i], table.lookup[i & 7]) << i;
    // The codes are 0, 10 and 110, which leaves 111 over. A missing code reads -1, while links to
    // longer codes are -2 or less.
    EXPECT_EQ(table.lookup[7], -1);                     // "111" has no code
}

}  // namespace
