/*
 * Checks how the bytes looked up for a key become code points. ReadCharacters hands a callback a
 * buffer to fill; if the callback reports an overflow, it is called once more with a larger
 * buffer, and a second overflow gives no text. The callbacks here are a scripted lookup that
 * counts its calls, one that keeps asking for more, and one that overstates what it wrote.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/os/OsKeyText.h"

namespace {

using OsKeyText::Encoding;

// Stands in for the input method's lookup: with too small a buffer it writes
// nothing and reports the length the text needs.
struct InputMethodLookup {
    std::string text;
    int32_t calls = 0;

    OsKeyText::LookupResult operator()(std::span<char> buffer)
    {
        ++calls;
        // Text that fills the buffer exactly still counts as fitting.
        if (buffer.size() < text.size())
            return {int32_t(text.size()), true};
        std::memcpy(buffer.data(), text.data(), text.size());
        return {int32_t(text.size()), false};
    }
};

std::string Repeated(const char* piece, int32_t count)
{
    std::string text;
    for (int32_t i = 0; i < count; ++i)
        text += piece;
    return text;
}

struct DecodeCase {
    const char* name;
    const char* bytes;
    Encoding encoding;
    std::vector<int32_t> codePoints;
};

TEST(KeyTextTest, DecodesEachEncoding)
{
    // Decoding stops at the first invalid byte and keeps what came before it, so the bad byte
    // between a and b leaves just 0x61.
    const DecodeCase cases[] = {
        {"ascii", "ab", Encoding::kUtf8, {0x61, 0x62}},
        {"two-byte form", "\xC3\xA9", Encoding::kUtf8, {0xE9}},
        {"three-byte form", "\xE2\x82\xAC", Encoding::kUtf8, {0x20AC}},
        {"Latin-1 e acute", "\xE9", Encoding::kLatin1, {0xE9}},
        {"Latin-1 top byte", "\xFF", Encoding::kLatin1, {0xFF}},
        {"Latin-1 mixed", "a\xE9" "b", Encoding::kLatin1, {0x61, 0xE9, 0x62}},
        {"Latin-1 byte as UTF-8", "\xE9", Encoding::kUtf8, {}},
        {"invalid UTF-8 after text", "a\xE9" "b", Encoding::kUtf8, {0x61}},
        {"stray continuation byte", "a\x80" "b", Encoding::kUtf8, {0x61}},
        {"empty", "", Encoding::kUtf8, {}},
    };
    for (const DecodeCase& c : cases) {
        InputMethodLookup lookup{c.bytes};
        EXPECT_EQ(OsKeyText::ReadCharacters(lookup, c.encoding), c.codePoints) << c.name;
    }
}

// Text past the first buffer (a long input-method commit) is read again whole.
TEST(KeyTextTest, RereadsTextLongerThanTheFirstBuffer)
{
    struct LengthCase {
        int32_t characters;                      // each two bytes in UTF-8
        int32_t expectedCalls;
    };
    // At two bytes each, 32 characters take 64 bytes and fit the first buffer, while 33 take 66
    // and need the second call. Even 2000 need no third one, as the reported length sizes the
    // second buffer.
    const LengthCase cases[] = {{31, 1}, {32, 1}, {33, 2}, {100, 2}, {2000, 2}};
    for (const LengthCase& c : cases) {
        InputMethodLookup lookup{Repeated("\xC3\xA9", c.characters)};
        const std::vector<int32_t> codePoints = OsKeyText::ReadCharacters(lookup, Encoding::kUtf8);
        EXPECT_EQ(codePoints, std::vector<int32_t>(size_t(c.characters), 0xE9)) << c.characters;
        EXPECT_EQ(lookup.calls, c.expectedCalls) << c.characters;
    }
}

TEST(KeyTextTest, GivesNothingWhenTheSecondReadOverflowsToo)
{
    int32_t calls = 0;
    const auto growing = [&](std::span<char> buffer) -> OsKeyText::LookupResult {
        ++calls;
        // Asks for one byte more than it is given, however large the buffer, so retrying until the
        // text fits would not end.
        return {int32_t(buffer.size()) + 1, true};
    };
    EXPECT_TRUE(OsKeyText::ReadCharacters(growing, Encoding::kUtf8).empty());
    EXPECT_EQ(calls, 2);
}

TEST(KeyTextTest, TakesNoMoreBytesThanTheBufferHolds)
{
    const auto overstating = [](std::span<char> buffer) -> OsKeyText::LookupResult {
        std::memset(buffer.data(), 'x', buffer.size());
        return {int32_t(buffer.size()) + 10, false};
    };
    // The claimed length is cut to the buffer's size; reading the ten extra bytes would run past
    // its end.
    EXPECT_EQ(OsKeyText::ReadCharacters(overstating, Encoding::kLatin1).size(), size_t(OsKeyText::kLookupBufferBytes));
}

}  // namespace
