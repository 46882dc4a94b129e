// fuzz-libraries: image
// Arbitrary bytes read as the bitmap stream form (Bitmap::Read), from a stream
// that knows its size and from one that does not (the font file's inflating
// stream).
//
// Besides the sanitizers' checks it traps when the reader breaks what callers
// rely on: a success holds exactly the header's size with canonical rows, its
// pixels are the input's words, and it writes back the bytes it read; a
// failure on a stream of known size leaves the bitmap as it was, one on a
// stream of unknown size leaves the complete rows that arrived (or the bitmap
// as it was when the header was refused); nothing is left allocated.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/io/MemoryStream.h"
#include "fuzz/FuzzSupport.h"
#include "image/ImageLimits.h"
#include "image/bitmap/Bitmap.h"

namespace {

constexpr uint32_t kBitmapFuzzMarker = 0xA5C3E1F0u;

// A 2 x 1 bitmap that a failed read must not have touched.
void MakeMarked(Bitmap& bitmap)
{
    FuzzCheck(bitmap.Resize(2, 1));
    bitmap.Row(0)[0] = kBitmapFuzzMarker;
    bitmap.Row(0)[1] = ~kBitmapFuzzMarker;
}

bool IsMarked(const Bitmap& bitmap)
{
    return bitmap.Width() == 2 && bitmap.Height() == 1 && bitmap.Row(0)[0] == kBitmapFuzzMarker &&
           bitmap.Row(0)[1] == ~kBitmapFuzzMarker;
}

// The first rows rows of the bitmap are the input's words after the header.
bool HoldsInputRows(const Bitmap& bitmap, const uint8_t* data, int32_t rows)
{
    const size_t rowBytes = size_t(bitmap.Width()) * 4;
    for (int32_t y = 0; y < rows; ++y)
        if (std::memcmp(bitmap.Row(y), data + 8 + size_t(y) * rowBytes, rowBytes) != 0)
            return false;
    return true;
}

void CheckRead(Stream& source, bool sized, const uint8_t* data, size_t size)
{
    Bitmap bitmap;
    MakeMarked(bitmap);
    const bool read = bitmap.Read(source);
    int32_t w = 0, h = 0;
    const bool hasHeader = size >= 8;
    if (hasHeader) {
        std::memcpy(&w, data, 4);
        std::memcpy(&h, data + 4, 4);
    }
    const bool accepted = hasHeader && Image::IsAcceptedImageSize(w, h);
    const bool empty = w == 0 || h == 0;
    const int64_t wholeRows = accepted && !empty ? int64_t(size - 8) / (int64_t(w) * 4) : 0;
    FuzzCheck(read == (accepted && (empty || wholeRows >= h)));
    if (read) {
        FuzzCheck(empty ? bitmap.Width() == 0 && bitmap.Height() == 0 : bitmap.Width() == w && bitmap.Height() == h);
        FuzzCheck(bitmap.HasCanonicalRows() && HoldsInputRows(bitmap, data, bitmap.Height()));
        MemoryStream written;
        FuzzCheck(bitmap.Write(written));
        const size_t expected = empty ? 8 : 8 + size_t(w) * size_t(h) * 4;
        FuzzCheck(empty || (size_t(written.GetSize()) == expected &&
                            std::memcmp(written.GetData(), data, expected) == 0));
        return;
    }
    if (!accepted || sized) {
        FuzzCheck(IsMarked(bitmap));
        return;
    }
    if (wholeRows == 0) {
        FuzzCheck(bitmap.Width() == 0 && bitmap.Height() == 0);
        return;
    }
    FuzzCheck(bitmap.Width() == w && bitmap.Height() == int32_t(wholeRows));
    FuzzCheck(bitmap.HasCanonicalRows() && HoldsInputRows(bitmap, data, bitmap.Height()));
}

void ReadBothWays(const uint8_t* data, size_t size)
{
    MemoryStream sized = MemoryStream::FromBuffer(data, int32_t(size));
    CheckRead(sized, true, data, size);
    FuzzUnsizedStream unsized(data, int32_t(size));
    CheckRead(unsized, false, data, size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 24))
        return 0;
    FuzzTrapOnLeak([data, size] { ReadBothWays(data, size); });
    return 0;
}
