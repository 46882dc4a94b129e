/*
 * Pins the hash functions to fixed results and checks that the key hashers built on them agree.
 * Reference values cover byte blocks, integers and combined hashes; further tests compare the byte
 * routines at different alignments and the hashers for integers, pointers, floats and plain
 * records.
 */
#include "core/containers/Hash.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

uint32_t HashText(const char* text) { return HashBytes(text, std::strlen(text)); }

// The hash member holds a lambda without captures, so the value is computed when the test runs.
struct ReferenceCase {
    const char* input;
    uint32_t (*hash)();
    uint32_t expected;
};

const ReferenceCase kReferenceCases[] = {
    {"no bytes", [] { return HashBytes("", 0); }, 1112301503u},
    {"a", [] { return HashText("a"); }, 579771655u},
    {"abc", [] { return HashText("abc"); }, 1348398413u},
    {"abcd", [] { return HashText("abcd"); }, 144956002u},
    {"Engine::Actor", [] { return HashText("Engine::Actor"); }, 1537754355u},
    {"HashInt 0", [] { return HashInt(0); }, 0u},
    {"HashInt 1", [] { return HashInt(1); }, 3989450689u},
    {"HashInt all bits", [] { return HashInt(4294967295u); }, 2236029721u},
    {"HashInt64 1", [] { return HashInt64(1); }, 2391977921u},
    {"HashInt64 2^32", [] { return HashInt64(uint64_t(1) << 32); }, 928974605u},
    {"HashCombine 1 2", [] { return HashCombine(1, 2); }, 58720258u},
    {"HashCombine3 1 2 3", [] { return HashCombine3(1, 2, 3); }, 118243331u},
    {"HashCombine4 1 2 3 4", [] { return HashCombine4(1, 2, 3, 4); }, 177777380u},
};

TEST(Hash, ReferenceValues)
{
    for (const ReferenceCase& c : kReferenceCases)
        EXPECT_EQ(c.hash(), c.expected) << c.input;
}

TEST(Hash, EmptyBlockIsTheFinalisedStartValue)
{
    // With size 0 the null pointer must not be read; only the finalising step acts on the start
    // value.
    EXPECT_EQ(HashBytes(nullptr, 0), HashFinalize(kHashBlockXor));
}

// The literal hash of HashedName is built from the same steps at compile time.
constexpr uint32_t kAbcByHand = HashFinalize(HashMixTail(kHashBlockXor, 'a' | 'b' << 8 | 'c' << 16, 3));
// The tail packs the first byte lowest, 0x636261 for abc, with length 3, and must give the same
// value as HashBytes in the table above.
static_assert(kAbcByHand == 1348398413u);

TEST(Hash, AlignmentVariantsMatchAtEveryOffset)
{
    const char* texts[] = {"abc", "Engine::Actor", "", "abcd", "a longer text of 33 bytes, mixed"};
    alignas(4) unsigned char buffer[64];
    for (const char* text : texts) {
        size_t size = std::strlen(text);
        uint32_t expected = HashBytes(text, size);
        // The buffer is aligned to 4, so offsets 0 to 3 cover each possible misalignment of a
        // 32-bit read.
        for (size_t offset = 0; offset < 4; ++offset) {
            std::memcpy(buffer + offset, text, size);
            EXPECT_EQ(HashBytes(buffer + offset, size), expected) << text << " at +" << offset;
            EXPECT_EQ(HashBytesUnaligned(buffer + offset, size), expected) << text << " at +" << offset;
            EXPECT_EQ(HashBytesAnyAlign(buffer + offset, size), expected) << text << " at +" << offset;
        }
    }
}

TEST(Hash, IntegerAndPointerKeysUseTheIntegerHash)
{
    int local = 0;
    // -1 converts to the unsigned value with all bits set; a pointer contributes the low 32 bits
    // of its address.
    EXPECT_EQ(Hasher<int>::Hash(-1), HashInt(0xffffffffu));
    EXPECT_EQ(Hasher<uint16_t>::Hash(7), HashInt(7));
    EXPECT_EQ(Hasher<int64_t>::Hash(int64_t(1) << 32), HashInt64(uint64_t(1) << 32));
    EXPECT_EQ(Hasher<int*>::Hash(&local), HashInt(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&local))));
    EXPECT_TRUE(Hasher<int*>::Equal(&local, &local));
    EXPECT_FALSE(Hasher<int>::Equal(1, 2));
}

TEST(Hash, FloatKeysHashAndMatchByBits)
{
    float f = 1.5f;
    double d = -2.25;
    EXPECT_EQ(Hasher<float>::Hash(f), HashBytes(&f, 4));
    EXPECT_EQ(Hasher<double>::Hash(d), HashBytes(&d, 8));

    // The two zeros compare equal with == but differ in the sign bit, so they are separate keys. A
    // NaN is unequal to itself with ==, and matching by bits lets such a key be found again.
    EXPECT_FALSE(Hasher<float>::Equal(0.0f, -0.0f));
    EXPECT_FALSE(Hasher<double>::Equal(0.0, -0.0));
    EXPECT_NE(Hasher<float>::Hash(0.0f), Hasher<float>::Hash(-0.0f));

    float nan = std::numeric_limits<float>::quiet_NaN();
    double nanD = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(Hasher<float>::Equal(nan, nan));
    EXPECT_TRUE(Hasher<double>::Equal(nanD, nanD));
    EXPECT_TRUE(Hasher<double>::Equal(0.1, 0.1));
    EXPECT_FALSE(Hasher<double>::Equal(0.1, std::nextafter(0.1, 1.0)));
}

// Two 32-bit integers fill 8 bytes with no padding; padding bytes could differ between equal
// records and change their hash.
struct Pair {
    int32_t a, b;
};

TEST(Hash, RecordKeysHashTheirBytes)
{
    Pair p{1, 2}, q{1, 2}, r{2, 1};
    EXPECT_EQ(BytewiseHasher<Pair>::Hash(p), HashBytes(&p, 8));
    EXPECT_TRUE(BytewiseHasher<Pair>::Equal(p, q));
    EXPECT_FALSE(BytewiseHasher<Pair>::Equal(p, r));
}

}  // namespace
