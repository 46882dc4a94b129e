#pragma once
// TexImage: the engine's GPU-ready texture file. A 16-byte header {width,
// height, type, level count} (32-bit signed, little-endian), then the whole
// mip chain back to back, smallest level first: level k of N is the picture
// reduced by the shift N - 1 - k, max(1, side >> shift) on each axis, so
// level N - 1 is the full size. Levels hold 32-bit pixel words 0xAARRGGBB
// row by row (type 1) or DXT blocks in raster order (image/dxt/DxtCodec.h),
// whose texels beyond the level's edges are padding.
//
// Reading: one object per file. The first Read takes the header, which is
// held to the image limits (sides 1..16384, at most 2^26 pixels, 1..
// floor(log2(max side)) + 1 levels, types 1..5) before anything is sized by
// it; a refused header fails with the object unchanged. Later reads request
// levels in any order; ascending requests read straight on, others seek. A
// level longer than a stream of known size fails before its array is sized;
// on a stream that cannot tell its size the array grows as bytes arrive. A
// failed level read keeps the header and forgets the position, so the next
// read seeks.
//
// Writing chooses the type from the source's alpha, builds the mip chain on
// request (each level Bitmap::DownsampleInto of the one before, linear or in
// gamma 2.2; premultiplied on request, all but the full size), encodes the
// levels (block rows in parallel on the job system on request, the same bytes
// either way) and writes a TEX file, or a DDS file of the same blocks with
// the levels largest first.
//
// Errors: false; nothing logs.
#include <cstddef>
#include <cstdint>

#include "core/containers/Array.h"

class Bitmap;
class Stream;

class TexImage {
public:
    enum Type : int32_t {
        kTypeUnread = 0,                                  // no header read yet
        kTypeRgba8 = 1,
        kTypeDxt1 = 2,
        kTypeDxt1a = 3,                                   // read and encoded as DXT1; never chosen by the writer
        kTypeDxt3 = 4,
        kTypeDxt5 = 5,
    };

    // Write flags.
    static constexpr uint32_t kWrapEdges = 0x1;           // edge blocks pad with the opposite edge (tiling)
    static constexpr uint32_t kMipChain = 0x2;            // every level; else the full size alone
    static constexpr uint32_t kExhaustiveSearch = 0x4;    // every colour endpoint pair (very slow)
    static constexpr uint32_t kParallel = 0x8;            // block rows on the job system
    static constexpr uint32_t kDds = 0x10;                // a DDS file instead (compressed types only)
    static constexpr uint32_t kLumaWeighted = 0x20;       // luma-weighted colour error
    static constexpr uint32_t kGammaMips = 0x40;          // mips average in gamma 2.2
    static constexpr uint32_t kPremultiplyMips = 0x80;    // colour times alpha on every level but the largest
    static constexpr uint32_t kMeasureOnly = 0x100;       // error sums only, nothing written

    // The file header, as stored.
    struct Header {
        int32_t width;
        int32_t height;
        int32_t type;
        int32_t levelCount;
    };

    // Reading.
    // Level < 0 stops after the header; else the level's bytes into bytes.
    bool Read(Header& header, Stream& stream, Array<uint8_t>& bytes, int32_t level);
    int32_t GetLevelSize(int32_t level) const;            // -1 for an unread header, unknown type or level
    int32_t GetLargestLevelSize() const;
    void GetLevelDimensions(int32_t level, int32_t& width, int32_t& height) const;
    bool DecodeLevel(int32_t level, const Array<uint8_t>& bytes, Bitmap& bitmap) const;
    bool ReadLargest(Stream& stream, Bitmap& bitmap);    // the Bitmap::LoadFile entry for ".tex"

    // Header checks and level geometry, in 64 bits.
    static bool IsValidHeader(const Header& header);
    static int32_t MaxLevelCount(int32_t width, int32_t height);  // floor(log2(max side)) + 1
    static int64_t LevelBytes(int32_t type, int32_t width, int32_t height);  // -1 for an unknown type

    // Writing. formatRequest 1 asks for DXT (the type chosen by the alpha
    // content), anything else stores 32-bit pixels; outType gets the type (0
    // until it is chosen). Resets the object.
    bool Write(int32_t formatRequest, Stream& output, const Bitmap& source, uint32_t flags,
               int32_t* outType = nullptr);
    // One level in the given type; errorSum gets the encoders' error sum.
    bool EncodeLevel(int32_t type, Stream& output, const Bitmap& level, uint32_t flags, uint64_t& errorSum);

private:
    int32_t ChooseType(int32_t formatRequest, const Bitmap& source, uint32_t flags);
    // levels: the full size first, then each reduction.
    bool WriteTexFile(Stream& output, const Array<const Bitmap*>& levels, int32_t type, uint32_t flags);
    bool WriteDdsFile(Stream& output, const Array<const Bitmap*>& levels, int32_t type, uint32_t flags);
    int64_t LevelOffset(int32_t level) const;             // from the file's start
    bool ReadLevelBytes(Stream& stream, Array<uint8_t>& bytes, int32_t size);

    Header header_ = {};
    int64_t position_ = -1;                               // just past the last byte read; -1 unknown
};
