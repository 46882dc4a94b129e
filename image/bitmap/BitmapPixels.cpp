// Pixel access, filling, copying, alpha tests and mirroring of Bitmap; every
// pixel is reached through the row table.
#include <algorithm>
#include <cstring>
#include <utility>

#include "image/Rect.h"
#include "image/Region.h"
#include "image/bitmap/Bitmap.h"
#include "image/bitmap/PixelFill.h"
#include "image/bitmap/PixelOpacity.h"
#include "image/bitmap/PixelWord.h"

// Positions outside give the default colour unless wrap is set. The empty test must come first, as
// wrapping divides by the size.
Image::Color Bitmap::GetPixel(int32_t x, int32_t y, bool wrap) const
{
    if (IsEmpty())
        return Image::Color();
    if (wrap) {
        x %= width_;
        y %= height_;
        // The remainder of a negative position is negative or zero: in a width of 8, -1 stays -1
        // and becomes 7 here.
        x += x < 0 ? width_ : 0;
        y += y < 0 ? height_ : 0;
    }
    if (x < 0 || y < 0 || x >= width_ || y >= height_)
        return Image::Color();
    return Image::UnpackPixel(rows_[y].pixels[x]);
}

void Bitmap::Fill(Image::Color color)
{
    const uint32_t pixel = Image::PackedColor(color).packed;
    for (int32_t y = 0; y < height_; ++y)
        Image::FillPixelWords(rows_[y].pixels, width_, pixel);
}

// The rectangle is clipped to the bitmap, so it may lie partly or wholly outside.
void Bitmap::FillRect(const Rect& rect, Image::Color color)
{
    Rect clipped = rect;
    clipped.Intersect(Rect(0, 0, width_, height_));
    if (clipped.IsEmpty())
        return;
    const uint32_t pixel = Image::PackedColor(color).packed;
    for (int32_t y = clipped.y; y < clipped.Bottom(); ++y)
        Image::FillPixelWords(rows_[y].pixels + clipped.x, clipped.w, pixel);
}

// Pieces overwrite and do not blend, so overlapping ones would do no harm.
void Bitmap::FillRegion(const Region& region, Image::Color color)
{
    for (const Rect& piece : region)
        FillRect(piece, color);
}

// Alpha is clamped, so 300 stores 255; the colour bits are kept.
void Bitmap::SetAlpha(int32_t alpha)
{
    const uint32_t alphaBits = uint32_t(std::clamp(alpha, 0, 255)) << Image::kPixelAlphaShift;
    for (int32_t y = 0; y < height_; ++y) {
        uint32_t* row = rows_[y].pixels;
        for (int32_t x = 0; x < width_; ++x)
            row[x] = (row[x] & Image::kPixelColorBits) | alphaBits;
    }
}

// A negative position is refused with false, whereas a size that reaches too far is cut and still
// answers true, even when nothing is left to copy.
bool Bitmap::Blit(const Bitmap& source, int32_t dx, int32_t dy, int32_t sx, int32_t sy, int32_t w, int32_t h)
{
    if (dx < 0 || dy < 0 || sx < 0 || sy < 0)
        return false;
    // A negative size means the source's whole size before cutting. For a source 100 wide, sx 30,
    // dx 10 and a target 60 wide, the width is the least of 100, 70 and 50.
    w = std::min({w < 0 ? source.width_ : w, source.width_ - sx, width_ - dx});
    h = std::min({h < 0 ? source.height_ : h, source.height_ - sy, height_ - dy});
    if (w <= 0 || h <= 0)
        return true;
    // Within one bitmap the rows are taken in the order that reads each
    // before it is overwritten; memmove does the same along a row.
    const bool upwards = &source == this && dy > sy;
    for (int32_t i = 0; i < h; ++i) {
        const int32_t row = upwards ? h - 1 - i : i;
        std::memmove(rows_[dy + row].pixels + dx, source.rows_[sy + row].pixels + sx, size_t(w) * sizeof(uint32_t));
    }
    return true;
}

// True as soon as a row is not fully opaque; an empty bitmap has no alpha.
bool Bitmap::HasAlpha() const
{
    for (int32_t y = 0; y < height_; ++y)
        if (!Image::ArePixelsOpaque(rows_[y].pixels, width_))
            return true;
    return false;
}

// Accepts alphas of 0 and 255 alone, and an empty bitmap.
bool Bitmap::IsAlphaBinary() const
{
    for (int32_t y = 0; y < height_; ++y) {
        for (int32_t x = 0; x < width_; ++x) {
            const uint32_t alpha = Image::PixelAlpha(rows_[y].pixels[x]);
            if (alpha != 0 && alpha != 255)
                return false;
        }
    }
    return true;
}

// A column outside the bitmap counts as clear, so callers may probe past the edges.
bool Bitmap::IsColumnClear(int32_t x) const
{
    if (x < 0 || x >= width_)
        return true;
    for (int32_t y = 0; y < height_; ++y)
        if (Image::PixelAlpha(rows_[y].pixels[x]) != 0)
            return false;
    return true;
}

bool Bitmap::IsRowClear(int32_t y) const
{
    if (y < 0 || y >= height_)
        return true;
    for (int32_t x = 0; x < width_; ++x)
        if (Image::PixelAlpha(rows_[y].pixels[x]) != 0)
            return false;
    return true;
}

// Moves the pixels themselves and leaves the row table alone. With an odd height the middle row
// stays: 5 rows need 2 swaps.
void Bitmap::FlipVertical()
{
    for (int32_t y = 0; y < height_ / 2; ++y) {
        uint32_t* upper = rows_[y].pixels;
        std::swap_ranges(upper, upper + width_, rows_[height_ - 1 - y].pixels);
    }
}

// Swaps row table entries without moving a pixel. Afterwards the rows no longer follow each other
// in memory as before, so code must go through the table to see the new order.
void Bitmap::FlipRowOrder()
{
    for (int32_t y = 0; y < height_ / 2; ++y)
        std::swap(rows_[y], rows_[height_ - 1 - y]);
}

void Bitmap::FlipHorizontal()
{
    for (int32_t y = 0; y < height_; ++y)
        std::reverse(rows_[y].pixels, rows_[y].pixels + width_);
}

// Repeats the tile's outermost pixels in a one pixel frame around it. For a tile at 4, 4 of 8 x 8,
// column 12 copies column 11 and the corner 3, 3 copies 4, 4.
void Bitmap::ExtendTileBorder(int32_t x, int32_t y, int32_t w, int32_t h)
{
    const auto inside = [this](int32_t px, int32_t py) { return px >= 0 && py >= 0 && px < width_ && py < height_; };
    const auto copy = [&](int32_t toX, int32_t toY, int32_t fromX, int32_t fromY) {
        // Frame pixels beyond the bitmap are skipped, so a tile may touch its edge.
        if (inside(toX, toY) && inside(fromX, fromY))
            rows_[toY].pixels[toX] = rows_[fromY].pixels[fromX];
    };
    for (int32_t i = 0; i < w; ++i) {
        copy(x + i, y - 1, x + i, y);
        copy(x + i, y + h, x + i, y + h - 1);
    }
    for (int32_t i = 0; i < h; ++i) {
        copy(x - 1, y + i, x, y + i);
        copy(x + w, y + i, x + w - 1, y + i);
    }
    copy(x - 1, y - 1, x, y);
    copy(x + w, y - 1, x + w - 1, y);
    copy(x - 1, y + h, x, y + h - 1);
    copy(x + w, y + h, x + w - 1, y + h - 1);
}
