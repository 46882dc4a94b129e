// Reading TEX files: the header, single levels and their decoding.
#include <algorithm>
#include <cstring>

#include "core/io/Stream.h"
#include "core/system/Profiler.h"
#include "image/ImageLimits.h"
#include "image/bitmap/Bitmap.h"
#include "image/dxt/DxtCodec.h"
#include "image/tex/TexImage.h"

namespace {

// Pieces in which a level grows on a stream that cannot tell its size.
constexpr int32_t kTexReadPiece = 1 << 16;

// Packs a texel as 0xAARRGGBB, the order Bitmap rows hold: a 255, r 16, g 32, b 48 give
// 0xFF102030.
uint32_t TexelWord(const Dxt::Texel& texel)
{
    return uint32_t(texel.a) << 24 | uint32_t(texel.r) << 16 | uint32_t(texel.g) << 8 | texel.b;
}

void DecodeTexBlock(int32_t type, const uint8_t* bytes, Dxt::Texel* texels)
{
    // Each branch copies the bytes into a local block first, so the level's byte array needs no
    // particular alignment. Both DXT1 types end in the last branch.
    if (type == TexImage::kTypeDxt3) {
        Dxt3Block block;
        std::memcpy(&block, bytes, sizeof(block));
        block.Decode(texels);
    } else if (type == TexImage::kTypeDxt5) {
        Dxt5Block block;
        std::memcpy(&block, bytes, sizeof(block));
        block.Decode(texels);
    } else {
        DxtColorBlock block;
        std::memcpy(&block, bytes, sizeof(block));
        block.Decode(texels);
    }
}

// Walks the blocks in raster order into a bitmap already sized to the level. It checks no bounds,
// so bytes must hold the level's full LevelBytes.
void DecodeTexBlocks(int32_t type, const uint8_t* bytes, Bitmap& bitmap)
{
    const int32_t blockBytes = type == TexImage::kTypeDxt1 || type == TexImage::kTypeDxt1a ? 8 : 16;
    const int32_t width = bitmap.Width(), height = bitmap.Height();
    for (int32_t by = 0; by < height; by += 4) {
        // The source advances a whole block even where the picture ends inside it: a width of 5
        // takes two blocks per row, and the second gives one column.
        for (int32_t bx = 0; bx < width; bx += 4, bytes += blockBytes) {
            Dxt::Texel texels[Dxt::kBlockTexels];
            DecodeTexBlock(type, bytes, texels);
            // Texels beyond the level's edges are padding.
            for (int32_t ty = 0; ty < std::min(4, height - by); ++ty)
                for (int32_t tx = 0; tx < std::min(4, width - bx); ++tx)
                    bitmap.Row(by + ty)[bx + tx] = TexelWord(texels[ty * 4 + tx]);
        }
    }
}

}  // namespace

int32_t TexImage::MaxLevelCount(int32_t width, int32_t height)
{
    // Counts the halvings down to 1: sides 20 and 4 go 20, 10, 5, 2, 1, so 5 levels.
    int32_t count = 1;
    for (int32_t side = std::max(width, height); side > 1; side >>= 1)
        ++count;
    return count;
}

bool TexImage::IsValidHeader(const Header& header)
{
    // The bound on the level count also keeps every shift in GetLevelDimensions small and
    // non-negative.
    return header.type >= kTypeRgba8 && header.type <= kTypeDxt5 && header.width >= 1 && header.height >= 1 &&
           Image::IsAcceptedImageSize(header.width, header.height) && header.levelCount >= 1 &&
           header.levelCount <= MaxLevelCount(header.width, header.height);
}

int64_t TexImage::LevelBytes(int32_t type, int32_t width, int32_t height)
{
    // Partial blocks count as whole ones: 5x3 is 2x1 blocks, 16 bytes as DXT1 and 32 as DXT5.
    const int64_t blocks = int64_t((width + 3) / 4) * ((height + 3) / 4);
    switch (type) {
    case kTypeRgba8:
        return int64_t(width) * height * 4;
    case kTypeDxt1:
    case kTypeDxt1a:
        return blocks * 8;
    case kTypeDxt3:
    case kTypeDxt5:
        return blocks * 16;
    default:
        return -1;
    }
}

void TexImage::GetLevelDimensions(int32_t level, int32_t& width, int32_t& height) const
{
    // The level must lie in 0..levelCount - 1, or the shift turns negative; callers check first.
    // For 20x4 with 5 levels, level 1 shifts by 3: 20 gives 2, and 4 gives 0, raised to 1.
    const int32_t shift = header_.levelCount - 1 - level;
    width = std::max(1, header_.width >> shift);
    height = std::max(1, header_.height >> shift);
}

