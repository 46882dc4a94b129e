/*
 * Manages the storage of a bitmap: one block of pixels and a table of row pointers into it.
 * Operations that need new storage fill a separate block first, through CopyInto where old pixels
 * are kept, and then hand it to AdoptStorage, which builds the matching table and swaps both in. A
 * failure before that swap therefore leaves the bitmap as it was. Crop changes only the logical
 * size.
 */
#include "image/bitmap/Bitmap.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>

#include "core/system/Log.h"

namespace {

// Array counts are int32 and its storage at most 2^31 - 1 bytes.
bool BitmapStorageFits(int64_t w, int64_t h)
{
    // Four bytes a pixel: 16384 x 32768 would take 2^31 bytes, one more than allowed.
    return w >= 0 && h >= 0 && w * h * int64_t(sizeof(uint32_t)) <= INT32_MAX;
}

}  // namespace

Bitmap::Bitmap()
{
    // The layout other code reads (the render device, the file forms). The
    // members follow a base, so offsetof is only conditionally supported;
    // g++ and clang give the layout offsets.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    static_assert(sizeof(void*) != 4 || (sizeof(RefCountedRecord<Bitmap>) == 8 && offsetof(Bitmap, width_) == 8 &&
                                         offsetof(Bitmap, height_) == 12 && offsetof(Bitmap, rows_) == 16 &&
                                         offsetof(Bitmap, pixels_) == 28),
                  "strong and weak count at 0 and 4, then width, height, rows, pixels");
#pragma GCC diagnostic pop
}

Bitmap::Bitmap(int32_t nw, int32_t nh)
{
    CORE_ASSERT(Resize(nw, nh));
}

// The base is default-constructed, so the copy starts with its own counts and not those of other.
Bitmap::Bitmap(const Bitmap& other) : RefCountedRecord()
{
    Array<uint32_t> storage;
    if (other.CopyInto(storage, other.width_, other.height_, 0))
        AdoptStorage(storage, other.width_, other.height_);
}

Bitmap& Bitmap::operator=(const Bitmap& other)
{
    if (this == &other)
        return *this;
    Array<uint32_t> storage;
    if (other.CopyInto(storage, other.width_, other.height_, 0))
        AdoptStorage(storage, other.width_, other.height_);
    return *this;
}

void Bitmap::Swap(Bitmap& other)
{
    std::swap(width_, other.width_);
    std::swap(height_, other.height_);
    // The row pointers lead into the pixel block, so both arrays must change hands together.
    rows_.Swap(other.rows_);
    pixels_.Swap(other.pixels_);
}

bool Bitmap::Resize(int32_t w, int32_t h, Image::Color fill)
{
    if (w < 0 || h < 0)
        return false;
    // The row table stays as it is here, so a cropped or flipped bitmap does not become canonical.
    if (w == width_ && h == height_)
        return true;
    if (w == 0 || h == 0) {
        ReleaseStorage();
        return true;
    }
    Array<uint32_t> storage;
    // CopyInto must come first, as it reads the old rows that AdoptStorage replaces.
    return CopyInto(storage, w, h, Image::PackedColor(fill).packed) && AdoptStorage(storage, w, h);
}

bool Bitmap::SetSizeDiscard(int32_t w, int32_t h)
{
    if (!BitmapStorageFits(w, h))
        return false;
    if (w == width_ && h == height_)
        return true;
    if (w == 0 || h == 0) {
        ReleaseStorage();
        return true;
    }
    Array<uint32_t> storage;
    return storage.SetCount(w * h) && AdoptStorage(storage, w, h);
}

bool Bitmap::Crop(int32_t w, int32_t h)
{
    if (w < 0 || h < 0)
        return false;
    // Pixels hidden by an earlier crop do not return: 100 x 100 cropped to 50 x 50 and then to 60
    // x 40 copies 50 x 40 and fills columns 50 to 59 with black.
    if (w > width_ || h > height_)
        return Resize(w, h, kOpaqueBlack);
    width_ = w;
    height_ = h;
    return true;
}

bool Bitmap::HasCanonicalRows() const
{
    // A crop shows up here, since it lowers width or height but not the array counts; exchanged
    // rows are found by the loop below.
    if (rows_.count != height_ || pixels_.count != width_ * height_)
        return false;
    for (int32_t y = 0; y < height_; ++y)
        if (rows_[y].pixels != pixels_.items + size_t(y) * size_t(width_) || rows_[y].count != width_)
            return false;
    return true;
}

bool Bitmap::AdoptStorage(Array<uint32_t>& storage, int32_t w, int32_t h)
{
    // The table is the only thing that can fail, so it is built before any member changes.
    Array<RowView> rows;
    if (!rows.SetCount(h))
        return false;
    for (int32_t y = 0; y < h; ++y)
        rows[y] = RowView{storage.items + size_t(y) * size_t(w), w};
    rows_.Swap(rows);
    // The rows already point into this block, so Swap has to pass on the block itself; the
    // caller's array leaves with the old pixels.
    pixels_.Swap(storage);
    width_ = w;
    height_ = h;
    return true;
}

bool Bitmap::CopyInto(Array<uint32_t>& storage, int32_t w, int32_t h, uint32_t fill) const
{
    if (!BitmapStorageFits(w, h) || !storage.SetCount(w * h))
        return false;
    const int32_t keptWidth = std::min(w, width_);
    const int32_t keptHeight = std::min(h, height_);
    for (int32_t y = 0; y < h; ++y) {
        uint32_t* target = storage.items + size_t(y) * size_t(w);
        int32_t copied = 0;
        if (y < keptHeight && keptWidth > 0) {
            // Reading through the row table makes the copy canonical even when this bitmap is
            // cropped or flipped.
            std::memcpy(target, rows_[y].pixels, size_t(keptWidth) * sizeof(uint32_t));
            copied = keptWidth;
        }
        // Going from 3 x 2 to 5 x 3, rows 0 and 1 get two fill pixels each and row 2 gets five.
        std::fill(target + copied, target + w, fill);
    }
    return true;
}

void Bitmap::ReleaseStorage()
{
    rows_.Free();
    pixels_.Free();
    width_ = 0;
    height_ = 0;
}
