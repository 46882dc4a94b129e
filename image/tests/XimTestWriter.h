#pragma once
// A small XIM writer for the tests (the engine has none), after the layout
// of image/xim/XimFormat.h: coefficient blocks in, file bytes out. Pictures
// become blocks through XimDct::EncodeBlock16; tests that need exact
// coefficients give the blocks themselves.
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "image/xim/XimDct.h"
#include "image/xim/XimFormat.h"

namespace XimTest {

using Bytes = std::vector<uint8_t>;
using Block = std::array<int16_t, 64>;                    // coefficient order, DC absolute

struct XimPicture {
    int32_t width = 1;
    int32_t height = 1;
    uint16_t version = Xim::kVersionChannelOffsets;
    uint16_t channels = 3;
    uint32_t flags = Xim::kFileStored;
    uint8_t tables[4][64] = {};
    std::vector<Block> blocks[4];                         // per channel, raster order over its plane
};

struct XimPlaneSize {
    int32_t across = 0;
    int32_t down = 0;
    int32_t stepX = 1;
    int32_t stepY = 1;
};

inline XimPlaneSize XimPlaneOf(int32_t width, int32_t height, uint32_t flags, int32_t channel)
{
    const bool chroma = channel == 1 || channel == 2;
    XimPlaneSize plane;
    plane.stepX = chroma && (flags & Xim::kFileChromaHalfWidth) ? 2 : 1;
    plane.stepY = chroma && (flags & Xim::kFileChromaHalfHeight) ? 2 : 1;
    plane.across = (width + 8 * plane.stepX - 1) / (8 * plane.stepX);
    plane.down = (height + 8 * plane.stepY - 1) / (8 * plane.stepY);
    return plane;
}

inline void AppendLittle32(Bytes& out, uint32_t value)
{
    for (int32_t i = 0; i < 4; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

inline void PutLittle32(Bytes& out, size_t at, uint32_t value)
{
    for (int32_t i = 0; i < 4; ++i)
        out[at + size_t(i)] = uint8_t(value >> (8 * i));
}

// One coefficient: a signed byte, or the escape and 16 bits little-endian.
inline void AppendXimCoefficient(Bytes& out, int16_t value)
{
    if (value > -128 && value < 128) {
        out.push_back(uint8_t(int8_t(value)));
        return;
    }
    out.push_back(0x80);
    out.push_back(uint8_t(uint16_t(value)));
    out.push_back(uint8_t(uint16_t(value) >> 8));
}

// Masks and coded values of every block: DC as the difference to the
// channel's previous DC (16-bit wrap), a bit per non-zero value.
struct XimCodedBlock {
    uint64_t mask = 0;
    Block values = {};
};

inline std::vector<XimCodedBlock> CodeXimBlocks(const XimPicture& picture)
{
    std::vector<XimCodedBlock> coded;
    for (int32_t channel = 0; channel < picture.channels; ++channel) {
        uint16_t previousDc = 0;
        for (const Block& block : picture.blocks[channel]) {
            XimCodedBlock out;
            out.values = block;
            out.values[0] = int16_t(uint16_t(uint16_t(block[0]) - previousDc));
            previousDc = uint16_t(block[0]);
            for (int32_t k = 0; k < 64; ++k)
                if (out.values[size_t(k)] != 0)
                    out.mask |= uint64_t(1) << k;
            coded.push_back(out);
        }
    }
    return coded;
}

// The payload. Version 257 puts the directory after a gap and the streams
// 1 to 63 in reverse order with gaps, so nothing relies on their order.
inline Bytes XimPayload(const XimPicture& picture)
{
    const std::vector<XimCodedBlock> coded = CodeXimBlocks(picture);
    const bool perChannel = picture.version == Xim::kVersionChannelOffsets;
    Bytes out;
    for (int32_t i = 0; i < (perChannel ? picture.channels : 1); ++i)
        AppendLittle32(out, 0);
    for (int32_t channel = 0; channel < picture.channels; ++channel)
        out.insert(out.end(), picture.tables[channel], picture.tables[channel] + 64);
    if (perChannel) {
        for (const XimCodedBlock& block : coded)
            for (int32_t i = 0; i < 8; ++i)
                out.push_back(uint8_t(block.mask >> (8 * i)));
        size_t block = 0;
        for (int32_t channel = 0; channel < picture.channels; ++channel) {
            PutLittle32(out, size_t(4 * channel), uint32_t(out.size()));
            for (size_t n = 0; n < picture.blocks[channel].size(); ++n, ++block)
                for (int32_t k = 0; k < 64; ++k)
                    if (coded[block].mask >> k & 1)
                        AppendXimCoefficient(out, coded[block].values[size_t(k)]);
        }
        return out;
    }
    for (int32_t plane = 0; plane < 8; ++plane)
        for (const XimCodedBlock& block : coded)
            out.push_back(uint8_t(block.mask >> (8 * (7 - plane))));
    out.insert(out.end(), {0xEE, 0xEE});                  // a gap nobody reads
    const uint32_t directory = uint32_t(out.size());
    PutLittle32(out, 0, directory);
    const uint32_t base = directory + Xim::kDirectoryBytes;
    out.resize(base);
    for (int32_t k = 0; k < 64; ++k) {
        // Stream 0 at the base, the others after it in reverse order, gaps between.
        const int32_t stream = k == 0 ? 0 : 64 - k;
        if (stream != 0) {
            out.insert(out.end(), {0xEE, 0xEE, 0xEE});
            PutLittle32(out, directory + 4 * uint32_t(stream - 1), uint32_t(out.size()) - base);
        }
        for (const XimCodedBlock& block : coded)
            if (block.mask >> stream & 1)
                AppendXimCoefficient(out, block.values[size_t(stream)]);
    }
    return out;
}

// The file around a payload (compressed unless the picture's flags say
// stored), stating payloadSize.
inline Bytes XimFileAround(const XimPicture& picture, Bytes payload, uint32_t payloadSize)
{
    Bytes file;
    AppendLittle32(file, Xim::kMagic);
    file.push_back(uint8_t(picture.version));
    file.push_back(uint8_t(picture.version >> 8));
    file.push_back(uint8_t(picture.channels));
    file.push_back(0);
    AppendLittle32(file, picture.flags);
    AppendLittle32(file, uint32_t(picture.width));
    AppendLittle32(file, uint32_t(picture.height));
    AppendLittle32(file, payloadSize);
    file.resize(32, 0);
    if (!(picture.flags & Xim::kFileStored)) {
        uLongf size = compressBound(uLong(payload.size()));
        Bytes compressed(size);
        compress2(compressed.data(), &size, payload.data(), uLong(payload.size()), 9);
        compressed.resize(size);
        payload.swap(compressed);
    }
    file.insert(file.end(), payload.begin(), payload.end());
    return file;
}

inline Bytes WriteXim(const XimPicture& picture)
{
    const Bytes payload = XimPayload(picture);
    return XimFileAround(picture, payload, uint32_t(payload.size()));
}

// Planes of samples (0..255) per channel, each padded to its channel's
// plane, encoded block by block with the channel's table.
inline void EncodeXimPlanes(XimPicture& picture, const std::vector<std::vector<uint8_t>>& planes,
                            const std::vector<const uint8_t*>& tables)
{
    for (int32_t channel = 0; channel < picture.channels; ++channel) {
        const uint8_t* table = tables[size_t(channel) % tables.size()];
        float steps[64];
        for (int32_t i = 0; i < 64; ++i)
            steps[i] = float(table[i]);
        std::memcpy(picture.tables[channel], table, 64);
        const XimPlaneSize plane = XimPlaneOf(picture.width, picture.height, picture.flags, channel);
        picture.blocks[channel].clear();
        for (int32_t by = 0; by < plane.down; ++by) {
            for (int32_t bx = 0; bx < plane.across; ++bx) {
                int16_t samples[64];
                for (int32_t r = 0; r < 8; ++r) {
                    for (int32_t c = 0; c < 8; ++c) {
                        const int32_t x = std::min((8 * bx + c) * plane.stepX, picture.width - 1);
                        const int32_t y = std::min((8 * by + r) * plane.stepY, picture.height - 1);
                        samples[8 * r + c] = planes[size_t(channel)][size_t(y) * size_t(picture.width) + size_t(x)];
                    }
                }
                int16_t coefficients[64];
                XimDct::EncodeBlock16(samples, 1.0f, steps, false, coefficients);
                Block block;
                std::copy(coefficients, coefficients + 64, block.begin());
                picture.blocks[channel].push_back(block);
            }
        }
    }
}

inline void EncodeXimPlanes(XimPicture& picture, const std::vector<std::vector<uint8_t>>& planes,
                            const uint8_t (&table)[64])
{
    EncodeXimPlanes(picture, planes, std::vector<const uint8_t*>{table});
}

}  // namespace XimTest
