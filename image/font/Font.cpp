/*
 * Keeps a font as one unbroken range of glyph records, a sparse table of kerning pairs and a list
 * of page bitmaps. Create sizes the range and clears everything else, so glyph metrics, kerning
 * and pages are filled in after it.
 */
#include "image/font/Font.h"

#include <algorithm>

#include "core/io/Stream.h"

namespace {

// Left goes in the low half and right in the high half: 65 and 86 give 0x00560041. Keys are unique
// only while both fit in 16 bits.
uint32_t FontKerningKey(int32_t left, int32_t right) { return uint32_t(left) | (uint32_t(right) << 16); }

// The unsigned cast turns negative values into huge ones, so one comparison rejects them too.
bool IsFontCodePoint(int32_t codePoint) { return uint32_t(codePoint) <= uint32_t(Font::kMaxCodePoint); }

bool IsFontPageSide(int32_t side) { return side >= 1 && side <= Font::kMaxPageSide; }

}  // namespace

bool Font::Create(int32_t pageWidth, int32_t pageHeight, int32_t lineHeight, int32_t a, int32_t b)
{
    const int32_t lo = std::min(a, b);
    const int32_t hi = std::max(a, b);
    // Code point 0 is never covered.
    if (lo <= 0 || hi > kMaxCodePoint || !IsFontPageSide(pageWidth) || !IsFontPageSide(pageHeight) ||
        lineHeight <= 0 || lineHeight > pageWidth || lineHeight > pageHeight)
        return false;
    // Built apart from the font, so a failed Resize leaves the old contents untouched.
    Array<FontGlyph> glyphs;
    if (!glyphs.Resize(hi - lo + 1))
        return false;
    for (int32_t i = 0; i < glyphs.count; ++i)
        glyphs[i].codePoint = lo + i;
    Reset();
    glyphs_.Swap(glyphs);
    first_ = lo;
    last_ = hi;
    pageWidth_ = pageWidth;
    pageHeight_ = pageHeight;
    lineHeight_ = lineHeight;
    return true;
}

void Font::Reset()
{
    flags_ = 0;
    lineHeight_ = 0;
    pageWidth_ = 0;
    pageHeight_ = 0;
    // A first_ below 0 marks a font without a range, which GetRange tests.
    first_ = -1;
    last_ = -1;
    glyphs_.Free();
    kerning_.Free();
    pages_.Free();
    negativeMetrics_ = false;
}

bool Font::SetGlyph(const FontGlyph& glyph)
{
    FontGlyph* record = const_cast<FontGlyph*>(GetGlyph(glyph.codePoint));
    if (!record)
        return false;
    record->advance = glyph.advance;
    // Once set the flag stays, even if the negative advance is later overwritten; Reset clears it.
    negativeMetrics_ = negativeMetrics_ || glyph.advance < 0;
    record->metric2 = glyph.metric2;
    record->yOffset = glyph.yOffset;
    record->xOffset = glyph.xOffset;
    record->metric5 = glyph.metric5;
    record->tile = glyph.tile;
    return true;
}

int32_t Font::StoredKerning(int32_t left, int32_t right) const
{
    const int32_t index = kerning_.FindIndex(FontKerningKey(left, right));
    // A missing pair reads the same as a stored 0.
    return index >= 0 ? kerning_.EntryAt(index).value : 0;
}

bool Font::SetKerning(int32_t left, int32_t right, int32_t amount)
{
    if (!IsFontCodePoint(left) || !IsFontCodePoint(right))
        return false;
    auto entry = kerning_.FindOrAdd(FontKerningKey(left, right));
    if (!entry)
        return false;
    entry.Value() = amount;
    negativeMetrics_ = negativeMetrics_ || amount < 0;
    return true;
}

bool Font::GetRange(int32_t& first, int32_t& last) const
{
    first = first_;
    last = last_;
    return first_ >= 0;
}

const Bitmap* Font::GetPage(int32_t index) const
{
    return index >= 0 && index < pages_.count ? &pages_[index] : nullptr;
}

bool Font::AddPage(const Bitmap& page) { return pages_.Add(page) >= 0; }

bool Font::Serialize(Stream& stream)
{
    // A stream that can be read is read, even if it can also be written.
    return (stream.GetCaps() & Stream::CapRead) ? Read(stream) : Write(stream);
}
