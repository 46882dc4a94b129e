/*
 * Moves a font between its members and one compressed stream. Read clears the font, checks the
 * header against the glyph count before taking any record, then takes glyphs, kerning and pages in
 * that order, each step running only if the one before succeeded. Write sends the same words in
 * the same order, so a change to the layout on one side needs the same change on the other.
 */
#include "core/compression/DeflateStream.h"
#include "core/compression/InflateStream.h"
#include "core/io/Stream.h"
#include "image/font/Font.h"

namespace {

constexpr int32_t kFontHeaderWords = 6;
constexpr int32_t kFontGlyphWords = 10;
constexpr int32_t kFontDeflateLevel = 9;

// The glyph count a header allows: the whole range, or none for an empty font.
bool IsFontGlyphCount(int32_t first, int32_t last, int32_t count)
{
    // The formula below would ask for -1 - -1 + 1 = 1 glyph here, so the empty font is tested
    // apart.
    if (first == -1 && last == -1)
        return count == 0;
    // The bounds are tested before the subtraction, which then cannot overflow; 32 to 126 needs
    // exactly 95 glyphs.
    return first >= 0 && first <= last && last <= Font::kMaxCodePoint && count == last - first + 1;
}

}  // namespace

bool Font::Read(Stream& stream)
{
    // The helpers add to what the font holds, and the negative-metrics flag is only ever turned
    // on, so old contents must go first.
    Reset();
    InflateStream source(&stream, Inflate::FormatZlib, false);
    int32_t header[kFontHeaderWords];
    int32_t count = 0;
    bool ok = source.ReadExact(header, sizeof(header));
    if (ok) {
        flags_ = header[0];
        lineHeight_ = header[1];
        pageWidth_ = header[2];
        pageHeight_ = header[3];
        first_ = header[4];
        last_ = header[5];
    }
    ok = ok && source.ReadValue(count) && count >= 0;
    // Lookups index the table by code point - first over first .. last.
    bool refused = ok && !IsFontGlyphCount(first_, last_, count);
    ok = ok && !refused && ReadGlyphs(source, count);
    ok = ok && source.ReadValue(count) && count >= 0 && ReadKerning(source, count);
    ok = ok && source.ReadValue(count) && count >= 0;
    // Drawing picks a page by a glyph's index unchecked.
    refused = refused || (ok && !PageIndicesBelow(count));
    ok = ok && !refused && ReadPages(source, count);
    source.Close();
    // A refused file has already made ok false; the separate flag tells a broken rule, which
    // empties the font, from a short read, which keeps what came.
    if (refused)
        Reset();
    return ok;
}

// Records are appended as they arrive, so a short file allocates no more than
// it holds.
bool Font::ReadGlyphs(Stream& source, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        int32_t words[kFontGlyphWords];
        if (!source.ReadExact(words, sizeof(words)))
            return false;
        FontGlyph glyph;
        glyph.codePoint = first_ + i;
        glyph.advance = words[0];
        glyph.metric2 = words[1];
        glyph.yOffset = words[2];
        glyph.xOffset = words[3];
        glyph.metric5 = words[4];
        glyph.tile.rect = Rect(words[5], words[6], words[7], words[8]);
        glyph.tile.page = words[9];
        negativeMetrics_ = negativeMetrics_ || glyph.advance < 0;
        if (glyphs_.Add(glyph) < 0)
            return false;
    }
    return true;
}

bool Font::ReadKerning(Stream& source, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        uint32_t key = 0;
        int32_t amount = 0;
        if (!source.ReadValue(key) || !source.ReadValue(amount))
            return false;
        // A key that comes twice takes the later amount, but a negative earlier amount still
        // leaves the flag set.
        auto entry = kerning_.FindOrAdd(key);
        if (!entry)
            return false;
        entry.Value() = amount;
        negativeMetrics_ = negativeMetrics_ || amount < 0;
    }
    return true;
}

bool Font::ReadPages(Stream& source, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        // The page is read in place at the end of the array and taken off again if it fails, so
        // pages_ holds only pages that read completely.
        if (pages_.Add(Bitmap()) < 0)
            return false;
        if (!pages_.Last().Read(source)) {
            pages_.RemoveAt(pages_.count - 1);
            return false;
        }
    }
    return true;
}

bool Font::PageIndicesBelow(int32_t pageCount) const
{
    for (const FontGlyph& glyph : glyphs_) {
        // A negative index passes even when there are no pages.
        if (glyph.tile.page >= pageCount)
            return false;
    }
    return true;
}

bool Font::Write(Stream& stream) const
{
    DeflateStream target(&stream, Deflate::FormatZlib, kFontDeflateLevel);
    const bool written = WriteWords(target);
    // Close runs even after a failed write, and its result counts too, since compressed data may
    // still be pending until then.
    const bool finished = target.Close();
    return written && finished;
}

bool Font::WriteWords(Stream& target) const
{
    const int32_t header[kFontHeaderWords] = {flags_, lineHeight_, pageWidth_, pageHeight_, first_, last_};
    if (!target.WriteAll(header, sizeof(header)) || !target.WriteValue(glyphs_.count))
        return false;
    for (const FontGlyph& glyph : glyphs_) {
        const Rect& r = glyph.tile.rect;
        const int32_t words[kFontGlyphWords] = {glyph.advance, glyph.metric2, glyph.yOffset, glyph.xOffset, glyph.metric5,
                                                r.x, r.y, r.w, r.h, glyph.tile.page};
        if (!target.WriteAll(words, sizeof(words)))
            return false;
    }
    if (!target.WriteValue(kerning_.Count()))
        return false;
    for (const auto& entry : kerning_) {
        if (!target.WriteValue(entry.key) || !target.WriteValue(entry.value))
            return false;
    }
    if (!target.WriteValue(pages_.count))
        return false;
    for (const Bitmap& page : pages_) {
        if (!page.Write(target))
            return false;
    }
    return true;
}
