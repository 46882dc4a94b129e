// fuzz-libraries: image
// Arbitrary bytes read as a TEX file (TexImage::Read): the header, then every
// level, smallest first and then the largest again (a seek back), each
// decoded with TexImage::DecodeLevel; from a stream that knows its size and
// from one that does not (which cannot seek).
//
// Besides the sanitizers' checks it traps when the reader breaks what callers
// rely on: both streams agree on the header and on every level read in
// order; a level read gives exactly the level's size and decodes to the
// level's dimensions; a failed header leaves the object unread; nothing is
// left allocated.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/io/MemoryStream.h"
#include "fuzz/FuzzSupport.h"
#include "image/Image.h"
#include "image/bitmap/Bitmap.h"
#include "image/tex/TexImage.h"

namespace {

// Reads and decodes one level; false when the read failed.
bool ReadTexFuzzLevel(TexImage& texture, Stream& stream, int32_t level, Array<uint8_t>& bytes)
{
    TexImage::Header header;
    if (!texture.Read(header, stream, bytes, level))
        return false;
    FuzzCheck(bytes.count == texture.GetLevelSize(level));
    Bitmap bitmap;
    FuzzCheck(texture.DecodeLevel(level, bytes, bitmap));
    int32_t width = 0, height = 0;
    texture.GetLevelDimensions(level, width, height);
    FuzzCheck(bitmap.Width() == width && bitmap.Height() == height);
    return true;
}

void CheckTexRead(const uint8_t* file, int32_t size)
{
    MemoryStream sized = MemoryStream::FromBuffer(file, size);
    FuzzUnsizedStream unsized(file, size);
    TexImage fromSized, fromUnsized;
    TexImage::Header headerSized{}, headerUnsized{};
    Array<uint8_t> bytesSized, bytesUnsized;
    const bool readSized = fromSized.Read(headerSized, sized, bytesSized, -1);
    const bool readUnsized = fromUnsized.Read(headerUnsized, unsized, bytesUnsized, -1);
    FuzzCheck(readSized == readUnsized);
    if (!readSized) {
        FuzzCheck(fromSized.GetLevelSize(0) == -1);
        return;
    }
    FuzzCheck(std::memcmp(&headerSized, &headerUnsized, sizeof(headerSized)) == 0);
    FuzzCheck(TexImage::IsValidHeader(headerSized));
    for (int32_t level = 0; level < headerSized.levelCount; ++level) {
        const bool levelSized = ReadTexFuzzLevel(fromSized, sized, level, bytesSized);
        const bool levelUnsized = ReadTexFuzzLevel(fromUnsized, unsized, level, bytesUnsized);
        FuzzCheck(levelSized == levelUnsized);
        if (!levelSized)
            break;
        FuzzCheck(std::memcmp(bytesSized.items, bytesUnsized.items, size_t(bytesSized.count)) == 0);
    }
    ReadTexFuzzLevel(fromSized, sized, headerSized.levelCount - 1, bytesSized);
    FuzzCheck(!fromSized.Read(headerSized, sized, bytesSized, headerSized.levelCount));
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
    FuzzTrapOnLeak([=] { CheckTexRead(data, int32_t(size)); });
    return 0;
}
