// PNG scanlines: the passes, the filters undone in place over the previous
// row, and each colour type and depth turned into 0xAARRGGBB words.
#include <cstring>
#include <span>
#include <utility>

#include "core/containers/Array.h"
#include "core/io/Stream.h"
#include "core/system/Profiler.h"
#include "image/bitmap/Bitmap.h"
#include "image/png/PngRead.h"
#include "image/png/PngRowFilters.h"

namespace {

struct PngPassSize {
    int32_t width = 0;                                    // pixels of each row
    int32_t height = 0;                                   // rows
    int64_t rowBytes = 0;                                 // without the filter byte
};

std::span<const Png::Pass> PngPassesOf(const Png::Header& header)
{
    if (header.interlaceMethod == 1)
        return Png::kAdam7Passes;
    return {&Png::kSinglePass, 1};
}

// False for a pass that holds no pixel of the image.
bool PngPassSizeOf(const Png::Header& header, const Png::Pass& pass, PngPassSize& size)
{
    if (pass.x0 >= header.width || pass.y0 >= header.height)
        return false;
    size.width = (header.width + pass.dx - pass.x0 - 1) / pass.dx;
    size.height = (header.height + pass.dy - pass.y0 - 1) / pass.dy;
    if (header.bitDepth < 8)
        size.rowBytes = (int64_t(size.width) * header.bitDepth + 7) / 8;
    else
        size.rowBytes = int64_t(size.width) * PngRead::BytesPerPixel(header);
    return true;
}

// What a row conversion needs besides the row: the palette and the key.
struct PngPixelSource {
    const uint32_t* palette;
    PngRead::ColorKey key;
    bool hasKey;
    int32_t depth;
};

// Converts count pixels of an unfiltered row to out[0], out[step], ...
using PngRowConverter = void (*)(const uint8_t* __restrict row, int32_t count, uint32_t* __restrict out,
                                 int32_t step, const PngPixelSource& source);

constexpr uint32_t kPngOpaque = 0xFF000000u;

// Samples below 8 bits, most significant bits first; grey scales them by
// bit replication (1 bit x 255, 2 bits x 85, 4 bits x 17), the key compares
// the sample itself.
void ConvertPngGreyLow(const uint8_t* __restrict row, int32_t count, uint32_t* __restrict out,
                       int32_t step, const PngPixelSource& source)
{
    const int32_t depth = source.depth;
    const uint32_t scale = 255u / ((1u << depth) - 1u);
    for (int32_t i = 0; i < count; ++i) {
        const int32_t bit = i * depth;
        const uint32_t sample = (uint32_t(row[bit >> 3]) >> (8 - depth - (bit & 7))) & ((1u << depth) - 1u);
        const bool clear = source.hasKey && sample == source.key.red;
        out[size_t(i) * size_t(step)] = (clear ? 0u : kPngOpaque) | (sample * scale) * 0x010101u;
    }
}

void ConvertPngPaletteLow(const uint8_t* __restrict row, int32_t count, uint32_t* __restrict out,
                          int32_t step, const PngPixelSource& source)
{
    const int32_t depth = source.depth;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t bit = i * depth;
        const uint32_t index = (uint32_t(row[bit >> 3]) >> (8 - depth - (bit & 7))) & ((1u << depth) - 1u);
        out[size_t(i) * size_t(step)] = source.palette[index];
    }
}

void ConvertPngPalette8(const uint8_t* __restrict row, int32_t count, uint32_t* __restrict out,
                        int32_t step, const PngPixelSource& source)
{
    for (int32_t i = 0; i < count; ++i)
        out[size_t(i) * size_t(step)] = source.palette[row[i]];
}

// The full sample of S bytes, big-endian.
template <int32_t S>
uint32_t PngSample(const uint8_t* p)
{
    if constexpr (S == 1)
        return p[0];
    else
        return uint32_t(p[0]) << 8 | p[1];
}

template <int32_t S>
void ConvertPngGrey(const uint8_t* __restrict row, int32_t count, uint32_t* __restrict out,
                    int32_t step, const PngPixelSource& source)
{
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* p = row + size_t(i) * S;
        const bool clear = source.hasKey && PngSample<S>(p) == source.key.red;
        out[size_t(i) * size_t(step)] = (clear ? 0u : kPngOpaque) | uint32_t(p[0]) * 0x010101u;
    }
}

// Eight-bit RGB without a key into consecutive words: a pixel's three bytes
// and the next one as a little-endian word, byte-swapped, hold red, green
// and blue above the next byte, which the shift drops. The last pixel has no
// next byte in the row. Unrolled, not vectorised: the compiler's vector form
// of the four words costs more than their four stores.
void ConvertPngRgb8Row(const uint8_t* __restrict row, int32_t count, uint32_t* __restrict out)
{
    if (count <= 0)
        return;
    const uint32_t* const last = out + count - 1;
#pragma GCC unroll 4
    for (; out < last; ++out, row += 3) {
        uint32_t word;
        std::memcpy(&word, row, 4);
        *out = kPngOpaque | __builtin_bswap32(word) >> 8;
    }
    *out = kPngOpaque | uint32_t(row[0]) << 16 | uint32_t(row[1]) << 8 | row[2];
}

