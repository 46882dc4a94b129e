/*
 * Checks text conversion at two levels: single code points encoded to and decoded from UTF-8, then
 * whole buffers converted between UTF-8, UTF-16 units and four eight-bit code pages. The buffer
 * converters return a count, and a call with a null output and size 0 measures without writing.
 * Input that has no counterpart in the target turns into '?', and writing stops before a character
 * that would not fit. Expected text is built from numeric values by small helpers, and the code
 * page tables are compared entry by entry with the C library's iconv.
 */
#include "core/text/Utf.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Takes ints because a value such as 0xC3 in a braced list of char would be a narrowing error
// where char is signed.
std::string Bytes(std::initializer_list<int> values)
{
    std::string s;
    for (int v : values)
        s.push_back(char(v));
    return s;
}

// Six bytes is the longest form, so room must not exceed 6, the size of the local buffer. The
// result is empty when the form does not fit.
std::string Encoded(int32_t codePoint, int32_t room = 6)
{
    char out[6] = {};
    const int32_t n = Utf8::Encode(codePoint, out, out + room);
    return std::string(out, size_t(n));
}

TEST(Utf8, EncodeForms)
{
    struct Case {
        int32_t codePoint;
        std::string expected;
    };
    // The lead byte tells the length and each following byte carries six bits: 0x20AC splits into
    // 0x2, 0x02 and 0x2C, giving E2 82 AC. Values above 0x10FFFF continue the pattern with five-
    // and six-byte forms.
    const Case cases[] = {
        {0x41, "A"},
        {0xE9, Bytes({0xC3, 0xA9})},
        {0x20AC, Bytes({0xE2, 0x82, 0xAC})},
        {0xD800, Bytes({0xED, 0xA0, 0x80})},                       // surrogates encode like any value
        {0x1F600, Bytes({0xF0, 0x9F, 0x98, 0x80})},
        {0x200000, Bytes({0xF8, 0x88, 0x80, 0x80, 0x80})},
        {0x7FFFFFFF, Bytes({0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF})},
        {-5, "?"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Encoded(c.codePoint), c.expected) << std::hex << c.codePoint;
        // A negative value has length 0 although Encode writes '?' for it, so the length of '?'
        // itself is asked for instead.
        EXPECT_EQ(Utf8::EncodedLength(c.codePoint < 0 ? '?' : c.codePoint), int32_t(c.expected.size()));
    }
    EXPECT_EQ(Utf8::EncodedLength(-5), 0);
}

TEST(Utf8, EncodeWritesNothingWhenTheFormDoesNotFit)
{
    char out[2] = {'x', 'y'};
    // Three bytes are needed and two are free. The result is 0 and the buffer keeps its contents,
    // so no partial form is left behind.
    EXPECT_EQ(Utf8::Encode(0x20AC, out, out + 2), 0);
    EXPECT_EQ(out[0], 'x');
    EXPECT_EQ(out[1], 'y');
}

TEST(Utf8, EncodedLengthThresholds)
{
    // Each entry is the first value that needs one byte more: 0x7F takes 1 and 0x80 takes 2, up to
    // 0x4000000, which takes 6.
    const int32_t thresholds[] = {0x80, 0x800, 0x10000, 0x200000, 0x4000000};
    for (int32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(Utf8::EncodedLength(thresholds[i] - 1), i + 1);
        EXPECT_EQ(Utf8::EncodedLength(thresholds[i]), i + 2);
    }
}

TEST(Utf8, DecodeResultsAndCursorMoves)
{
    struct Case {
        std::string input;
        int32_t expected;
        int32_t moved;
    };
    // A result of -1 can leave the cursor where it was, as for a lone 0x80, so a loop over text
    // has to step past that byte itself or it would not advance. Empty input gives the same pair
    // of results, so the end must be tested separately.
    const Case cases[] = {
        {"A", 'A', 1},
        {Bytes({0xC3, 0xA9}), 0xE9, 2},
        {Bytes({0xC3, 0x41}), -1, 2},                  // the breaking byte is consumed too
        {Bytes({0x80}), -1, 0},                        // a lone continuation cannot start
        {Bytes({0xFE}), -1, 0},
        {Bytes({0xFF}), -1, 0},
        {Bytes({0xC0, 0x80}), 0, 2},                   // overlong forms are accepted
        {Bytes({0xE2, 0x82}), -1, 2},                  // cut short by the end
        {Bytes({0xF0, 0x9F, 0x98, 0x80}), 0x1F600, 4},
        {Bytes({0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF}), 0x7FFFFFFF, 6},
        {"", -1, 0},
    };
    for (const Case& c : cases) {
        const char* cursor = c.input.data();
        EXPECT_EQ(Utf8::Decode(cursor, c.input.data() + c.input.size()), c.expected) << c.input;
        EXPECT_EQ(cursor - c.input.data(), c.moved) << c.input;
    }
}

