/*
 * Checks a font's in-memory rules and its file form, a zlib stream of 32-bit words. Hand-written
 * word lists are compressed and read into a font, and what a font writes is inflated and compared
 * word by word, so the layout itself is pinned down. The words run in this order: flags, line
 * height, width, height, first and last code point, glyph count, ten words per glyph, the kerning
 * count with its key and amount pairs, then the page count with each page's width, height and
 * pixels. A table of small cases runs under one test; the later tests cover the full round trip,
 * the note of negative advances, the empty font and kerning lookup.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "core/io/MemoryStream.h"
#include "image/bitmap/Bitmap.h"
#include "image/font/Font.h"
#include "image/tests/RectPrinter.h"
#include "image/tests/TestStreams.h"

namespace {

using Words = std::vector<int32_t>;

// The words as a font file, compressed by zlib itself.
std::vector<uint8_t> FontFileOf(const Words& words)
{
    // compressBound gives the worst-case length, so compress2 cannot run out of room. The variable
    // goes in as the buffer's capacity and comes back as the length really used, to which the file
    // is then cut.
    uLongf size = compressBound(uLong(words.size() * 4));
    std::vector<uint8_t> file(size);
    EXPECT_EQ(compress2(file.data(), &size, reinterpret_cast<const Bytef*>(words.data()), uLong(words.size() * 4), 9), Z_OK);
    file.resize(size);
    return file;
}

// The words inside a font file, inflated by zlib.
Words WordsOf(const MemoryStream& file)
{
    // Zeroing the struct leaves zlib's allocator hooks null, which makes it use its default ones,
    // and starts it with no input.
    z_stream z{};
    EXPECT_EQ(inflateInit(&z), Z_OK);
    // inflate is called once with Z_FINISH, so the whole output has to fit here. A font of more
    // than 1 MiB of words would not reach Z_STREAM_END and would fail the expectation.
    std::vector<uint8_t> bytes(1 << 20);
    z.next_in = const_cast<Bytef*>(file.GetData());
    z.avail_in = uInt(file.GetSize());
    z.next_out = bytes.data();
    z.avail_out = uInt(bytes.size());
    EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
    bytes.resize(z.total_out);
    inflateEnd(&z);
    // The division drops a tail shorter than one word, so a stray byte or two at the end of a file
    // does not show in the words.
    Words words(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), words.size() * 4);
    return words;
}

// Hands back Read's own result, so callers can expect refusals as well as successes. The
// compressed buffer lives until Read has returned.
bool ReadFontWords(Font& font, const Words& words)
{
    const std::vector<uint8_t> file = FontFileOf(words);
    MemoryStream stream = MemoryStream::FromBuffer(file.data(), int32_t(file.size()));
    return font.Read(stream);
}

// A header, glyph count and glyph records for first..last, all metrics i.
Words FontHeaderWords(int32_t first, int32_t last, int32_t glyphCount, int32_t page)
{
    // The glyph count is a separate argument, so a test can make it disagree with the range. The
    // caller still has to append the kerning count and the page count: (65, 66, 2, -1) gives 7 + 2
    // * 10 = 27 words that end just before them.
    Words words = {0, 10, 64, 64, first, last, glyphCount};
    // The index counts from 0, not from first, so in a file for 65..66 glyph 66 has advance 1. A
    // count of zero or less adds no records.
    for (int32_t i = 0; i < glyphCount; ++i)
        words.insert(words.end(), {i, i, i, i, i, 0, 0, 4, 4, page});
    return words;
}

// Both variables start at 0, so finding -1 in them proves that GetRange writes them even when it
// returns false.
void ExpectReset(const Font& font)
{
    int32_t first = 0, last = 0;
    EXPECT_FALSE(font.GetRange(first, last));
    EXPECT_EQ(first, -1);
    EXPECT_EQ(last, -1);
    EXPECT_EQ(font.GetPageCount(), 0);
    EXPECT_EQ(font.GetKerning(65, 66), 0);
}

// An ASSERT that fails inside a check returns from that lambda alone, so the cases after it still
// run. Each check makes its own Font and shares nothing with the others.
struct FontCase {
    const char* name;
    std::function<void()> check;
};

const FontCase kFontCases[] = {
    {"a font for 32..126 has 95 glyphs",
     [] {
         Font font;
         ASSERT_TRUE(font.Create(256, 128, 16, 32, 126));
         // 31 and 127 lie one step outside the range on either side.
         EXPECT_EQ(font.GetGlyph(31), nullptr);
         EXPECT_EQ(font.GetGlyph(127), nullptr);
         const FontGlyph* a = font.GetGlyph(65);
         ASSERT_NE(a, nullptr);
         EXPECT_EQ(a->codePoint, 65);
         // A created glyph has its code point but no place on a page yet, which page -1 stands
         // for.
         EXPECT_EQ(a->tile.page, -1);
         EXPECT_EQ(font.GetGlyph(126)->codePoint, 126);
         MemoryStream file;
         ASSERT_TRUE(font.Write(file));
         // Seven header words, 950 glyph words and two zero counts, for kerning pairs and for
         // pages: 959 in all.
         EXPECT_EQ(WordsOf(file).size(), 7u + 95 * 10 + 2);
         int32_t w = 0, h = 0;
         font.GetMetrics(w, h);
         EXPECT_EQ(w, 256);
         EXPECT_EQ(h, 128);
         EXPECT_EQ(font.GetLineHeight(), 16);
     }},
    {"Create takes the code points in either order",
     [] {
         Font font;
         ASSERT_TRUE(font.Create(64, 64, 8, 90, 80));
         int32_t first = 0, last = 0;
         EXPECT_TRUE(font.GetRange(first, last));
         EXPECT_EQ(first, 80);
         EXPECT_EQ(last, 90);
     }},
    {"Create refuses bad arguments and leaves the font unchanged",
     [] {
         Font font;
         // This range has to survive the refusals below, which ask for other ranges; the checks
         // after them look for 65..70.
         ASSERT_TRUE(font.Create(64, 64, 8, 65, 70));
         // Each call breaks one limit: a line height of 33 in a height of 32, a width of 8193, a
         // zero height, a zero line height, code point 0 and code point 0x10000.
         EXPECT_FALSE(font.Create(64, 32, 33, 65, 90));
         EXPECT_FALSE(font.Create(8193, 64, 8, 65, 90));
         EXPECT_FALSE(font.Create(64, 0, 8, 65, 90));
         EXPECT_FALSE(font.Create(64, 64, 0, 65, 90));
         EXPECT_FALSE(font.Create(64, 64, 8, 0, 90));
         EXPECT_FALSE(font.Create(64, 64, 8, 65, 0x10000));
         int32_t first = 0, last = 0;
         EXPECT_TRUE(font.GetRange(first, last));
         EXPECT_EQ(first, 65);
         EXPECT_EQ(last, 70);
         // The largest arguments that pass, one step inside the limits refused above: sides of
         // 8192, a line as high as the bitmap, and code points 1 to 0xFFFF.
         EXPECT_TRUE(font.Create(8192, 8192, 8192, 1, 0xFFFF));
     }},
    {"kerning keeps to 16-bit code points",
     [] {
         Font font;
         // Kerning needs no Create: a font without a range answers 0 for unknown pairs and accepts
         // new ones.
         EXPECT_EQ(font.GetKerning(65, 66), 0);
         EXPECT_FALSE(font.SetKerning(0x10000, 65, 3));
         EXPECT_FALSE(font.SetKerning(65, -1, 3));
         EXPECT_TRUE(font.SetKerning(65, 66, -2));
         // Setting a pair again replaces its amount. The file below therefore counts one pair,
         // with -3.
         EXPECT_TRUE(font.SetKerning(65, 66, -3));
         EXPECT_EQ(font.GetKerning(65, 66), -3);
         // The order of the pair matters, so the reverse of a stored pair is a different, unset
         // one.
         EXPECT_EQ(font.GetKerning(66, 65), 0);
         EXPECT_EQ(font.GetKerning(-1, 65), 0);
         MemoryStream file;
         ASSERT_TRUE(font.Write(file));
         const Words words = WordsOf(file);
         // The key holds the left code point in its low 16 bits and the right one in its high 16
         // bits: 65 | 66 << 16 is 4325441. The range of a font that was never created is written
         // as -1, -1 with no glyphs.
         EXPECT_EQ(words, (Words{0, 0, 0, 0, -1, -1, 0, 1, 65 | 66 << 16, -3, 0}));
     }},
    {"SetGlyph copies into the glyph's record only",
     [] {
         Font font;
         ASSERT_TRUE(font.Create(64, 64, 8, 65, 70));
         FontGlyph glyph;
         glyph.codePoint = 66;
         glyph.advance = 7;
         // Page 0 is accepted although the font has no pages. SetGlyph does not compare the index
         // with the page count, whereas Read does.
         glyph.tile = AtlasTile{Rect(1, 2, 3, 4), 0};
         EXPECT_TRUE(font.SetGlyph(glyph));
         EXPECT_EQ(font.GetGlyph(66)->advance, 7);
         EXPECT_EQ(font.GetGlyph(66)->tile.rect, Rect(1, 2, 3, 4));
         // 71 is one past the range, so there is no record to copy into.
         glyph.codePoint = 71;
         EXPECT_FALSE(font.SetGlyph(glyph));
     }},
    {"a file with no pages reads",
     [] {
         Font font;
         Words words = FontHeaderWords(65, 66, 2, -1);
         // The kerning count and the page count, both zero, complete the file.
         words.insert(words.end(), {0, 0});
         ASSERT_TRUE(ReadFontWords(font, words));
         EXPECT_EQ(font.GetPageCount(), 0);
         EXPECT_EQ(font.GetGlyph(66)->advance, 1);
         // The code point is not among a record's ten words; Read works it out from the range and
         // the record's position.
         EXPECT_EQ(font.GetGlyph(66)->codePoint, 66);
     }},
    {"a glyph count other than the range's is refused and resets",
     [] {
         Font font;
         // Starting from a filled font shows that the refused file also takes away what was there
         // before.
         ASSERT_TRUE(font.Create(64, 64, 8, 65, 70));
         Words words = FontHeaderWords(65, 66, 3, -1);
         words.insert(words.end(), {0, 0});
         EXPECT_FALSE(ReadFontWords(font, words));
         ExpectReset(font);
         // 66..65 would work out at 65 - 66 + 1 = 0 glyphs, which agrees with the count, so the
         // order of the range has to be checked by itself.
         words = FontHeaderWords(66, 65, 0, -1);
         words.insert(words.end(), {0, 0});
         EXPECT_FALSE(ReadFontWords(font, words));
         // The count of 2 agrees with this range; it is the last code point, beyond 16 bits, that
         // gets it refused.
         words = FontHeaderWords(0xFFFF, 0x10000, 2, -1);
         words.insert(words.end(), {0, 0});
         EXPECT_FALSE(ReadFontWords(font, words));
         // The pair -1, -1 with no glyphs is how an empty font is written, so it has to be
         // accepted, although last - first + 1 would be 1.
         words = FontHeaderWords(-1, -1, 0, -1);
         words.insert(words.end(), {0, 0});
         EXPECT_TRUE(ReadFontWords(font, words));
     }},
    {"a page index of P or more is refused and resets",
     [] {
         Font font;
         Words words = FontHeaderWords(65, 65, 1, 1);
         // No kerning, then one page of 1 x 1 with its pixel. The only valid page index is 0, so
         // the glyph's 1 is refused here and the same file with index 0 reads.
         words.insert(words.end(), {0, 1, 1, 1, 0x12345678});
         EXPECT_FALSE(ReadFontWords(font, words));
         ExpectReset(font);
         words = FontHeaderWords(65, 65, 1, 0);
         words.insert(words.end(), {0, 1, 1, 1, 0x12345678});
         ASSERT_TRUE(ReadFontWords(font, words));
         EXPECT_EQ(font.GetPage(0)->Row(0)[0], 0x12345678u);
     }},
    {"a huge kerning count fails at the short read with the pairs that came",
     [] {
         Font font;
         Words words = FontHeaderWords(65, 65, 1, -1);
         // The count promises 0x7FFFFFFF pairs but two follow. Pairs are kept as they arrive, so
         // both can be looked up after the read has failed.
         words.insert(words.end(), {0x7FFFFFFF, 65 | 66 << 16, 4, 66 | 65 << 16, 5});
         EXPECT_FALSE(ReadFontWords(font, words));
         EXPECT_EQ(font.GetKerning(65, 66), 4);
         EXPECT_EQ(font.GetKerning(66, 65), 5);
         EXPECT_EQ(font.GetGlyph(65)->advance, 0);
     }},
    {"negative counts and short reads fail keeping what was read",
     [] {
         Font font;
         // The range is stored before the glyph count is judged, so after this failure the font
         // has a range but no glyph records.
         EXPECT_FALSE(ReadFontWords(font, {0, 10, 64, 64, 65, 65, -1}));
         int32_t first = 0, last = 0;
         EXPECT_TRUE(font.GetRange(first, last));
         EXPECT_EQ(font.GetGlyph(65), nullptr);
         Words words = FontHeaderWords(65, 66, 2, -1);
         words.insert(words.end(), {-1});
         EXPECT_FALSE(ReadFontWords(font, words));
         EXPECT_EQ(font.GetGlyph(66)->advance, 1);
         words = FontHeaderWords(65, 67, 3, -1);
         // Takes the last two words from the third record. Records 65 and 66 are whole and stay,
         // while the partly read 67 is not added.
         words.resize(words.size() - 2);
         EXPECT_FALSE(ReadFontWords(font, words));
         EXPECT_EQ(font.GetGlyph(66)->advance, 1);
         EXPECT_EQ(font.GetGlyph(67), nullptr);
         words = FontHeaderWords(65, 66, 2, -1);
         words.insert(words.end(), {0, -1});
         EXPECT_FALSE(ReadFontWords(font, words));
         // Turns the page count of -1 into 2. The first page, 1 x 1 with pixel 7, is complete; the
         // second claims 2 x 2 and has no pixels, so one page remains.
         words.back() = 2;
         words.insert(words.end(), {1, 1, 7, 2, 2});
         EXPECT_FALSE(ReadFontWords(font, words));
         EXPECT_EQ(font.GetPageCount(), 1);
         // Data that does not inflate at all leaves a reset font, unlike the short reads above,
         // which keep what they had.
         MemoryStream garbage = MemoryStream::FromCString("not a zlib stream");
         EXPECT_FALSE(font.Read(garbage));
         ExpectReset(font);
     }},
    {"a write fails at every cut of its compressed output",
     [] {
         Font font;
         ASSERT_TRUE(font.Create(64, 64, 8, 32, 126));
         ASSERT_TRUE(font.SetKerning(65, 66, -1));
         // With glyphs, a pair and a page in the font, the output carries a part of each kind for
         // the cuts to fall in.
         ASSERT_TRUE(font.AddPage(Bitmap(16, 16)));
         MemoryStream whole;
         ASSERT_TRUE(font.Write(whole));
         // Covers each room from nothing to one byte too few, so a failure must also be reported
         // when only the last compressed bytes do not fit. The exact size passes below, which
         // shows the bound is tight.
         for (int64_t room = 0; room < whole.GetSize(); ++room) {
             RefusingStream output(room);
             EXPECT_FALSE(font.Write(output)) << room;
         }
         RefusingStream enough(whole.GetSize());
         EXPECT_TRUE(font.Write(enough));
     }},
};

TEST(Font, Cases)
{
    for (const FontCase& c : kFontCases) {
        SCOPED_TRACE(c.name);
        c.check();
    }
}

// Nearly every field gets a value of its own, some of them negative, so that two swapped fields or
// a lost sign change the expected words.
TEST(Font, WriteThenReadGivesBackEveryField)
{
    Font font;
    ASSERT_TRUE(font.Create(16, 8, 6, 66, 65));
    font.SetFlags(Font::kFlagDistanceField);
    FontGlyph glyph;
    glyph.codePoint = 66;
    glyph.advance = 5;
    glyph.metric2 = -6;
    glyph.yOffset = 7;
    glyph.xOffset = -8;
    glyph.metric5 = 9;
    glyph.tile = AtlasTile{Rect(1, 2, 3, 4), 1};
    ASSERT_TRUE(font.SetGlyph(glyph));
    // Both orders of one pair, with different amounts, show whether left and right change places
    // on the way.
    ASSERT_TRUE(font.SetKerning(66, 65, -1));
    ASSERT_TRUE(font.SetKerning(65, 66, 2));
    Bitmap first(2, 1);
    first.Row(0)[0] = 0x11223344u;
    first.Row(0)[1] = 0x55667788u;
    Bitmap second(1, 1);
    second.Row(0)[0] = 0xCAFEBABEu;
    ASSERT_TRUE(font.AddPage(first));
    ASSERT_TRUE(font.AddPage(second));

    MemoryStream file;
    ASSERT_TRUE(font.Write(file));
    // Glyph 65 was never set, so its record is zeros with page -1. Glyph 66 shows the order of the
    // metrics: advance, metric2, yOffset, xOffset, metric5, then the four rectangle numbers and
    // the page. Line height comes before width and height here, though Create takes it after them.
    const Words expected = {1, 6, 16, 8, 65, 66, 2,
                            0, 0, 0, 0, 0, 0, 0, 0, 0, -1,
                            5, -6, 7, -8, 9, 1, 2, 3, 4, 1,
                            2, 66 | 65 << 16, -1, 65 | 66 << 16, 2,
                            2, 2, 1, 0x11223344, 0x55667788, 1, 1, int32_t(0xCAFEBABEu)};
    EXPECT_EQ(WordsOf(file), expected);

    Font back;
    // This read goes through Serialize, which has to fill the font from a reading stream just as
    // Read does.
    MemoryStream reader = MemoryStream::FromBuffer(file.GetData(), file.GetSize());
    ASSERT_TRUE(back.Serialize(reader));
    EXPECT_EQ(back.GetFlags(), 1);
    EXPECT_EQ(back.GetLineHeight(), 6);
    const FontGlyph* b = back.GetGlyph(66);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->codePoint, 66);
    EXPECT_EQ(b->metric2, -6);
    EXPECT_EQ(b->metric5, 9);
    EXPECT_EQ(b->xOffset, -8);
    EXPECT_EQ(b->tile.rect, Rect(1, 2, 3, 4));
    EXPECT_EQ(b->tile.page, 1);
    EXPECT_EQ(back.GetKerning(66, 65), -1);
    ASSERT_EQ(back.GetPageCount(), 2);
    EXPECT_EQ(back.GetPage(0)->Row(0)[1], 0x55667788u);
    EXPECT_EQ(back.GetPage(1)->Row(0)[0], 0xCAFEBABEu);
    // Writing the copy again covers the fields not compared one by one above, such as yOffset. The
    // inflated words are compared, not the compressed bytes.
    MemoryStream again;
    ASSERT_TRUE(back.Write(again));
    EXPECT_EQ(WordsOf(again), expected);
}

// Whether text can narrow as characters are added: set by a negative
// advance or kerning amount however it is stored, kept when overwritten,
// cleared by a reset.
TEST(Font, NegativeAdvanceOrKerningIsNoted)
{
    struct Case {
        const char* name;
        std::function<void(Font&)> change;
        bool negative;
    };
    // The inner lambda captures the advance by value, as it is called long after this one has
    // returned.
    const auto glyphAdvance = [](int32_t advance) {
        return [advance](Font& font) {
            FontGlyph glyph;
            glyph.codePoint = 65;
            glyph.advance = advance;
            ASSERT_TRUE(font.SetGlyph(glyph));
        };
    };
    const Case cases[] = {
        {"created", [](Font&) {}, false},
        {"advance 0", glyphAdvance(0), false},
        {"advance -1", glyphAdvance(-1), true},
        {"advance -1 then 3", [&](Font& font) { glyphAdvance(-1)(font); glyphAdvance(3)(font); }, true},
        {"kerning 2", [](Font& font) { ASSERT_TRUE(font.SetKerning(65, 66, 2)); }, false},
        {"kerning -1", [](Font& font) { ASSERT_TRUE(font.SetKerning(65, 66, -1)); }, true},
        {"refused kerning -1", [](Font& font) { EXPECT_FALSE(font.SetKerning(0x10000, 66, -1)); }, false},
        {"kerning -1 then reset", [](Font& font) { font.SetKerning(65, 66, -1); font.Reset(); }, false},
        {"read advance -2", [](Font& font) { ReadFontWords(font, {0, 10, 64, 64, 65, 65, 1,
                                                                  -2, 0, 0, 0, 0, 0, 0, 4, 4, -1, 0, 0}); }, true},
        {"read kerning -3", [](Font& font) { ReadFontWords(font, {0, 10, 64, 64, 65, 65, 1,
                                                                  5, 0, 0, 0, 0, 0, 0, 4, 4, -1,
                                                                  1, 65 | 65 << 16, -3, 0}); }, true},
        {"read all positive after -1", [](Font& font) { font.SetKerning(65, 66, -1);
                                                         // Read replaces the font's content, and the note
                                                         // left by the earlier -1 goes with it.
                                                         ReadFontWords(font, {0, 10, 64, 64, 65, 65, 1,
                                                                  5, 0, 0, 0, 0, 0, 0, 4, 4, -1,
                                                                  1, 65 | 65 << 16, 3, 0}); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Font font;
        // The range includes 65, which the glyph cases set. Every case starts from a new font, so
        // no note carries over.
        ASSERT_TRUE(font.Create(64, 64, 10, 65, 66));
        c.change(font);
        EXPECT_EQ(font.HasNegativeAdvanceOrKerning(), c.negative);
    }
}

TEST(Font, EmptyFontWritesAndReadsBack)
{
    Font font;
    MemoryStream file;
    ASSERT_TRUE(font.Write(file));
    // Seven header words with the range -1, -1 and two zero counts: the shortest file a font
    // writes.
    EXPECT_EQ(WordsOf(file), (Words{0, 0, 0, 0, -1, -1, 0, 0, 0}));
    Font back;
    // The target starts with a range, so the read has to clear it to pass ExpectReset.
    ASSERT_TRUE(back.Create(64, 64, 8, 65, 70));
    MemoryStream reader = MemoryStream::FromBuffer(file.GetData(), file.GetSize());
    ASSERT_TRUE(back.Read(reader));
    ExpectReset(back);
}

}  // namespace

// Pairs set one by one and pairs read from a file (one key with a left of
// 0xFFFF, one whose right half is not a code point a text can ask for): every
// pair over the code points around them answers as a table of the pairs
// does, before and after a reset and a second read.
TEST(Font, KerningAnswersEveryPairAsTheStoredPairsDo)
{
    // The keys are unsigned because a right half of 0xFFFF sets the top bit; 33 | 0xFFFFu << 16
    // becomes a negative word in the file.
    const std::vector<std::pair<uint32_t, int32_t>> stored = {
        {65 | 86u << 16, -2}, {65 | 87u << 16, -1}, {84 | 111u << 16, -3}, {0xFFFFu | 65u << 16, 7}, {33 | 0xFFFFu << 16, 9}};
    // A plain search through the list is the model the font is held to. A pair that is not listed
    // gives 0.
    const auto expected = [&](int32_t left, int32_t right) {
        for (const auto& [key, amount] : stored)
            if (key == (uint32_t(left) | uint32_t(right) << 16))
                return amount;
        return 0;
    };
    // The stored code points, some neighbours and values just outside 16 bits. Their 14 x 14 = 196
    // pairs include the unset reverse of each stored pair.
    const int32_t probes[] = {-1, 0, 32, 33, 64, 65, 66, 84, 86, 87, 111, 0xFFFE, 0xFFFF, 0x10000};
    // The range test has to come before the model is asked, because an oversized half would spill
    // into the other: left 0x10000 with right 86 makes the key of left 0 with right 87.
    const auto checkAll = [&](const Font& font) {
        for (int32_t left : probes)
            for (int32_t right : probes)
                EXPECT_EQ(font.GetKerning(left, right), left >= 0 && right >= 0 && left <= 0xFFFF && right <= 0xFFFF
                                                            ? expected(left, right)
                                                            : 0)
                    << left << " " << right;
    };
    Font set;
    for (const auto& [key, amount] : stored)
        ASSERT_TRUE(set.SetKerning(int32_t(key & 0xFFFF), int32_t(key >> 16), amount));
    checkAll(set);

    Words words = FontHeaderWords(65, 65, 1, -1);
    words.push_back(int32_t(stored.size()));
    for (const auto& [key, amount] : stored)
        words.insert(words.end(), {int32_t(key), amount});
    words.push_back(0);
    Font read;
    ASSERT_TRUE(ReadFontWords(read, words));
    checkAll(read);
    // A reset has to empty whatever lookup the first read built, and the second read has to build
    // it anew in the same object.
    read.Reset();
    EXPECT_EQ(read.GetKerning(65, 86), 0);
    ASSERT_TRUE(ReadFontWords(read, words));
    checkAll(read);
}
