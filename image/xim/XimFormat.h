#pragma once
// The XIM file format: the engine's own lossy image file (little-endian).
//
//   offset  size  field
//   0       4     magic "xim" 0x1A (0x1A6D6978)
//   4       2     version: 256 or 257
//   6       2     channels: 3 (Y, Cb, Cr) or 4 (Y, Cb, Cr, alpha)
//   8       4     flags: 1 payload stored, else zlib; 2 and 4 chroma
//                 (channels 1 and 2) subsampled horizontally and vertically
//   12      4     width (signed)
//   16      4     height (signed)
//   20      4     payload size (uncompressed)
//   24      8     reserved
//   32            payload, stored or as one zlib stream
//
// Payload, offsets relative to its start:
//   1. version 256: one 32-bit offset per channel, of its coefficient stream;
//      version 257: one 32-bit offset D, of the coefficient stream directory;
//   2. one table per channel: 64 quantisation steps (bytes), natural order;
//   3. block masks (bit k: coefficient k present), right after the tables,
//      blocks counted over all channels in order (channel 0's first), T in
//      all: version 256 one 64-bit word per block; version 257 eight planes
//      of T bytes, plane 0 holding the most significant byte of each mask;
//   4. coefficients: a signed byte each, -128 escaping a 16-bit value that
//      follows; the DC term (coefficient 0) as the difference to the
//      channel's previous block's, 16-bit wrap-around. Version 256: each
//      channel's coefficients block after block from its offset; version
//      257: 64 streams, one per coefficient index, stream 0 at D + 252 and
//      stream k at D + 252 + the directory's word k - 1 (63 words at D).
//
// Planes: a channel covers the image padded to multiples of 8 (P8) in 8x8
// blocks, raster order; a subsampled chroma plane is padded to 16 (P16) on
// that axis and its blocks cover 16 pixels there, one value every second.
#include <cstddef>
#include <cstdint>

namespace Xim {

inline constexpr uint32_t kMagic = 0x1A6D6978u;
inline constexpr uint16_t kVersionChannelOffsets = 256;
inline constexpr uint16_t kVersionCoefficientStreams = 257;

inline constexpr uint32_t kFileStored = 1;
inline constexpr uint32_t kFileChromaHalfWidth = 2;
inline constexpr uint32_t kFileChromaHalfHeight = 4;

inline constexpr int32_t kMaxChannels = 4;
inline constexpr int32_t kTableBytes = 64;
inline constexpr int32_t kMaskBytes = 8;
inline constexpr int32_t kStreamCount = 64;
inline constexpr int32_t kDirectoryBytes = 4 * (kStreamCount - 1);      // 252
inline constexpr int8_t kEscape = -128;

struct FileHeader {
    uint32_t magic;
    uint16_t version;
    uint16_t channelCount;
    uint32_t flags;
    int32_t width;
    int32_t height;
    uint32_t payloadSize;
    uint8_t reserved[8];
};

static_assert(sizeof(FileHeader) == 32);
static_assert(offsetof(FileHeader, flags) == 8 && offsetof(FileHeader, width) == 12 &&
              offsetof(FileHeader, payloadSize) == 20);

}  // namespace Xim
