// fuzz-libraries: image
// Arbitrary bytes read as a TEX file (TexImage::Read): the header, then every
// level, smallest first and then the largest again (a seek back), each
// decoded with TexImage::DecodeLevel; from a stream that knows its size and
// from one that does not (which cannot seek).
//
// Besides the sanitizers' checks it traps when the reader breaks what callers
// rely on: both streams agree on the header and on every level read in
// order; a level read gives exactly the level's size, the file's bytes at
// the level's place (after the header and every smaller level), and decodes
// to the level's dimensions and to the pixels a plain decoding of the blocks
// gives; a failed header leaves the object unread; nothing is left allocated.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/io/MemoryStream.h"
#include "fuzz/FuzzSupport.h"
#include "image/Image.h"
#include "image/bitmap/Bitmap.h"
#include "image/tex/TexImage.h"

namespace {

// The colour entries of a DXT colour block: bit replication of the 565
// endpoints, four colours when colour 0 is the greater or the block is the
// colour half of DXT3 or DXT5, else the half-way colour and transparent black.
void TexModelColours(const uint8_t* block, bool fourAlways, uint32_t (&entries)[4])
{
    const uint32_t c[2] = {uint32_t(block[0] | block[1] << 8), uint32_t(block[2] | block[3] << 8)};
    uint32_t rgb[2][3];
    for (int32_t e = 0; e < 2; ++e) {
        const uint32_t r = c[e] >> 11, g = (c[e] >> 5) & 63, b = c[e] & 31;
        rgb[e][0] = r << 3 | r >> 2;
        rgb[e][1] = g << 2 | g >> 4;
        rgb[e][2] = b << 3 | b >> 2;
    }
    const auto word = [](uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return a << 24 | r << 16 | g << 8 | b; };
    entries[0] = word(255, rgb[0][0], rgb[0][1], rgb[0][2]);
    entries[1] = word(255, rgb[1][0], rgb[1][1], rgb[1][2]);
    uint32_t mix[2][3];
    const bool four = fourAlways || c[0] > c[1];
    for (int32_t k = 0; k < 3; ++k) {
        mix[0][k] = four ? (2 * rgb[0][k] + rgb[1][k]) / 3 : (rgb[0][k] + rgb[1][k]) >> 1;
        mix[1][k] = (rgb[0][k] + 2 * rgb[1][k]) / 3;
    }
    entries[2] = word(255, mix[0][0], mix[0][1], mix[0][2]);
    entries[3] = four ? word(255, mix[1][0], mix[1][1], mix[1][2]) : 0u;
}

// Texel i's pixel word of one block.
uint32_t TexModelTexel(int32_t type, const uint8_t* block, int32_t i)
{
    const bool alphaHalf = type == TexImage::kTypeDxt3 || type == TexImage::kTypeDxt5;
    const uint8_t* colour = alphaHalf ? block + 8 : block;
    uint32_t entries[4];
    TexModelColours(colour, alphaHalf, entries);
    const uint32_t indices = uint32_t(colour[4] | colour[5] << 8 | colour[6] << 16) | uint32_t(colour[7]) << 24;
    const uint32_t pixel = entries[(indices >> (2 * i)) & 3];
    if (type == TexImage::kTypeDxt3)
        return (pixel & 0x00FFFFFFu) | ((block[i / 2] >> (4 * (i % 2))) & 15u) * 17u << 24;
    if (type != TexImage::kTypeDxt5)
        return pixel;
    uint64_t alphaIndices = 0;
    for (int32_t b = 0; b < 6; ++b)
        alphaIndices |= uint64_t(block[2 + b]) << (8 * b);
    const int32_t a0 = block[0], a1 = block[1], k = int32_t((alphaIndices >> (3 * i)) & 7);
    int32_t alpha = k == 0 ? a0 : k == 1 ? a1 : 0;
    if (k >= 2)
        alpha = a0 > a1 ? ((8 - k) * a0 + (k - 1) * a1) / 7 : k <= 5 ? ((6 - k) * a0 + (k - 1) * a1) / 5 : k == 6 ? 0 : 255;
    return (pixel & 0x00FFFFFFu) | uint32_t(alpha) << 24;
}

// The level's pixels decoded from its bytes as the format lays them out.
bool HoldsTexModel(const Bitmap& bitmap, int32_t type, const uint8_t* bytes)
{
    const int32_t width = bitmap.Width(), height = bitmap.Height();
    const int32_t blockBytes = type == TexImage::kTypeDxt1 || type == TexImage::kTypeDxt1a ? 8 : 16;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            uint32_t expected = 0;
            if (type == TexImage::kTypeRgba8) {
                std::memcpy(&expected, bytes + (size_t(y) * size_t(width) + size_t(x)) * 4, 4);
            } else {
                const size_t block = size_t(y / 4) * size_t((width + 3) / 4) + size_t(x / 4);
                expected = TexModelTexel(type, bytes + block * size_t(blockBytes), (y % 4) * 4 + x % 4);
            }
            if (bitmap.Row(y)[x] != expected)
                return false;
        }
    }
    return true;
}

// Reads and decodes one level; false when the read failed.
bool ReadTexFuzzLevel(TexImage& texture, Stream& stream, int32_t level, Array<uint8_t>& bytes, const uint8_t* file,
                      int32_t size)
{
    TexImage::Header header;
    if (!texture.Read(header, stream, bytes, level))
        return false;
    FuzzCheck(bytes.count == texture.GetLevelSize(level));
    int64_t offset = int64_t(sizeof(TexImage::Header));
    for (int32_t k = 0; k < level; ++k)
        offset += texture.GetLevelSize(k);
    FuzzCheck(offset + bytes.count <= size && std::memcmp(bytes.items, file + offset, size_t(bytes.count)) == 0);
    Bitmap bitmap;
    FuzzCheck(texture.DecodeLevel(level, bytes, bitmap));
    int32_t width = 0, height = 0;
    texture.GetLevelDimensions(level, width, height);
    FuzzCheck(bitmap.Width() == width && bitmap.Height() == height);
    FuzzCheck(HoldsTexModel(bitmap, header.type, bytes.items));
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
        const bool levelSized = ReadTexFuzzLevel(fromSized, sized, level, bytesSized, file, size);
        const bool levelUnsized = ReadTexFuzzLevel(fromUnsized, unsized, level, bytesUnsized, file, size);
        FuzzCheck(levelSized == levelUnsized);
        if (!levelSized)
            break;
        FuzzCheck(std::memcmp(bytesSized.items, bytesUnsized.items, size_t(bytesSized.count)) == 0);
    }
    ReadTexFuzzLevel(fromSized, sized, headerSized.levelCount - 1, bytesSized, file, size);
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