int32_t TexImage::GetLevelSize(int32_t level) const
{
    if (header_.type == kTypeUnread || level < 0 || level >= header_.levelCount)
        return -1;
    int32_t width = 0, height = 0;
    GetLevelDimensions(level, width, height);
    // A held header is valid, so a level's bytes fit 32 bits.
    return int32_t(LevelBytes(header_.type, width, height));
}

int32_t TexImage::GetLargestLevelSize() const
{
    return GetLevelSize(header_.levelCount - 1);
}

int64_t TexImage::LevelOffset(int32_t level) const
{
    // Sums the sizes of all smaller levels: a 4x4 DXT1 file with 3 levels has 8 bytes in each, at
    // offsets 16, 24 and 32.
    int64_t offset = int64_t(sizeof(Header));
    for (int32_t k = 0; k < level; ++k)
        offset += GetLevelSize(k);
    return offset;
}

// Sized up front when the stream vouches for the bytes, else grown as they
// arrive, so a header's claim never costs more than the stream holds.
bool TexImage::ReadLevelBytes(Stream& stream, Array<uint8_t>& bytes, int32_t size)
{
    // A negative count means the stream cannot tell its size, which leads to the piecewise loop
    // below.
    const int64_t left = stream.BytesLeft();
    if (left >= 0) {
        if (left < size || !bytes.SetCount(size))
            return false;
        return stream.ReadExact(bytes.items, size);
    }
    while (bytes.count < size) {
        const int32_t piece = std::min(kTexReadPiece, size - bytes.count);
        const int32_t start = bytes.count;
        // Capacity grows by at least half, so repeated copying stays cheap, and is capped at size.
        // A level of 200000 bytes arrives as three pieces of 65536 and one of 3392.
        const int64_t grown = std::max<int64_t>(start + piece, int64_t(bytes.SlotCount()) * 3 / 2);
        if (!bytes.Reserve(int32_t(std::min<int64_t>(grown, size))) || !bytes.SetCount(start + piece) ||
            !stream.ReadExact(bytes.items + start, piece))
            return false;
    }
    return true;
}

bool TexImage::Read(Header& header, Stream& stream, Array<uint8_t>& bytes, int32_t level)
{
    static_assert(offsetof(Header, width) == 0 && offsetof(Header, height) == 4 && offsetof(Header, type) == 8 &&
                  offsetof(Header, levelCount) == 12 && sizeof(Header) == 16);
    static_assert(offsetof(TexImage, header_) == 0 && offsetof(TexImage, position_) == 16);
    ProfileScope scope("TexImage::Read");
    bytes.Clear();
    if (header_.type == kTypeUnread) {
        // Read into a local so that header_ changes only once the header has passed the checks.
        Header read;
        if (!stream.ReadExact(&read, int32_t(sizeof(read))) || !IsValidHeader(read))
            return false;
        header_ = read;
        position_ = int64_t(sizeof(Header));
    }
    header = header_;
    if (level < 0)
        return true;
    if (level >= header_.levelCount)
        return false;
    const int64_t offset = LevelOffset(level);
    const int32_t size = GetLevelSize(level);
    // position_ counts from the start of the stream, as the seek does, so the header must sit at
    // offset 0.
    if (offset != position_) {
        if (!stream.Seek(offset, Stream::FromStart)) {
            position_ = -1;
            return false;
        }
        position_ = offset;
    }
    if (!ReadLevelBytes(stream, bytes, size)) {
        // Drops a partly read level. Offsets start at 16, so a position of -1 matches none and
        // forces the next read to seek.
        bytes.Clear();
        position_ = -1;
        return false;
    }
    position_ = offset + size;
    return true;
}

bool TexImage::DecodeLevel(int32_t level, const Array<uint8_t>& bytes, Bitmap& bitmap) const
{
    const int32_t size = GetLevelSize(level);
    // The copying and decoding below trust the array's length, so only the exact size passes; an
    // unread header gives -1 and is refused too.
    if (size < 0 || bytes.count != size)
        return false;
    int32_t width = 0, height = 0;
    GetLevelDimensions(level, width, height);
    if (!bitmap.SetSizeDiscard(width, height))
        return false;
    if (header_.type == kTypeRgba8) {
        for (int32_t y = 0; y < height; ++y)
            std::memcpy(bitmap.Row(y), bytes.items + size_t(y) * size_t(width) * 4, size_t(width) * 4);
        return true;
    }
    DecodeTexBlocks(header_.type, bytes.items, bitmap);
    return true;
}

bool TexImage::ReadLargest(Stream& stream, Bitmap& bitmap)
{
    Header header;
    Array<uint8_t> bytes;
    // The first call only obtains the level count; the second finds the header held and goes
    // straight to the last level, seeking past any smaller ones.
    if (!Read(header, stream, bytes, -1) || !Read(header, stream, bytes, header.levelCount - 1))
        return false;
    return DecodeLevel(header.levelCount - 1, bytes, bitmap);
}