TEST(Utf8, EveryEncodedValueDecodesBack)
{
    // Values on both sides of the length thresholds. Zero is included because it encodes to a real
    // zero byte, which the string keeps since it is built with an explicit length.
    for (int32_t codePoint : {0, 0x7F, 0x80, 0x7FF, 0x800, 0xFFFF, 0x10000, 0x10FFFF, 0x1FFFFF, 0x3FFFFFF, 0x4000000}) {
        const std::string form = Encoded(codePoint);
        const char* cursor = form.data();
        EXPECT_EQ(Utf8::Decode(cursor, form.data() + form.size()), codePoint);
        EXPECT_EQ(cursor, form.data() + form.size());
    }
}

std::u16string ToUtf16(const std::string& text, int32_t codePage)
{
    // The first call measures and the second writes into a buffer of exactly that size. Requiring
    // equal results checks that measuring and writing agree for every text passed through here.
    const int32_t n = CodePageToUtf16(text.data(), int32_t(text.size()), nullptr, 0, codePage);
    std::u16string out(size_t(n), u'\0');
    EXPECT_EQ(CodePageToUtf16(text.data(), int32_t(text.size()), out.data(), n, codePage), n);
    return out;
}

std::string FromUtf16(const std::u16string& units, int32_t codePage)
{
    // Same two passes as ToUtf16, in the other direction; here n counts bytes, not units.
    const int32_t n = Utf16ToCodePage(units.data(), int32_t(units.size()), nullptr, 0, codePage);
    std::string out(size_t(n), '\0');
    EXPECT_EQ(Utf16ToCodePage(units.data(), int32_t(units.size()), out.data(), n, codePage), n);
    return out;
}

TEST(Utf, Utf8AndUtf16RoundTrip)
{
    // Characters of 1, 2, 3, 2 and 1 bytes: nine bytes of text become five units.
    const std::string text = "A" + Encoded(0xE9) + Encoded(0x20AC) + Encoded(0x151) + "z";
    const std::u16string units = ToUtf16(text, CodePageUtf8);
    EXPECT_EQ(units, (std::u16string{u'A', 0xE9, 0x20AC, 0x151, u'z'}));
    EXPECT_EQ(FromUtf16(units, CodePageUtf8), text);
    // Holds only while the default code page is UTF-8, so a test that changes the default has to
    // put it back.
    EXPECT_EQ(FromUtf16(units, CodePageDefault), text);
}

TEST(Utf, InvalidUtf8IsOneQuestionMarkPerSequence)
{
    EXPECT_EQ(ToUtf16(Bytes({0x41, 0x80, 0x42}), CodePageUtf8), u"A?B");
    EXPECT_EQ(ToUtf16(Bytes({0xC3, 0x41, 0x42}), CodePageUtf8), u"?B");   // C3 41 is one bad sequence
    // Neither byte can start a sequence, so each counts as a sequence of its own and gives its own
    // mark.
    EXPECT_EQ(ToUtf16(Bytes({0xFF, 0xFE}), CodePageUtf8), u"??");
    // Measuring counts the replacement marks too, so a buffer sized this way has room for them.
    EXPECT_EQ(CodePageToUtf16("\x41\x80\x42", 3, nullptr, 0, CodePageUtf8), 3);
}

