// fuzz-libraries: image
// Arbitrary bytes read as a PNG file (PngRead::Read), from a stream that
// knows its size and from one that does not. The first byte chooses the
// mode: odd repairs every chunk's CRC-32 first, so the fuzzer gets past the
// checksums to the chunk rules and the scanlines; even reads the rest as it
// stands.
//
// Besides the sanitizers' checks it traps when the reader breaks what callers
// rely on: a failure leaves 0 x 0; a success holds a size within the image
// limits and the header's, takes the same bytes from either stream, and both
// streams give the same pixels; a small
// success survives the writer and the reader again word for word; nothing is
// left allocated.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/digest/Crc32.h"
#include "core/io/MemoryStream.h"
#include "fuzz/FuzzBitmap.h"
#include "fuzz/FuzzSupport.h"
#include "image/Image.h"
#include "image/ImageLimits.h"
#include "image/bitmap/Bitmap.h"
#include "image/png/PngRead.h"
#include "image/png/PngWrite.h"

namespace {

constexpr int64_t kPngFuzzRoundTripPixels = 4096;
// Larger pictures are skipped: the reader holds all inflated rows (up to
// 8 bytes a pixel) beside the bitmap, and the run stops at allocations of
// 512 MB. The reader's own limits have their tests.
constexpr int64_t kPngFuzzMaxPixels = int64_t(1) << 22;

uint32_t PngFuzzBigEndian(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Every whole chunk after the signature gets the CRC its type and data need.
void RepairPngCrcs(std::vector<uint8_t>& file)
{
    for (size_t at = 8; at + 12 <= file.size();) {
        const uint32_t length = PngFuzzBigEndian(file.data() + at);
        if (length > file.size() - at - 12)
            return;
        const uint32_t crc = CRC32(file.data() + at + 4, 4 + length, 0);
        uint8_t* out = file.data() + at + 8 + length;
        out[0] = uint8_t(crc >> 24);
        out[1] = uint8_t(crc >> 16);
        out[2] = uint8_t(crc >> 8);
        out[3] = uint8_t(crc);
        at += 12 + length;
    }
}

void CheckPngRead(const std::vector<uint8_t>& file)
{
    MemoryStream sized = MemoryStream::FromBuffer(file.data(), int32_t(file.size()));
    Bitmap fromSized(3, 2);
    const bool readSized = PngRead::Read(sized, fromSized);
    FuzzUnsizedStream unsized(file.data(), int32_t(file.size()));
    Bitmap fromUnsized(3, 2);
    const bool readUnsized = PngRead::Read(unsized, fromUnsized);
    FuzzCheck(readSized == readUnsized);
    if (!readSized) {
        FuzzCheck(fromSized.Width() == 0 && fromSized.Height() == 0);
        FuzzCheck(fromUnsized.Width() == 0 && fromUnsized.Height() == 0);
        return;
    }
    FuzzCheck(Image::IsAcceptedImageSize(fromSized.Width(), fromSized.Height()));
    FuzzCheck(file.size() >= 33);
    const int32_t width = int32_t(PngFuzzBigEndian(file.data() + 16));
    const int32_t height = int32_t(PngFuzzBigEndian(file.data() + 20));
    const bool empty = width == 0 || height == 0;
    FuzzCheck(fromSized.Width() == (empty ? 0 : width) && fromSized.Height() == (empty ? 0 : height));
    // Both streams stop at the same byte: the unsized one holds more exactly
    // when the sized one stopped before the end.
    const int64_t end = sized.Tell();
    int32_t rest = 0;
    uint8_t probe;
    FuzzCheck(unsized.Read(&probe, 1, rest) && (rest == 1) == (end < int64_t(file.size())));
    FuzzCheck(FuzzSamePixels(fromSized, fromUnsized));
    if (int64_t(fromSized.Width()) * fromSized.Height() > kPngFuzzRoundTripPixels)
        return;
    MemoryStream written;
    FuzzCheck(PngWrite(1).Write(written, fromSized, -1));
    written.Rewind();
    Bitmap back;
    FuzzCheck(PngRead::Read(written, back) && FuzzSamePixels(back, fromSized));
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
    std::vector<uint8_t> file(data + 1, data + size);
    if (file.size() >= 24 && int64_t(PngFuzzBigEndian(file.data() + 16)) * PngFuzzBigEndian(file.data() + 20) >
                                 kPngFuzzMaxPixels)
        return 0;
    if (data[0] & 1)
        RepairPngCrcs(file);
    FuzzTrapOnLeak([&file] { CheckPngRead(file); });
    return 0;
}
