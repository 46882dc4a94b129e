#pragma once
// Font: a bitmap or signed-distance-field font. One glyph record per code
// point from first to last, each with its metrics and its image's place on one
// of the font's texture pages; a kerning table; the pages themselves.
//
// The font file is one zlib stream of little-endian 32-bit words:
//   flags, line height, page width, page height, first, last,
//   G, then G glyph records of 10 words (advance, metric 2, y offset,
//     x offset, metric 5, tile x, y, width, height, page index),
//   K, then K pairs (key = left | right << 16, amount) in insertion order,
//   P, then P pages in the bitmap stream form.
// G is last - first + 1 with 0 <= first <= last <= 0xFFFF, or 0 for the empty
// font (first = last = -1); a page index is below P (negative: no image).
//
// Errors: Read fails on the first short read, a negative count or a page that
// does not read, and the font then holds what was read; a file that breaks
// the rules above leaves the font reset. Nothing is logged here.
#include <cstdint>

#include "core/containers/Array.h"
#include "core/containers/HashMap.h"
#include "core/object/RefCounted.h"
#include "image/atlas/Atlas.h"
#include "image/bitmap/Bitmap.h"

class Stream;

struct FontGlyph {
    int32_t codePoint = 0;                                // first + index; not stored in the file
    int32_t advance = 0;                                  // pen advance in pixels
    int32_t metric2 = 0;                                  // kept, not used for drawing
    int32_t yOffset = 0;                                  // image below the pen's line position
    int32_t xOffset = 0;                                  // subtracted from the pen position
    int32_t metric5 = 0;                                  // kept, not used for drawing
    AtlasTile tile;                                       // page -1: no image
};

static_assert(sizeof(FontGlyph) == 44, "six words and the tile");

class Font : public RefCounted {
public:
    static constexpr int32_t kFlagDistanceField = 1;      // the pages hold signed distance fields
    static constexpr int32_t kMaxCodePoint = 0xFFFF;
    static constexpr int32_t kMaxPageSide = 8192;

    Font() = default;                                     // empty: first and last -1
    ~Font() override = default;

    // An empty glyph table for the code points between a and b (either order,
    // 1 .. 0xFFFF), pages of 1 .. 8192 pixels a side, a line height within
    // both sides. False, the font unchanged, otherwise.
    bool Create(int32_t pageWidth, int32_t pageHeight, int32_t lineHeight, int32_t a, int32_t b);
    void Reset();                                         // flags 0, first and last -1, nothing held

    // Null outside first .. last. Inline: text measuring and drawing ask it
    // for every character. A failed read keeps the header's range with only
    // the records that came, so the index is checked against those.
    const FontGlyph* GetGlyph(int32_t codePoint) const
    {
        const uint32_t index = uint32_t(codePoint) - uint32_t(first_);
        return first_ >= 0 && index < uint32_t(glyphs_.count) ? &glyphs_[int32_t(index)] : nullptr;
    }
    bool SetGlyph(const FontGlyph& glyph);                // by glyph.codePoint; false outside first .. last

    // Code points above 0xFFFF (-1 included: no previous character) have no
    // kerning and are never stored.
    int32_t GetKerning(int32_t left, int32_t right) const
    {
        // Inline up to the table: text asks for every pair, and many fonts have none.
        if (kerning_.IsEmpty() || uint32_t(left) > uint32_t(kMaxCodePoint) || uint32_t(right) > uint32_t(kMaxCodePoint))
            return 0;
        return StoredKerning(left, right);
    }
    bool SetKerning(int32_t left, int32_t right, int32_t amount);
    // True once a glyph advance or a kerning amount below 0 was stored since
    // the last reset (overwriting it does not clear it): without one, text
    // only grows wider as characters are added.
    bool HasNegativeAdvanceOrKerning() const { return negativeMetrics_; }

    void GetMetrics(int32_t& w, int32_t& h) const { w = pageWidth_; h = pageHeight_; }
    bool GetRange(int32_t& first, int32_t& last) const;   // true when the font covers code points
    int32_t GetLineHeight() const { return lineHeight_; }
    int32_t GetFlags() const { return flags_; }
    void SetFlags(int32_t flags) { flags_ = flags; }

    const Bitmap* GetPage(int32_t index) const;           // null outside 0 .. count - 1
    int32_t GetPageCount() const { return pages_.count; }
    bool AddPage(const Bitmap& page);                     // appends a copy
    void ClearPages() { pages_.Free(); }

    bool Read(Stream& stream);                            // through an inflating stream
    bool Write(Stream& stream) const;                     // through a deflating stream, level 9
    bool Serialize(Stream& stream);                       // Read when the stream can read, else Write

private:
    int32_t StoredKerning(int32_t left, int32_t right) const;   // the table's amount, or 0
    bool ReadGlyphs(Stream& source, int32_t count);
    bool ReadKerning(Stream& source, int32_t count);
    bool ReadPages(Stream& source, int32_t count);
    bool PageIndicesBelow(int32_t pageCount) const;
    bool WriteWords(Stream& target) const;

    int32_t flags_ = 0;
    int32_t lineHeight_ = 0;
    int32_t pageWidth_ = 0;
    int32_t pageHeight_ = 0;
    int32_t first_ = -1;
    int32_t last_ = -1;
    Array<FontGlyph> glyphs_;
    HashMap<uint32_t, int32_t> kerning_;                  // left | right << 16, in insertion order
    Array<Bitmap> pages_;
    bool negativeMetrics_ = false;
};
