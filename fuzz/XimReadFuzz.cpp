// fuzz-libraries: image
// Arbitrary bytes read as an XIM file (XimRead::Read), from a stream that
// knows its size and from one that does not; the first byte holds the reader
// flags (its low three bits), the rest is the file.
//
// Besides the sanitizers' checks (UBSan's float-to-integer overflow among
// them in the sanitized builds) it traps when the reader breaks what callers
// rely on: both streams give the same answer and the same pixels; flag 2
// leaves the bitmap alone; a decoded bitmap has the header's size (0 x 0 for
// a side below 1) within the image limits, canonical rows with flag 4 and the
// padded stride of 16 without; nothing is left allocated.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/io/MemoryStream.h"
#include "fuzz/FuzzBitmap.h"
#include "fuzz/FuzzSupport.h"
#include "image/Image.h"
#include "image/ImageLimits.h"
#include "image/bitmap/Bitmap.h"
#include "image/xim/XimFormat.h"
#include "image/xim/XimRead.h"

namespace {

constexpr uint32_t kXimFuzzMarker = 0x5A3C1E0Fu;
// Larger pictures are skipped, for the time their blocks take; the reader's
// own limits have their tests.
constexpr int64_t kXimFuzzMaxPixels = int64_t(1) << 22;

void CheckXimRead(uint32_t flags, const uint8_t* file, int32_t size)
{
    MemoryStream sized = MemoryStream::FromBuffer(file, size);
    FuzzUnsizedStream unsized(file, size);
    Bitmap fromSized(1, 1), fromUnsized(1, 1);
    fromSized.Row(0)[0] = fromUnsized.Row(0)[0] = kXimFuzzMarker;
    XimRead reader;
    const bool readSized = reader.Read(sized, fromSized, flags);
    const bool readUnsized = reader.Read(unsized, fromUnsized, flags);
    FuzzCheck(readSized == readUnsized);
    if (!readSized)
        return;
    FuzzCheck(FuzzSamePixels(fromSized, fromUnsized));
    Xim::FileHeader header;
    FuzzCheck(size >= int32_t(sizeof(header)));
    std::memcpy(&header, file, sizeof(header));
    if (flags & XimRead::kPayloadOnly) {
        FuzzCheck(fromSized.Width() == 1 && fromSized.Height() == 1 && fromSized.Row(0)[0] == kXimFuzzMarker);
        return;
    }
    if (header.width < 1 || header.height < 1) {
        FuzzCheck(fromSized.Width() == 0 && fromSized.Height() == 0);
        return;
    }
    FuzzCheck(Image::IsAcceptedImageSize(header.width, header.height));
    FuzzCheck(fromSized.Width() == header.width && fromSized.Height() == header.height);
    if (flags & XimRead::kCompact) {
        FuzzCheck(fromSized.HasCanonicalRows());
        return;
    }
    const int32_t stride = (header.width + 15) / 16 * 16;
    for (int32_t y = 0; y < fromSized.Height(); ++y)
        FuzzCheck(fromSized.Row(y) == fromSized.Pixels().items + size_t(y) * size_t(stride));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Image::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 22))
        return 0;
    const uint32_t flags = data[0] & 7u;
    Xim::FileHeader header;
    if (size > sizeof(header)) {
        std::memcpy(&header, data + 1, sizeof(header));
        if (int64_t(header.width) * header.height > kXimFuzzMaxPixels)
            return 0;
    }
    FuzzTrapOnLeak([=] { CheckXimRead(flags, data + 1, int32_t(size - 1)); });
    return 0;
}
