/*
 * Pins down the number sequences of MersenneTwister and Isaac and the entropy that can seed them.
 * Fixed seeds are checked against std::mt19937, known words or an MD5 fingerprint of many draws;
 * seeding from entropy can only be checked for giving different results each time.
 * Entropy::Collect writes a small record to a stream, and a 64-byte digest seeds the generators,
 * including Random. The digest tests replace that digest with a counting one, which makes their
 * results repeatable.
 */
#include "core/random/Entropy.h"
#include "core/random/Isaac.h"
#include "core/random/MersenneTwister.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/digest/Aes.h"
#include "core/memory/Heap.h"
#include "core/digest/Md5.h"
#include "core/memory/Memory.h"
#include "core/io/MemoryStream.h"
#include "core/random/Random.h"

namespace {

// The test digest of the seeding tests: bytes 0, 1, ..., 63.
std::vector<uint8_t> CountingDigest()
{
    // Each byte equals its index, so a word built from the digest shows which bytes it came from
    // and in which order.
    std::vector<uint8_t> digest(64);
    for (int i = 0; i < 64; ++i)
        digest[size_t(i)] = uint8_t(i);
    return digest;
}

// MD5 of the outputs stored as little-endian words: a compact fingerprint of a long sequence.
std::string Fingerprint(const std::vector<uint32_t>& words)
{
    std::vector<uint8_t> bytes;
    // Shifting fixes the byte order whatever the machine: 0x01020304 is stored as 04 03 02 01, so
    // the fingerprints hold everywhere.
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(w >> 8 * i));
    Md5 md5;
    md5.Feed(bytes.data(), int32_t(bytes.size()));
    // MD5 pads and processes its last block here, so the hex text is complete only after this
    // call.
    md5.Finish();
    return md5.ToHex().CStr();
}

// Works with any generator that has Next. It advances the generator, so a second call goes on
// where the first one stopped.
template <class Generator>
std::vector<uint32_t> Draw(Generator& generator, int n)
{
    std::vector<uint32_t> out;
    for (int i = 0; i < n; ++i)
        out.push_back(generator.Next());
    return out;
}

TEST(MersenneTwister, PublishedTenThousandthOutput)
{
    MersenneTwister mt;
    mt.Seed(5489);
    uint32_t last = 0;
    for (int i = 0; i < 10000; ++i)
        last = mt.Next();
    // The value the C++ standard demands of the 10000th output of a std::mt19937 with its default
    // seed, 5489.
    EXPECT_EQ(last, 4123659995u);
}

TEST(MersenneTwister, AgreesWithTheStandardLibrary)
{
    MersenneTwister byDefault;
    // A MersenneTwister that was never seeded must behave as if seeded with this value.
    std::mt19937 reference(0xFACEBABE);
    for (int i = 0; i < 2000; ++i)
        ASSERT_EQ(byDefault.Next(), reference()) << i;

    for (uint32_t seed : {0u, 1u, 0xffffffffu, 123456789u}) {
        MersenneTwister mt;
        mt.Seed(seed);
        std::mt19937 expected(seed);
        // The state has 624 words, so 1300 draws go past two refills, at 624 and 1248, and test
        // the twist as well as the seeding.
        for (int i = 0; i < 1300; ++i)
            ASSERT_EQ(mt.Next(), expected()) << seed << " draw " << i;
    }
}

TEST(MersenneTwister, RegenerateIsOneTwist)
{
    // A twist before the first draw skips exactly one state's worth of outputs.
    MersenneTwister mt;
    mt.Seed(42);
    mt.Regenerate();
    std::mt19937 reference(42);
    reference.discard(624);
    // Goes past 624 again, so the automatic refill after an explicit one is covered too.
    for (int i = 0; i < 700; ++i)
        ASSERT_EQ(mt.Next(), reference()) << i;
}

