#pragma once
// XimRead: decodes an XIM file (image/xim/XimFormat.h) into a Bitmap.
//
// Stages of Read, in order: the 32-byte header; the payload, copied as it
// arrives when stored, else inflated with the header's payload size as the
// output limit (the payload is then the bytes inflated); offsets and
// quantisation tables (prescaled for XimDct); the plane geometry; every
// block of every channel through XimDct::Inverse into byte c of the pixels
// of a P16 x P16 working bitmap (byte 0 the least significant); the
// subsampled chroma filled in between its samples; the shrink to the image
// size; and the conversion from Y, Cb, Cr (bytes 0, 1, 2) to RGB with the
// JFIF integer arithmetic of Image::ColorTables, which needs Image::Init.
// Alpha is 255 with 3 channels, the decoded channel 3 with 4.
//
// Outside bytes are held to limits before anything is allocated for them:
// the sides to the image limits (image/ImageLimits.h), the mask area to the
// payload, and every offset, directory word, mask and coefficient read to
// the payload's end. Padding pixels of the working bitmap start as 0
// (0xFFFFFFFF with raw planes and 3 channels), so no stale memory shows.
//
// Errors: false for a short read, a bad header, a failed inflate or a read
// outside the payload; the bitmap is then left as it was at that point
// (possibly resized). Nothing logs. One reader serves one read at a time;
// it keeps nothing between reads.
#include <cstdint>

#include "core/io/MemoryStream.h"
#include "image/xim/XimDct.h"
#include "image/xim/XimFormat.h"

class Bitmap;
class Stream;

class XimRead {
public:
    // Reader flags.
    static constexpr uint32_t kRawPlanes = 1;             // no colour conversion: Y, Cb, Cr, alpha in bytes 0..3
    static constexpr uint32_t kPayloadOnly = 2;           // stop after loading the payload; the bitmap is untouched
    static constexpr uint32_t kCompact = 4;               // exact size; else only the logical size shrinks

    bool Read(Stream& stream, Bitmap& bitmap, uint32_t flags);

private:
    // One channel's plane: blocks in raster order, each covering 8 values
    // every step pixels on each axis.
    struct Plane {
        int32_t blocksAcross = 0;
        int32_t blocksDown = 0;
        int32_t stepX = 1;
        int32_t stepY = 1;
        int64_t firstBlock = 0;                           // index among all channels' blocks
    };

    const uint8_t* PayloadData() const { return payload_.GetData(); }
    int64_t PayloadSize() const { return payload_.GetSize(); }

    // Header and payload (XimRead.cpp).
    bool ReadFileHeader(Stream& stream);
    bool LoadPayload(Stream& stream);
    bool ReadTables();
    bool LayOutPlanes();
    bool PrepareBitmap(Bitmap& bitmap, uint32_t flags) const;
    bool ShrinkBitmap(Bitmap& bitmap, uint32_t flags) const;

    // Blocks (XimBlocks.cpp).
    bool ResolveStreams();
    bool DecodeChannel(int32_t channel, Bitmap& bitmap);
    uint64_t ReadMask(int64_t block) const;               // the mask area lies inside the payload
    bool ReadCoefficient(uint32_t& position, int16_t& value) const;

    // Colour (XimColor.cpp).
    void FillChromaColumns(Bitmap& bitmap) const;
    void FillChromaRows(Bitmap& bitmap) const;
    void ConvertToRgb(Bitmap& bitmap) const;

    Xim::FileHeader header_ = {};
    int32_t paddedWidth16_ = 0;
    int32_t paddedHeight16_ = 0;
    MemoryStream payload_;
    uint32_t channelOffsets_[Xim::kMaxChannels] = {};     // version 256
    uint32_t directoryOffset_ = 0;                        // version 257
    uint32_t streamPositions_[Xim::kStreamCount] = {};    // version 257: where each stream reads next
    float tables_[Xim::kMaxChannels][XimDct::kBlockValues] = {};
    int64_t maskStart_ = 0;
    Plane planes_[Xim::kMaxChannels];
    int64_t totalBlocks_ = 0;
};