TEST(Utf, SurrogatePairs)
{
    // A pair is written as two 3-byte forms, unit by unit...
    const std::u16string pair = u"\U0001F600";
    ASSERT_EQ(pair.size(), 2u);
    EXPECT_EQ(Utf16ToCodePage(pair.data(), 2, nullptr, 0, CodePageUtf8), 6);
    // 0x1F600 less 0x10000 is 0xF600; its upper ten bits, 0x3D, give unit D83D and its lower ten,
    // 0x200, give DE00. Each unit is encoded alone, so the result is 6 bytes and not the 4-byte
    // form of the code point.
    EXPECT_EQ(FromUtf16(pair, CodePageUtf8), Encoded(0xD83D) + Encoded(0xDE00));
    // ...and a code point from 0x10000 on does not fit one unit.
    EXPECT_EQ(ToUtf16(Encoded(0x1F600), CodePageUtf8), u"?");
}

TEST(Utf, Utf16WritingStopsAtTheOutputSize)
{
    char16_t out[2] = {};
    // The size counts units, and the result is the number written, not the number the whole text
    // would need.
    EXPECT_EQ(CodePageToUtf16("abcd", 4, out, 2, CodePageUtf8), 2);
    EXPECT_EQ(out[1], u'b');
    char bytes[4] = {};
    const std::u16string units = u"a\u20AC";
    // The letter takes one of the three bytes and leaves two, so the euro is left out whole.
    EXPECT_EQ(Utf16ToCodePage(units.data(), 2, bytes, 3, CodePageUtf8), 1);  // the euro needs 3 more
}

TEST(Utf, EightBitCodePagesToUtf8)
{
    char out[8] = {};
    // Byte 0x80 is the euro sign in this code page and takes three bytes in UTF-8. Byte 0x81 has
    // no character there, so it becomes a one-byte '?'.
    EXPECT_EQ(CodePageToUtf8("\x80", 1, out, 8, CodePageWindows1252), 3);
    EXPECT_EQ(std::string(out, 3), Encoded(0x20AC));
    EXPECT_EQ(CodePageToUtf8("\x81", 1, out, 8, CodePageWindows1252), 1);
    EXPECT_EQ(out[0], '?');
    // Measuring follows the same rules as writing: 3 + 1 for the euro and 'A', and 1 + 1 below for
    // '?' and 'A'.
    EXPECT_EQ(CodePageToUtf8("\x80\x41", 2, nullptr, 0, CodePageWindows1252), 4);
    EXPECT_EQ(CodePageToUtf8("\x81\x41", 2, nullptr, 0, CodePageWindows1252), 2);
    EXPECT_EQ(CodePageToUtf8("\xE9", 1, out, 8, CodePageIso8859_1), 2);
    EXPECT_EQ(std::string(out, 2), Encoded(0xE9));
    // Writing stops at the first character that does not fit.
    EXPECT_EQ(CodePageToUtf8("a\x80", 2, out, 3, CodePageWindows1252), 1);
    // UTF-8 copies unchanged.
    EXPECT_EQ(CodePageToUtf8("\xC3\xA9", 2, nullptr, 0, CodePageUtf8), 2);
}

TEST(Utf, UnitsToEightBitCodePages)
{
    struct Case {
        char16_t unit;
        int32_t codePage;
        uint8_t expected;
    };
    // One unit always gives one byte, so a character the page lacks costs the same as one it has.
    // The euro shows the difference between pages: 0x80 in both Windows pages, '?' in ISO 8859-1.
    const Case cases[] = {
        {0x151, CodePageIso8859_2, 0xF5},
        {0x151, CodePageIso8859_1, '?'},
        {0x151, CodePageWindows1250, 0xF5},
        {0x20AC, CodePageWindows1252, 0x80},
        {0x20AC, CodePageWindows1250, 0x80},
        {0x20AC, CodePageIso8859_1, '?'},
        {0x160, CodePageWindows1252, 0x8A},
        {0x2D9, CodePageIso8859_2, 0xFF},
        {0xE9, CodePageIso8859_1, 0xE9},
        {0x41, CodePageWindows1250, 0x41},
        {0xD800, CodePageWindows1252, '?'},
    };
    for (const Case& c : cases) {
        char out = 0;
        EXPECT_EQ(Utf16ToCodePage(&c.unit, 1, &out, 1, c.codePage), 1);
        EXPECT_EQ(uint8_t(out), c.expected) << std::hex << int(c.unit) << " in " << c.codePage;
    }
    EXPECT_EQ(Utf16ToCodePage(u"abc", 3, nullptr, 0, CodePageIso8859_2), 3);
}