TEST(MersenneTwister, LegacySeeding)
{
    // From an independent implementation of the 1998 initialisation.
    MersenneTwister mt;
    mt.SeedLegacy(4357);
    const std::vector<uint32_t> expected = {0xaae64ac3, 0x5e7c47da, 0xb98e8121, 0xb010f327, 0x92da86b4, 0xcf8f28c4};
    EXPECT_EQ(Draw(mt, 6), expected);
}

TEST(MersenneTwister, SeedingFromADigest)
{
    MersenneTwister mt;
    // The temporary vector lives until the end of this statement, so the pointer is good during
    // the call only.
    mt.SeedFromDigest(CountingDigest().data());
    const std::vector<uint32_t> expected = {0x4354dfbf, 0x177cb1bd, 0x4a986c1b, 0xa9418836, 0xdb84626e, 0x7ca705ca};
    EXPECT_EQ(Draw(mt, 6), expected);
}

class IsaacTest : public testing::Test {
protected:
    // Runs once, before the first test of this suite. Seeding Isaac from a digest uses AES, so the
    // tables must be ready by then.
    static void SetUpTestSuite() { Aes::InitTables(); }
};

// The reference program prints the results of the two rounds after its
// initialisation (which runs one round of its own), each from the first word
// to the last. Next hands every round out from the last word to the first, so
// draws 511 down to 504 are the printed vector's first eight words.
TEST_F(IsaacTest, ZeroSeedReproducesTheReferenceOutput)
{
    Isaac isaac;
    isaac.InitZero();
    // Three rounds of 256 words: the initialisation's own, then the two that the reference program
    // prints.
    const std::vector<uint32_t> draws = Draw(isaac, 768);
    const uint32_t printedFirst[8] = {0xf650e4c8, 0xe448e96d, 0x98db2fb4, 0xf5fad54f,
                                      0x433f1afb, 0xedec154a, 0xd8370487, 0x46ca4f9a};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(draws[size_t(511 - i)], printedFirst[i]) << i;
    EXPECT_EQ(draws[767], 0x82ac484fu) << "first word of the second printed round";
    EXPECT_EQ(draws[0], 0x182600f3u) << "last word of the initialisation's own round";
    // All 768 draws, from an independent implementation of the reference algorithm.
    EXPECT_EQ(Fingerprint(draws), "c8a1c87e2cf9e26ffabf5aac8d77b9c3");

    Isaac byDefault;
    EXPECT_EQ(Draw(byDefault, 768), draws) << "the default construction is the zero seed";
}

TEST_F(IsaacTest, SeededAndUnseededInitialisation)
{
    Isaac seeded;
    // The seed is placed in the result array before Init, which with true mixes it into the state.
    for (int i = 0; i < Isaac::kSize; ++i)
        seeded.Results()[i] = uint32_t(i);
    seeded.Init(true);
    EXPECT_EQ(Fingerprint(Draw(seeded, 512)), "5248a977be99263e4d469d897a5d7a66");

    Isaac unseeded;
    // Filled with other values on purpose: with false, Init must give the same sequence whatever
    // is stored here.
    for (int i = 0; i < Isaac::kSize; ++i)
        unseeded.Results()[i] = uint32_t(i * 77);
    unseeded.Init(false);
    EXPECT_EQ(Fingerprint(Draw(unseeded, 512)), "87c8c304092462bbccf8779151d54a27") << "the results are ignored";
}

