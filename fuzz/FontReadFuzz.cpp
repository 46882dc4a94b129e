// fuzz-libraries: image
// Arbitrary bytes read as a font file (Font::Read). The first byte chooses how:
// odd, the rest is deflated first so that the fuzzer reaches the words inside;
// even, the rest is read as it is (mostly failing in the zlib header).
//
// Besides the sanitizers' checks it traps when a read font breaks what drawing
// relies on: every code point from first to last has its record, every page
// index lies below the page count, and the font writes and reads back the same.
// After a failed read, lookups stay in bounds; nothing is left allocated.
#include <cstddef>
#include <cstdint>

#include "core/compression/DeflateStream.h"
#include "core/io/MemoryStream.h"
#include "fuzz/FuzzSupport.h"
#include "image/font/Font.h"

namespace {

void CheckReadFont(const Font& font)
{
    int32_t first = 0, last = 0;
    if (font.GetRange(first, last)) {
        for (int32_t c = first; c <= last; ++c) {
            const FontGlyph* glyph = font.GetGlyph(c);
            FuzzCheck(glyph && glyph->codePoint == c && glyph->tile.page < font.GetPageCount());
        }
    } else {
        FuzzCheck(first == -1 && last == -1);
    }
    MemoryStream written;
    FuzzCheck(font.Write(written));
    Font back;
    MemoryStream reader = MemoryStream::FromBuffer(written.GetData(), written.GetSize());
    FuzzCheck(back.Read(reader));
    FuzzCheck(back.GetPageCount() == font.GetPageCount() && back.GetFlags() == font.GetFlags());
}

void ReadFontFuzz(const uint8_t* data, size_t size)
{
    MemoryStream file;
    if (data[0] & 1) {
        DeflateStream deflate(&file, Deflate::FormatZlib, 1);
        FuzzCheck(deflate.WriteAll(data + 1, int32_t(size - 1)) && deflate.Close());
    } else {
        int32_t written = 0;
        FuzzCheck(file.Write(data + 1, int32_t(size - 1), written));
    }
    FuzzCheck(file.Rewind());
    Font font;
    if (font.Read(file)) {
        CheckReadFont(font);
        return;
    }
    // A failed read keeps what came: lookups over its range stay in bounds.
    int32_t first = 0, last = 0;
    if (font.GetRange(first, last)) {
        for (int32_t c = first; c <= last && c <= Font::kMaxCodePoint; ++c) {
            const FontGlyph* glyph = font.GetGlyph(c);
            FuzzCheck(!glyph || glyph->codePoint == c);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 16))
        return 0;
    FuzzTrapOnLeak([data, size] { ReadFontFuzz(data, size); });
    return 0;
}
