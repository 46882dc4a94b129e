// The bitmap stream form, inside the font file and the editor map's lightmap
// layout: int32 width, int32 height, then height rows of width pixel words,
// all little-endian (the pixels' own byte order on the target).
#include <algorithm>

#include "core/io/Stream.h"
#include "image/ImageLimits.h"
#include "image/bitmap/Bitmap.h"

namespace {

constexpr int32_t kBitmapPixelBytes = 4;

}  // namespace

bool Bitmap::Write(Stream& stream) const
{
    if (!stream.WriteValue(width_) || !stream.WriteValue(height_))
        return false;
    if (width_ <= 0)
        return true;
    for (int32_t y = 0; y < height_; ++y)
        if (!stream.WriteAll(rows_[y].pixels, width_ * kBitmapPixelBytes))
            return false;
    return true;
}

// The header may claim anything: sizes beyond the image limits are refused
// before anything is allocated, and the pixel storage never runs ahead of the
// bytes that can arrive.
bool Bitmap::Read(Stream& stream)
{
    int32_t w = 0, h = 0;
    if (!stream.ReadValue(w) || !stream.ReadValue(h) || !Image::IsAcceptedImageSize(w, h))
        return false;
    if (w == 0 || h == 0)
        return Resize(w, h);
    const int64_t bytesLeft = stream.BytesLeft();
    if (bytesLeft >= 0)
        return bytesLeft >= int64_t(w) * h * kBitmapPixelBytes && ReadFromSizedStream(stream, w, h);
    return ReadFromUnsizedStream(stream, w, h);
}

bool Bitmap::ReadFromSizedStream(Stream& stream, int32_t w, int32_t h)
{
    if (!Resize(w, h))
        return false;
    for (int32_t y = 0; y < h; ++y)
        if (!stream.ReadExact(rows_[y].pixels, w * kBitmapPixelBytes))
            return false;
    return true;
}

// Rows are read into storage that grows by half again as they arrive, so a
// stream that ends early has cost at most about twice what it held. Failing,
// the bitmap keeps the complete rows that arrived (0 x 0 when none did).
bool Bitmap::ReadFromUnsizedStream(Stream& stream, int32_t w, int32_t h)
{
    const int64_t total = int64_t(w) * h;
    Array<uint32_t> storage;
    int32_t rowsRead = 0;
    for (; rowsRead < h; ++rowsRead) {
        const int32_t needed = (rowsRead + 1) * w;
        if (needed > storage.SlotCount()) {
            const int64_t grown = std::max<int64_t>(needed, int64_t(storage.SlotCount()) * 3 / 2);
            if (!storage.Reserve(int32_t(std::min(grown, total))))
                break;
        }
        if (!stream.ReadExact(storage.items + storage.count, w * kBitmapPixelBytes))
            break;
        storage.SetCount(needed);
    }
    if (rowsRead == h)
        return AdoptStorage(storage, w, h);
    if (rowsRead == 0)
        ReleaseStorage();
    else
        AdoptStorage(storage, w, rowsRead);
    return false;
}

bool Bitmap::Serialize(Stream& stream)
{
    return (stream.GetCaps() & Stream::CapRead) != 0 ? Read(stream) : Write(stream);
}