TEST_F(IsaacTest, MixOnItsOwn)
{
    // Mix works in place on eight words. Small distinct inputs show a swapped index or a wrong
    // shift at once.
    uint32_t words[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    Isaac::Mix(words);
    const uint32_t once[8] = {0x04795161, 0x04691d3b, 0x40647e64, 0x0000100f,
                              0x40442d18, 0x00102425, 0x04691d36, 0x4054695c};
    EXPECT_TRUE(std::equal(words, words + 8, once));

    uint32_t golden[8];
    std::fill(golden, golden + 8, 0x9e3779b9u);
    // All eight words start equal and are mixed four times. The result does not depend on the
    // seed, so it can be checked against constants.
    for (int i = 0; i < 4; ++i)
        Isaac::Mix(golden);
    const uint32_t start[8] = {0x1367df5a, 0x95d90059, 0xc3163e4b, 0x0f421ad8,
                               0xd92a4a78, 0xa51a3c49, 0xc4efea1b, 0x30609119};
    EXPECT_TRUE(std::equal(golden, golden + 8, start)) << "the accumulators every initialisation starts from";
}

TEST_F(IsaacTest, SeedingFromADigest)
{
    // Expected from an independent implementation, with AES-256 from OpenSSL.
    Isaac isaac;
    isaac.SeedFromDigest(CountingDigest().data());
    const std::vector<uint32_t> draws = Draw(isaac, 512);
    // The first two words are checked on their own to tell a wrong start from a difference later
    // in the sequence.
    EXPECT_EQ(draws[0], 0xba47ea07u);
    EXPECT_EQ(draws[1], 0x1344debfu);
    EXPECT_EQ(Fingerprint(draws), "9d5f11713698e707e8bcc92685b8e565");
}

TEST_F(IsaacTest, EntropySeedingDiffersBetweenCalls)
{
    Isaac first, second;
    first.SeedFromEntropy();
    second.SeedFromEntropy();
    // Sixteen words are 512 bits, so two independent seeds matching by chance can be ruled out.
    EXPECT_NE(Draw(first, 16), Draw(second, 16));
}

// The fields of one collected record.
struct EntropyRecord {
    uint32_t callNumber;
    uint32_t processId;
    uint32_t threadId;
    uint64_t tick;
    uint64_t time;
    uint32_t heapHash;
};

EntropyRecord Collected()
{
    MemoryStream stream;
    EntropyRecord r{};
    // A function that returns a value cannot use ASSERT, so a failure is noted and the fields that
    // were not read stay zero.
    EXPECT_TRUE(Entropy::Collect(stream));
    EXPECT_EQ(stream.GetSize(), Entropy::kRecordSize);
    stream.Rewind();
    // Read one by one, since the record is packed: 4 + 4 + 4 + 8 + 8 + 4 = 32 bytes, while the
    // struct may have padding before tick. The && keeps the reads in order and stops at the first
    // failure.
    EXPECT_TRUE(stream.ReadValue(r.callNumber) && stream.ReadValue(r.processId) && stream.ReadValue(r.threadId) &&
                stream.ReadValue(r.tick) && stream.ReadValue(r.time) && stream.ReadValue(r.heapHash));
    return r;
}

TEST(Entropy, ConsecutiveRecordsDifferInTheirCallNumber)
{
    const int64_t before = int64_t(time(nullptr));
    const EntropyRecord first = Collected();
    const EntropyRecord second = Collected();
    const int64_t after = int64_t(time(nullptr));
    EXPECT_GT(second.callNumber, first.callNumber);
    EXPECT_EQ(second.processId, first.processId);
    EXPECT_EQ(second.threadId, first.threadId);
    EXPECT_NE(first.threadId, 0u);
    // Two records can fall within the same tick, so equal values are allowed; the call number
    // above must really grow.
    EXPECT_GE(second.tick, first.tick);
    EXPECT_GE(int64_t(first.time), before);
    EXPECT_LE(int64_t(second.time), after);
}

TEST(Entropy, ThreadsCollectingAtOnceGetDistinctCallNumbers)
{
    constexpr int kThreads = 4;
    // One slot per thread, so no lock is needed; the joins below come before the slots are read.
    EntropyRecord records[kThreads];
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&records, i] { records[i] = Collected(); });
    for (std::thread& t : threads)
        t.join();
    std::set<uint32_t> callNumbers, threadIds;
    for (const EntropyRecord& r : records) {
        callNumbers.insert(r.callNumber);
        threadIds.insert(r.threadId);
    }
    // A set drops duplicates, so a size of 4 means that no number was given out twice.
    EXPECT_EQ(callNumbers.size(), size_t(kThreads));
    EXPECT_EQ(threadIds.size(), size_t(kThreads));
}