template <int32_t S>
void ConvertPngRgb(const uint8_t* __restrict row, int32_t count, uint32_t* __restrict out,
                   int32_t step, const PngPixelSource& source)
{
    if (S == 1 && !source.hasKey && step == 1) {
        ConvertPngRgb8Row(row, count, out);
        return;
    }
    if (!source.hasKey) {
        for (int32_t i = 0; i < count; ++i) {
            const uint8_t* p = row + size_t(i) * 3 * S;
            out[size_t(i) * size_t(step)] = kPngOpaque | uint32_t(p[0]) << 16 | uint32_t(p[S]) << 8 | p[2 * S];
        }
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* p = row + size_t(i) * 3 * S;
        const bool clear = PngSample<S>(p) == source.key.red && PngSample<S>(p + S) == source.key.green &&
                           PngSample<S>(p + 2 * S) == source.key.blue;
        out[size_t(i) * size_t(step)] =
            (clear ? 0u : kPngOpaque) | uint32_t(p[0]) << 16 | uint32_t(p[S]) << 8 | p[2 * S];
    }
}

template <int32_t S>
void ConvertPngGreyAlpha(const uint8_t* __restrict row, int32_t count, uint32_t* __restrict out,
                         int32_t step, const PngPixelSource&)
{
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* p = row + size_t(i) * 2 * S;
        out[size_t(i) * size_t(step)] = uint32_t(p[S]) << 24 | uint32_t(p[0]) * 0x010101u;
    }
}

template <int32_t S>
void ConvertPngRgba(const uint8_t* __restrict row, int32_t count, uint32_t* __restrict out,
                    int32_t step, const PngPixelSource&)
{
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* p = row + size_t(i) * 4 * S;
        out[size_t(i) * size_t(step)] =
            uint32_t(p[3 * S]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[S]) << 8 | p[2 * S];
    }
}

// One row per colour type: the converters below 8 bits, at 8 and at 16.
struct PngConverterRow {
    uint8_t colorType;
    PngRowConverter low;
    PngRowConverter depth8;
    PngRowConverter depth16;
};

constexpr PngConverterRow kPngConverters[] = {
    {Png::kColorGrey, ConvertPngGreyLow, ConvertPngGrey<1>, ConvertPngGrey<2>},
    {Png::kColorRgb, nullptr, ConvertPngRgb<1>, ConvertPngRgb<2>},
    {Png::kColorPalette, ConvertPngPaletteLow, ConvertPngPalette8, nullptr},
    {Png::kColorGreyAlpha, nullptr, ConvertPngGreyAlpha<1>, ConvertPngGreyAlpha<2>},
    {Png::kColorRgba, nullptr, ConvertPngRgba<1>, ConvertPngRgba<2>},
};

PngRowConverter PngConverterFor(const Png::Header& header)
{
    for (const PngConverterRow& row : kPngConverters)
        if (row.colorType == header.colorType)
            return header.bitDepth < 8 ? row.low : header.bitDepth == 8 ? row.depth8 : row.depth16;
    return nullptr;
}

}  // namespace

int64_t PngRead::InflatedSize(const Png::Header& header)
{
    int64_t total = 0;
    for (const Png::Pass& pass : PngPassesOf(header)) {
        PngPassSize size;
        if (PngPassSizeOf(header, pass, size))
            total += int64_t(size.height) * (1 + size.rowBytes);
    }
    return total;
}

bool PngRead::ProcessScanlines(const uint32_t (&palette)[Png::kMaxPaletteEntries], const ColorKey& key, bool hasKey,
                               Stream& inflated, const Png::Header& header, Bitmap& bitmap)
{
    ProfileScope scope("PngRead::ProcessScanlines");
    const int32_t bpp = BytesPerPixel(header);
    const PngRowConverter convert = PngConverterFor(header);
    if (bpp == 0 || convert == nullptr)
        return false;
    const PngPixelSource source{palette, key, hasKey, header.bitDepth};
    const int64_t widestRow = header.bitDepth < 8 ? (int64_t(header.width) * header.bitDepth + 7) / 8
                                                   : int64_t(header.width) * bpp;
    // Two rows, each after one filter byte: the row being read and the one above.
    const int64_t rowSlot = 1 + widestRow;
    if (2 * rowSlot > INT32_MAX)
        return false;
    Array<uint8_t> rows;
    if (!rows.SetCount(int32_t(2 * rowSlot)))
        return false;
    for (const Png::Pass& pass : PngPassesOf(header)) {
        PngPassSize size;
        if (!PngPassSizeOf(header, pass, size))
            continue;
        const int32_t rowBytes = int32_t(size.rowBytes);
        uint8_t* current = rows.items;
        uint8_t* previous = rows.items + rowSlot;
        std::memset(previous, 0, size_t(rowBytes) + 1);
        for (int32_t r = 0; r < size.height; ++r) {
            if (!inflated.ReadExact(current, rowBytes + 1) ||
                !PngUnfilterRow(current[0], current + 1, previous + 1, rowBytes, bpp))
                return false;
            convert(current + 1, size.width, bitmap.Row(pass.y0 + pass.dy * r) + pass.x0, pass.dx, source);
            std::swap(current, previous);
        }
    }
    return true;
}
