// fuzz-libraries: image
// Arbitrary bytes read as a TGA file (TgaRead), from a stream that knows its
// size and from one that does not.
//
// Besides the sanitizers' checks it traps when the reader breaks what callers
// rely on: both streams give the same answer and the same pixels; a failure
// leaves 0 x 0; a decoded bitmap has the header's size within the image
// limits (0 x 0 for a zero side or image type 0) with canonical rows; nothing
// is left allocated.
#include <cstddef>
#include <cstdint>

#include "core/io/MemoryStream.h"
#include "fuzz/FuzzBitmap.h"
#include "fuzz/FuzzSupport.h"
#include "image/Image.h"
#include "image/ImageLimits.h"
#include "image/bitmap/Bitmap.h"
#include "image/tga/TgaRead.h"

namespace {

void CheckTgaRead(const uint8_t* file, int32_t size)
{
    MemoryStream sized = MemoryStream::FromBuffer(file, size);
    FuzzUnsizedStream unsized(file, size);
    Bitmap fromSized(1, 1), fromUnsized(1, 1);
    const bool readSized = TgaRead(sized, fromSized);
    const bool readUnsized = TgaRead(unsized, fromUnsized);
    FuzzCheck(readSized == readUnsized);
    FuzzCheck(FuzzSamePixels(fromSized, fromUnsized));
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