TEST(Utf, EveryDefinedByteOfEachCodePageRoundTrips)
{
    // These bytes have no character in their page. They become '?', which converts back to 0x3F
    // and not to the original byte, so they are checked for the mark and kept out of the round
    // trip.
    const std::vector<uint8_t> undefined1252 = {0x81, 0x8D, 0x8F, 0x90, 0x9D};
    const std::vector<uint8_t> undefined1250 = {0x81, 0x83, 0x88, 0x90, 0x98};
    const int32_t codePages[] = {CodePageIso8859_1, CodePageIso8859_2, CodePageWindows1252, CodePageWindows1250};
    for (int32_t codePage : codePages) {
        for (int32_t b = 0; b < 256; ++b) {
            const char byte = char(b);
            char16_t unit = 0;
            ASSERT_EQ(CodePageToUtf16(&byte, 1, &unit, 1, codePage), 1);
            // The conditional yields a temporary vector, and binding it to a const reference keeps
            // it alive until the end of this pass.
            const std::vector<uint8_t>& undefined = codePage == CodePageWindows1252   ? undefined1252
                                                    : codePage == CodePageWindows1250 ? undefined1250
                                                                                      : std::vector<uint8_t>{};
            if (std::find(undefined.begin(), undefined.end(), uint8_t(b)) != undefined.end()) {
                EXPECT_EQ(unit, u'?') << b << " in " << codePage;
                continue;
            }
            char back = 0;
            Utf16ToCodePage(&unit, 1, &back, 1, codePage);
            EXPECT_EQ(uint8_t(back), b) << "code page " << codePage;
            // And through UTF-8.
            char utf8[4] = {};
            // Four bytes are enough: a single unit below 0x10000 needs at most three in UTF-8.
            const int32_t n = CodePageToUtf8(&byte, 1, utf8, 4, codePage);
            EXPECT_EQ(Utf8ToCodePage(utf8, n, &back, 1, codePage), 1);
            EXPECT_EQ(uint8_t(back), b) << "code page " << codePage;
        }
    }
}

// The C library's converters (without transliteration) as the oracle of
// every table entry: each byte to its unit, and each unit of the basic plane
// back to its byte; a byte or unit the code page leaves out becomes '?'.
TEST(Utf, EightBitTablesAgreeWithTheCLibrary)
{
    struct Page {
        int32_t codePage;
        const char* name;
    };
    const Page pages[] = {{CodePageIso8859_1, "ISO-8859-1"},
                          {CodePageIso8859_2, "ISO-8859-2"},
                          {CodePageWindows1252, "CP1252"},
                          {CodePageWindows1250, "CP1250"}};
    // One character through a converter: its output bytes, or none when it has none.
    const auto convert = [](iconv_t converter, const char* in, size_t inSize, std::string& out) {
        // iconv takes a pointer to non-const input, hence the cast. It also advances both
        // pointers, which is how the output size is found below.
        char* from = const_cast<char*>(in);
        char bytes[8];
        char* to = bytes;
        size_t toSize = sizeof(bytes);
        const bool ok = iconv(converter, &from, &inSize, &to, &toSize) != size_t(-1);
        // Returns the converter to its initial state, so a character that failed does not affect
        // the next one.
        iconv(converter, nullptr, nullptr, nullptr, nullptr);
        out.assign(bytes, size_t(to - bytes));
        return ok;
    };
    for (const Page& page : pages) {
        SCOPED_TRACE(page.name);
        // The LE in the name fixes the byte order, so the code below can join and split units low
        // byte first on any host.
        const iconv_t toUnits = iconv_open("UCS-2LE", page.name);
        const iconv_t toBytes = iconv_open(page.name, "UCS-2LE");
        // The skip leaves the whole test, so pages after this one are not compared either.
        if (toUnits == iconv_t(-1) || toBytes == iconv_t(-1))
            GTEST_SKIP() << "the C library has no converter for " << page.name;
        // Mismatches are gathered in one string and checked once per page, so a wrong table shows
        // all its bad entries in a single failure.
        std::string mismatches;
        char line[64];
        for (int32_t b = 0; b < 256; ++b) {
            const char byte = char(b);
            std::string out;
            // Bytes AC 20 join to 0x20AC. A failed conversion, or an output that is not exactly
            // one unit, means that '?' is expected.
            const char16_t expected =
                convert(toUnits, &byte, 1, out) && out.size() == 2 ? char16_t(uint8_t(out[0]) | uint8_t(out[1]) << 8)
                                                                   : u'?';
            char16_t unit = 0;
            CodePageToUtf16(&byte, 1, &unit, 1, page.codePage);
            if (unit != expected) {
                std::snprintf(line, sizeof(line), " byte %02X: %04X, not %04X", b, unsigned(unit), unsigned(expected));
                mismatches += line;
            }
        }
        for (int32_t u = 0; u < 0x10000; ++u) {
            if (u >= 0xD800 && u < 0xE000)
                continue;   // halves of pairs, which the converter will not take alone
            // The reverse split: 0x20AC goes in as AC 20.
            const char in[2] = {char(u & 0xFF), char(u >> 8)};
            std::string out;
            const uint8_t expected = convert(toBytes, in, 2, out) && out.size() == 1 ? uint8_t(out[0]) : uint8_t('?');
            const char16_t unit = char16_t(u);
            char byte = 0;
            Utf16ToCodePage(&unit, 1, &byte, 1, page.codePage);
            if (uint8_t(byte) != expected) {
                std::snprintf(line, sizeof(line), " unit %04X: %02X, not %02X", unsigned(u), uint8_t(byte), expected);
                mismatches += line;
            }
        }
        iconv_close(toUnits);
        iconv_close(toBytes);
        EXPECT_EQ(mismatches, "");
    }
}