TEST(Entropy, HeapHashCoversTheHeapsBytes)
{
    auto* block = static_cast<uint8_t*>(Memory::AllocAligned(64, 16));
    ASSERT_NE(block, nullptr);
    if (!GlobalHeap().Owns(block)) {
        // Freed first because the skip below leaves the test.
        Memory::FreeAligned(block);
        GTEST_SKIP() << "memory is routed to the C runtime in this build";
    }
    // Fresh memory may hold any value. Setting this byte first makes sure that the later 2 is a
    // change.
    block[17] = 1;
    const uint32_t before = Entropy::HeapHash();
    EXPECT_EQ(Entropy::HeapHash(), before) << "stable while the heap is unchanged";
    block[17] = 2;
    EXPECT_NE(Entropy::HeapHash(), before);
    Memory::FreeAligned(block);
}

// Accepts the first limit bytes, then writes nothing more.
class ShortSeedStream : public MemoryStream {
public:
    explicit ShortSeedStream(int32_t limit) : limit_(limit) {}
    bool Write(const void* buffer, int32_t size, int32_t& transferred) override
    {
        // Cuts the size down to the room left: with a limit of 10 and 8 bytes stored, a write of 4
        // passes on 2. The max keeps the size from going negative. The shortfall shows in
        // transferred, which the caller has to compare.
        return MemoryStream::Write(buffer, std::min(size, std::max(0, limit_ - GetSize())), transferred);
    }

private:
    int32_t limit_;
};

TEST(Entropy, ShortWriteFails)
{
    // A record is 32 bytes: nothing fits, the third field is cut in two, or just the last byte is
    // missing.
    for (int32_t limit : {0, 10, 31}) {
        ShortSeedStream stream(limit);
        EXPECT_FALSE(Entropy::Collect(stream)) << limit;
    }
    // Exactly one record fits, the smallest limit that must succeed.
    ShortSeedStream roomy(32);
    EXPECT_TRUE(Entropy::Collect(roomy));
}

TEST(Entropy, DigestsDifferBetweenCalls)
{
    uint8_t first[Entropy::kDigestSize], second[Entropy::kDigestSize];
    EXPECT_TRUE(Entropy::Digest(first));
    EXPECT_TRUE(Entropy::Digest(second));
    EXPECT_FALSE(std::equal(first, first + 64, second));
    // Word 1 is bytes 4 to 7 with the lowest byte first: 04 05 06 07 gives 0x07060504.
    EXPECT_EQ(Entropy::DigestWord(CountingDigest().data(), 1), 0x07060504u);
}

TEST(Entropy, SeedingRandomFromADigest)
{
    Random seeded{};
    Entropy::SeedRandomFromDigest(seeded, CountingDigest().data());
    // The first 16 digest bytes form the two state words, again lowest byte first; the seeding
    // then discards 64 outputs, which the loop repeats.
    Random expected{0x0706050403020100ull, 0x0f0e0d0c0b0a0908ull};
    for (int i = 0; i < 64; ++i)
        expected.Next();
    EXPECT_EQ(seeded.s0, expected.s0);
    EXPECT_EQ(seeded.s1, expected.s1);

    Random a{}, b{};
    Entropy::SeedRandom(a);
    Entropy::SeedRandom(b);
    EXPECT_FALSE(a.s0 == b.s0 && a.s1 == b.s1);
}

TEST(MersenneTwister, EntropySeedingDiffersBetweenCalls)
{
    MersenneTwister first, second;
    first.SeedFromEntropy();
    second.SeedFromEntropy();
    EXPECT_NE(Draw(first, 16), Draw(second, 16));
}

}  // namespace
