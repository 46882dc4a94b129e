/*
 * Checks that a name hashed from a literal at compile time, one hashed from run-time text and a
 * String of the same bytes agree, so that each can look up the same key. Literal names carry their
 * hash from construction; run-time names start at 0 until CacheHash stores it. The last test
 * covers comparing tokens with names.
 */
#include "core/text/HashedName.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/containers/Hash.h"
#include "core/text/String.h"

namespace {

// The literal hash is computed when the program is built.
constexpr HashedName kAbc("abc");
static_assert(kAbc.hash == 1348398413u);
static_assert(kAbc.length == 3);
// An empty literal hashes to 1112301503, not 0, so it is distinct from a name not yet hashed.
static_assert(HashedName("").hash == HashFinalize(kHashBlockXor));

TEST(HashedName, LiteralHashEqualsTheStringHash)
{
    const HashedName time("time");
    EXPECT_EQ(time.length, 4);
    EXPECT_EQ(time.hash, String("time").Hash());
    EXPECT_EQ(HashedName("Engine::Actor").hash, 1537754355u);
}

TEST(HashedName, EveryLiteralLengthHashesAsHashBytes)
{
    const HashedName names[] = {
        "a", "ab", "abc", "abcd", "abcde", "abcdef", "abcdefg", "abcdefgh", "abcdefghi", "abcdefghij",
        "abcdefghijk", "abcdefghijkl", "abcdefghijklm", "abcdefghijklmn", "abcdefghijklmno",
        "abcdefghijklmnop", "abcdefghijklmnopqr", "abcdefghijklmnopqrstuv", "abcdefghijklmnopqrstuvw",
        "abcdefghijklmnopqrstuvwx", "shadow_material", "\xC3\xA9\xFF",
    };
    // The lengths leave every remainder from 0 to 3 after groups of four bytes, and the last name
    // has bytes above 0x7F, which would change the hash if sign-extended from char.
    for (const HashedName& name : names) {
        EXPECT_EQ(name.length, int32_t(std::strlen(name.text)));
        EXPECT_EQ(name.hash, HashBytes(name.text, size_t(name.length))) << name.text;
        EXPECT_EQ(name.hash, String(name.text).Hash()) << name.text;
    }
}

TEST(HashedName, RunTimeTextHashesLazilyAtAnyAlignment)
{
    const char* text = "emissive";
    alignas(4) char buffer[16];
    for (int offset = 0; offset < 4; ++offset) {
        std::memcpy(buffer + offset, text, 8);
        HashedName name(buffer + offset, 8);
        EXPECT_EQ(name.hash, 0u);
        EXPECT_EQ(name.Hash(), HashedName("emissive").hash);
        EXPECT_EQ(name.hash, 0u);   // Hash alone stores nothing
        EXPECT_EQ(name.CacheHash(), HashedName("emissive").hash);
        EXPECT_EQ(name.hash, HashedName("emissive").hash);
    }
}

TEST(HashedName, KeywordTestsCompareLengthAndBytes)
{
    const HashedName time("time");
    struct Case {
        const char* token;
        bool equal;
    };
    const Case cases[] = {
        {"time", true}, {"times", false}, {"tim", false}, {"Time", false}, {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StringView(c.token) == time, c.equal) << c.token;
    // Four characters of timer spell time: the length of the view decides, not the terminator.
    EXPECT_TRUE(StringView("timer", 4) == time);
    EXPECT_TRUE(StringView() == HashedName(""));
    EXPECT_FALSE(StringView() == HashedName("a"));
    EXPECT_TRUE(String("time") == time.View());
}

}  // namespace