TEST(Utf, Utf8ToCodePage)
{
    const std::string text = "a" + Encoded(0xE9) + Encoded(0x1F600) + Bytes({0x80});
    char out[16] = {};
    // For an eight-bit target, measuring returns the input size, 8, as an upper bound, since no
    // character takes less than one byte of UTF-8. The exact length, 4, comes from the writing
    // call, so a caller must use that result.
    EXPECT_EQ(Utf8ToCodePage(text.data(), int32_t(text.size()), nullptr, 0, CodePageIso8859_1), int32_t(text.size()));
    EXPECT_EQ(Utf8ToCodePage(text.data(), int32_t(text.size()), out, 16, CodePageIso8859_1), 4);
    // Decoding goes straight from UTF-8, so the four-byte character gives one '?' and the stray
    // 0x80 another.
    EXPECT_EQ(std::string(out, 4), Bytes({'a', 0xE9, '?', '?'}));
    EXPECT_EQ(Utf8ToCodePage(text.data(), int32_t(text.size()), out, 2, CodePageIso8859_1), 2);
    // To UTF-8 the text is re-encoded, invalid sequences as '?'.
    const int32_t n = Utf8ToCodePage(text.data(), int32_t(text.size()), nullptr, 0, CodePageUtf8);
    // For a UTF-8 target the measured length is exact: the four-byte character survives, and the
    // invalid byte becomes a one-byte '?'.
    EXPECT_EQ(n, 1 + 2 + 4 + 1);
    EXPECT_EQ(Utf8ToCodePage(text.data(), int32_t(text.size()), out, 16, CodePageUtf8), n);
    EXPECT_EQ(std::string(out, size_t(n)), "a" + Encoded(0xE9) + Encoded(0x1F600) + "?");
}

TEST(Utf, DefaultCodePage)
{
    EXPECT_EQ(DefaultCodePage(), CodePageUtf8);
    SetDefaultCodePage(CodePageWindows1252);
    char out[4] = {};
    // CodePageDefault is resolved when the call is made, so 0x80 now reads as the Windows-1252
    // euro and takes three bytes.
    EXPECT_EQ(CodePageToUtf8("\x80", 1, out, 4, CodePageDefault), 3);
    // Passing CodePageDefault restores UTF-8. The setting outlives the test, and the round-trip
    // test above relies on it.
    SetDefaultCodePage(CodePageDefault);
    EXPECT_EQ(DefaultCodePage(), CodePageUtf8);
    // With UTF-8 as the default again, the byte is copied through as it is, even though it is not
    // valid on its own.
    EXPECT_EQ(CodePageToUtf8("\x80", 1, out, 4, CodePageDefault), 1);
}

}  // namespace
