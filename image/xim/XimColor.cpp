// XimRead's colour stages: subsampled chroma filled in between its samples,
// then Y, Cb, Cr to RGB. Chroma lives in pixel bytes 1 (Cb) and 2 (Cr).
#include "image/ColorTables.h"
#include "image/bitmap/Bitmap.h"
#include "image/xim/XimRead.h"

namespace {

constexpr uint32_t kXimChromaBits = 0x00FFFF00u;

// Bytes 1 and 2 of each word, ((a + b) >> 1) per byte, in b's other bytes.
uint32_t AverageXimChroma(uint32_t a, uint32_t b)
{
    const uint32_t cb = (((a >> 8) & 0xFF) + ((b >> 8) & 0xFF)) >> 1;
    const uint32_t cr = (((a >> 16) & 0xFF) + ((b >> 16) & 0xFF)) >> 1;
    return cb << 8 | cr << 16;
}

uint32_t WithXimChroma(uint32_t pixel, uint32_t chroma) { return (pixel & ~kXimChromaBits) | chroma; }

}  // namespace

// In each row that holds chroma samples (every second one when the rows are
// subsampled too), each odd column up to P16 - 3 takes the mean of its
// neighbours and the last column copies the one before it.
void XimRead::FillChromaColumns(Bitmap& bitmap) const
{
    const bool halfHeight = header_.flags & Xim::kFileChromaHalfHeight;
    const int32_t rows = halfHeight ? paddedHeight16_ : (header_.height + 7) / 8 * 8;
    const int32_t last = paddedWidth16_ - 1;
    for (int32_t y = 0; y < rows; y += halfHeight ? 2 : 1) {
        uint32_t* row = bitmap.Row(y);
        for (int32_t x = 1; x <= paddedWidth16_ - 3; x += 2)
            row[x] = WithXimChroma(row[x], AverageXimChroma(row[x - 1], row[x + 1]));
        row[last] = WithXimChroma(row[last], row[last - 1] & kXimChromaBits);
    }
}

// Each odd row takes, in the image's columns, the mean of the rows above and
// below; the last one, with no row below, the row above twice.
void XimRead::FillChromaRows(Bitmap& bitmap) const
{
    for (int32_t y = 0; y + 1 < paddedHeight16_; y += 2) {
        const uint32_t* above = bitmap.Row(y);
        const uint32_t* below = y + 2 < paddedHeight16_ ? bitmap.Row(y + 2) : above;
        uint32_t* row = bitmap.Row(y + 1);
        for (int32_t x = 0; x < header_.width; ++x)
            row[x] = WithXimChroma(row[x], AverageXimChroma(above[x], below[x]));
    }
}

// JFIF integer conversion through the module's tables; alpha 255 with three
// channels, else the decoded byte 3.
void XimRead::ConvertToRgb(Bitmap& bitmap) const
{
    const Image::ColorTables& t = Image::GetColorTables();
    const bool opaque = header_.channelCount == 3;
    for (int32_t y = 0; y < bitmap.Height(); ++y) {
        uint32_t* row = bitmap.Row(y);
        for (int32_t x = 0; x < bitmap.Width(); ++x) {
            const uint32_t pixel = row[x];
            const int32_t luma = int32_t(pixel & 0xFF);
            const uint32_t cb = (pixel >> 8) & 0xFF;
            const uint32_t cr = (pixel >> 16) & 0xFF;
            const uint32_t alpha = opaque ? 0xFF000000u : pixel & 0xFF000000u;
            const uint32_t red = t.Clamp(luma + t.crToRed[cr]);
            const uint32_t green = t.Clamp(luma + ((t.crToGreen[cr] + t.cbToGreen[cb]) >> 16));
            const uint32_t blue = t.Clamp(luma + t.cbToBlue[cb]);
            row[x] = alpha | red << 16 | green << 8 | blue;
        }
    }
}
