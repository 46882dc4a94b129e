// fuzz-libraries: image
// Arbitrary bytes read as a TGA file (TgaRead), from a stream that knows its
// size and from one that does not.
//
// Besides the sanitizers' checks it traps when the reader breaks what callers
// rely on: both streams give the same answer and the same pixels; a failure
// leaves 0 x 0; a decoded bitmap has the header's size within the image
// limits (0 x 0 for a zero side or image type 0) with canonical rows; the
// answer and every pixel are those of a plain decoding of the format (pixels
// in file order, runs across row ends, then the rows and columns turned as
// the descriptor says); nothing is left allocated.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/io/MemoryStream.h"
#include "fuzz/FuzzBitmap.h"
#include "fuzz/FuzzSupport.h"
#include "image/Image.h"
#include "image/ImageLimits.h"
#include "image/bitmap/Bitmap.h"
#include "image/tga/TgaRead.h"

namespace {

// The picture a plain reading of the format gives, or false where the reader
// refuses the file: true colour of 3 or 4 bytes a pixel only, no colour map.
struct TgaModel {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> pixels;                         // row-major, top row first
};

bool DecodeTgaModel(const uint8_t* file, int32_t size, TgaModel& model)
{
    if (size < 3 || file[1] > 1)
        return false;
    const uint8_t type = file[2];
    if (type == 0)
        return true;
    const bool known = type == 1 || type == 2 || type == 3 || type == 9 || type == 10 || type == 11;
    const uint8_t mapBits = size >= 8 ? file[7] : 0;
    if (!known || size < 18 || (file[1] == 1 && mapBits != 15 && mapBits != 16 && mapBits != 24 && mapBits != 32))
        return false;
    const uint8_t depth = file[16], descriptor = file[17];
    int32_t at = 18 + file[0];
    if ((descriptor & 0xC0) != 0 || at > size || file[1] == 1 || depth < 24 || depth >= 40)
        return false;
    const int32_t width = file[12] | file[13] << 8, height = file[14] | file[15] << 8;
    if (!Image::IsAcceptedImageSize(width, height))
        return false;
    if (width == 0 || height == 0)
        return true;
    const int32_t pixelBytes = depth / 8;
    const auto word = [&](int32_t p) {
        const uint32_t alpha = pixelBytes == 4 ? file[p + 3] : 255u;
        return alpha << 24 | uint32_t(file[p + 2]) << 16 | uint32_t(file[p + 1]) << 8 | file[p];
    };
    const size_t total = size_t(width) * size_t(height);
    std::vector<uint32_t> inFileOrder;
    while (inFileOrder.size() < total) {
        int32_t count = 1;
        bool run = false;
        if (type >= 9) {
            if (at >= size)
                return false;
            count = (file[at] & 0x7F) + 1;
            run = (file[at] & 0x80) != 0;
            ++at;
            if (size_t(count) > total - inFileOrder.size())
                return false;
        }
        for (int32_t k = 0; k < count; ++k) {
            if (k == 0 || !run) {
                if (size - at < pixelBytes)
                    return false;
                at += pixelBytes;
            }
            inFileOrder.push_back(word(at - pixelBytes));
        }
    }
    model.width = width;
    model.height = height;
    model.pixels.resize(total);
    for (int32_t y = 0; y < height; ++y) {
        const int32_t fileRow = (descriptor & 0x20) ? y : height - 1 - y;
        for (int32_t x = 0; x < width; ++x) {
            const int32_t fileColumn = (descriptor & 0x10) ? width - 1 - x : x;
            model.pixels[size_t(y) * size_t(width) + size_t(x)] =
                inFileOrder[size_t(fileRow) * size_t(width) + size_t(fileColumn)];
        }
    }
    return true;
}

bool HoldsTgaModel(const Bitmap& bitmap, const TgaModel& model)
{
    if (bitmap.Width() != model.width || bitmap.Height() != model.height)
        return false;
    for (int32_t y = 0; y < model.height; ++y)
        for (int32_t x = 0; x < model.width; ++x)
            if (bitmap.Row(y)[x] != model.pixels[size_t(y) * size_t(model.width) + size_t(x)])
                return false;
    return true;
}

void CheckTgaRead(const uint8_t* file, int32_t size)
{
    MemoryStream sized = MemoryStream::FromBuffer(file, size);
    FuzzUnsizedStream unsized(file, size);
    Bitmap fromSized(1, 1), fromUnsized(1, 1);
    const bool readSized = TgaRead(sized, fromSized);
    const bool readUnsized = TgaRead(unsized, fromUnsized);
    FuzzCheck(readSized == readUnsized);
    FuzzCheck(FuzzSamePixels(fromSized, fromUnsized));
    TgaModel model;
    FuzzCheck(readSized == DecodeTgaModel(file, size, model));
    FuzzCheck(!readSized || HoldsTgaModel(fromSized, model));
    if (!readSized || size < 18 || file[2] == 0) {
        FuzzCheck(fromSized.Width() == 0 && fromSized.Height() == 0);
        return;
    }
    const int32_t width = file[12] | file[13] << 8;
    const int32_t height = file[14] | file[15] << 8;
    if (width == 0 || height == 0) {
        FuzzCheck(fromSized.Width() == 0 && fromSized.Height() == 0);
        return;
    }
    FuzzCheck(Image::IsAcceptedImageSize(width, height));
    FuzzCheck(fromSized.Width() == width && fromSized.Height() == height);
    FuzzCheck(fromSized.HasCanonicalRows());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Image::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 22))
        return 0;
    FuzzTrapOnLeak([=] { CheckTgaRead(data, int32_t(size)); });
    return 0;
}
