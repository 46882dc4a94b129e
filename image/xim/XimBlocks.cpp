// XimRead's blocks: the coefficient streams, the masks, and each block
// through the inverse transform into its channel's byte of the pixels.
#include <cstring>

#include "image/bitmap/Bitmap.h"
#include "image/xim/XimRead.h"

namespace {

// Rebuilds one channel at a time from the payload's masks and coefficient streams. ResolveStreams
// must succeed first, since it checks the start positions that DecodeChannel reads from. For each
// block, ReadMask tells which coefficients are stored, ReadCoefficient fetches those, and the
// inverse transform's samples are clamped into one byte of each target pixel. In the layout with a
// stream directory, streamPositions_ carries on from one channel to the next, so channels must be
// decoded once each and in stored order.
uint8_t ClampXimSample(int16_t v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

// Stores a decoded block into byte `channel` of its pixels.
void StoreXimBlock(const int16_t (&samples)[XimDct::kBlockValues], int32_t x0, int32_t y0, int32_t stepX,
                   int32_t stepY, int32_t channel, Bitmap& bitmap)
{
    for (int32_t r = 0; r < 8; ++r) {
        // Steps of 2 leave gaps for subsampled channels: block column 3 starts at x = 48 and fills
        // columns 48, 50, ... 62. The bitmap must therefore be padded to whole blocks.
        uint8_t* bytes = reinterpret_cast<uint8_t*>(bitmap.Row(y0 + r * stepY) + x0) + channel;
        for (int32_t c = 0; c < 8; ++c)
            bytes[4 * c * stepX] = ClampXimSample(samples[8 * r + c]);
    }
}

}  // namespace

// Every stream must start inside the payload (at its end only if it is never read).
bool XimRead::ResolveStreams()
{
    const uint64_t size = uint64_t(PayloadSize());
    if (header_.version == Xim::kVersionChannelOffsets) {
        for (int32_t channel = 0; channel < header_.channelCount; ++channel)
            if (channelOffsets_[channel] > size)
                return false;
        return true;
    }
    const uint64_t base = uint64_t(directoryOffset_) + Xim::kDirectoryBytes;
    if (base > size)
        return false;
    streamPositions_[0] = uint32_t(base);
    // Stream 0 has no directory entry because it starts right after the directory; entry k - 1
    // gives stream k's distance from there. The sum is taken in 64 bits so that a huge entry
    // cannot wrap past the check.
    for (int32_t k = 1; k < Xim::kStreamCount; ++k) {
        uint32_t relative;
        std::memcpy(&relative, PayloadData() + directoryOffset_ + 4 * (k - 1), sizeof(relative));
        if (base + relative > size)
            return false;
        streamPositions_[k] = uint32_t(base + relative);
    }
    return true;
}

uint64_t XimRead::ReadMask(int64_t block) const
{
    const uint8_t* masks = PayloadData() + maskStart_;
    uint64_t mask = 0;
    if (header_.version == Xim::kVersionChannelOffsets) {
        std::memcpy(&mask, masks + Xim::kMaskBytes * block, sizeof(mask));
        return mask;
    }
    // Byte planes: one byte for every block, then the next plane. Plane 0 ends up in the highest
    // byte and the last plane in the lowest, which covers coefficients 0 to 7.
    for (int32_t plane = 0; plane < Xim::kMaskBytes; ++plane)
        mask = mask << 8 | masks[plane * totalBlocks_ + block];
    return mask;
}

// A signed byte, or after the escape byte a little-endian 16-bit value.
bool XimRead::ReadCoefficient(uint32_t& position, int16_t& value) const
{
    const uint32_t size = uint32_t(PayloadSize());
    if (position >= size)
        return false;
    const int8_t small = int8_t(PayloadData()[position++]);
    if (small != Xim::kEscape) {
        value = small;
        return true;
    }
    // The position is at most size here, so the subtraction cannot wrap.
    if (size - position < 2)
        return false;
    const uint8_t* bytes = PayloadData() + position;
    value = int16_t(uint16_t(bytes[0] | bytes[1] << 8));
    position += 2;
    return true;
}

bool XimRead::DecodeChannel(int32_t channel, Bitmap& bitmap)
{
    const Plane& plane = planes_[channel];
    const bool perChannel = header_.version == Xim::kVersionChannelOffsets;
    uint32_t channelPosition = channelOffsets_[channel];
    uint16_t previousDc = 0;
    int16_t coefficients[XimDct::kBlockValues];
    int16_t samples[XimDct::kBlockValues];
    int64_t block = plane.firstBlock;
    for (int32_t by = 0; by < plane.blocksDown; ++by) {
        for (int32_t bx = 0; bx < plane.blocksAcross; ++bx, ++block) {
            uint64_t mask = ReadMask(block);
            std::memset(coefficients, 0, sizeof(coefficients));
            // Clears the lowest set bit each round, so mask 0b1010 reads coefficient 1, then 3.
            // The loop test also keeps zero from __builtin_ctzll, which is undefined for it.
            for (; mask != 0; mask &= mask - 1) {
                const int32_t k = __builtin_ctzll(mask);
                // The chosen position is passed by reference and advances: a local one for the
                // channel, or the member shared by all channels.
                if (!ReadCoefficient(perChannel ? channelPosition : streamPositions_[k], coefficients[k]))
                    return false;
            }
            // DC differences wrap around in 16 bits.
            previousDc = uint16_t(previousDc + uint16_t(coefficients[0]));
            // A block without bit 0 has difference 0 and repeats the previous DC. A sum of 32767 +
            // 1 becomes -32768.
            coefficients[0] = int16_t(previousDc);
            XimDct::Inverse(coefficients, samples, tables_[channel]);
            StoreXimBlock(samples, 8 * plane.stepX * bx, 8 * plane.stepY * by, plane.stepX, plane.stepY, channel,
                          bitmap);
        }
    }
    return true;
}
