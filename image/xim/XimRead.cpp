// XimRead's stages: the header, the payload, the tables, the plane geometry
// and the working bitmap. Blocks are in XimBlocks.cpp, colour in
// XimColor.cpp.
#include "image/xim/XimRead.h"

#include <cstring>

#include "core/compression/Inflate.h"
#include "core/io/MemoryStream.h"
#include "core/io/Stream.h"
#include "core/system/Profiler.h"
#include "image/ImageLimits.h"
#include "image/bitmap/Bitmap.h"

namespace {

// Integer division drops the remainder, so 17 to a multiple of 8 gives 24 / 8 * 8 = 24, while 16
// gives 23 / 8 * 8 = 16. The value must be positive and far enough below INT32_MAX for the sum to
// fit.
int32_t RoundUpXim(int32_t value, int32_t multiple) { return (value + multiple - 1) / multiple * multiple; }

// Luma and alpha keep full resolution whatever the subsampling flags say.
bool IsChromaChannel(int32_t channel) { return channel == 1 || channel == 2; }

}  // namespace

bool XimRead::Read(Stream& stream, Bitmap& bitmap, uint32_t flags)
{
    ProfileScope scope("XimRead::Read");
    if (!ReadFileHeader(stream) || !LoadPayload(stream))
        return false;
    // The sides, tables and masks are still unchecked at this point; only the header's fixed
    // fields and the payload have been.
    if (flags & kPayloadOnly)
        return true;
    // An empty or negative size is no error: the result is an empty bitmap, and the padding
    // arithmetic further down sees only positive sides.
    if (header_.width < 1 || header_.height < 1)
        return bitmap.Resize(0, 0);
    // The order matters: ReadTables sets maskStart_, which LayOutPlanes measures the masks from,
    // and LayOutPlanes sets the padded sides PrepareBitmap allocates.
    if (!Image::IsAcceptedImageSize(header_.width, header_.height) || !ReadTables() || !LayOutPlanes() ||
        !ResolveStreams() || !PrepareBitmap(bitmap, flags))
        return false;
    for (int32_t channel = 0; channel < header_.channelCount; ++channel)
        if (!DecodeChannel(channel, bitmap))
            return false;
    // Horizontal first: the vertical pass averages rows the horizontal one completed.
    if (header_.flags & Xim::kFileChromaHalfWidth)
        FillChromaColumns(bitmap);
    if (header_.flags & Xim::kFileChromaHalfHeight)
        FillChromaRows(bitmap);
    if (!ShrinkBitmap(bitmap, flags))
        return false;
    if (!(flags & kRawPlanes))
        ConvertToRgb(bitmap);
    return true;
}

bool XimRead::ReadFileHeader(Stream& stream)
{
    // Dropped before the header is read, so a failed header leaves no payload of an earlier read
    // behind.
    payload_.ReleaseStorage();
    if (!stream.ReadExact(&header_, sizeof(header_)))
        return false;
    const bool knownVersion =
        header_.version == Xim::kVersionChannelOffsets || header_.version == Xim::kVersionCoefficientStreams;
    return header_.magic == Xim::kMagic && knownVersion && (header_.channelCount == 3 || header_.channelCount == 4);
}

// The payload as its bytes arrive: a stored one must be whole; a compressed
// one is what the zlib stream gives, which may not exceed the stated size.
bool XimRead::LoadPayload(Stream& stream)
{
    const int64_t size = header_.payloadSize;
    // Keeps the narrowing to int32_t in the Reserve call lossless.
    if (size > INT32_MAX)
        return false;
    if (!(header_.flags & Xim::kFileStored)) {
        Inflate inflater(&stream, &payload_);
        inflater.SetFormat(Inflate::FormatZlib);
        return inflater.Process(size);
    }
    const int64_t left = stream.BytesLeft();
    // The size is compared with what the stream holds before reserving, so a short file cannot
    // claim a huge buffer. A negative count skips both steps and leaves the outcome to CopyFrom.
    if (left >= 0 && (size > left || !payload_.Reserve(int32_t(size))))
        return false;
    return payload_.CopyFrom(stream, size);
}

// The offsets, then one table per channel, each prescaled for the inverse
// transform; the masks follow.
bool XimRead::ReadTables()
{
    const bool perChannel = header_.version == Xim::kVersionChannelOffsets;
    // Version 256 with 3 channels gives 12 + 192, so the masks start at 204; version 257 with 4
    // channels gives 4 + 256 = 260.
    const int64_t offsetBytes = perChannel ? 4 * header_.channelCount : 4;
    const int64_t tableBytes = int64_t(Xim::kTableBytes) * header_.channelCount;
    if (offsetBytes + tableBytes > PayloadSize())
        return false;
    // At most 16 bytes, the size of channelOffsets_, because ReadFileHeader admits only 3 or 4
    // channels.
    if (perChannel)
        std::memcpy(channelOffsets_, PayloadData(), size_t(offsetBytes));
    else
        std::memcpy(&directoryOffset_, PayloadData(), sizeof(directoryOffset_));
    const uint8_t* steps = PayloadData() + offsetBytes;
    for (int32_t channel = 0; channel < header_.channelCount; ++channel) {
        for (int32_t i = 0; i < XimDct::kBlockValues; ++i)
            tables_[channel][i] = float(steps[Xim::kTableBytes * channel + i]);
        // Scales in place, so it must run once per load; the loop above rewrites every step from
        // the payload first.
        XimDct::PrescaleTable(tables_[channel]);
    }
    maskStart_ = offsetBytes + tableBytes;
    return true;
}

// Every channel's blocks; the masks, 8 bytes per block, must fit the payload.
bool XimRead::LayOutPlanes()
{
    const int32_t width8 = RoundUpXim(header_.width, 8);
    const int32_t height8 = RoundUpXim(header_.height, 8);
    paddedWidth16_ = RoundUpXim(header_.width, 16);
    paddedHeight16_ = RoundUpXim(header_.height, 16);
    totalBlocks_ = 0;
    for (int32_t channel = 0; channel < header_.channelCount; ++channel) {
        Plane& plane = planes_[channel];
        const bool halfWidth = IsChromaChannel(channel) && (header_.flags & Xim::kFileChromaHalfWidth);
        const bool halfHeight = IsChromaChannel(channel) && (header_.flags & Xim::kFileChromaHalfHeight);
        plane.stepX = halfWidth ? 2 : 1;
        plane.stepY = halfHeight ? 2 : 1;
        // A width of 20 pads to 24, or 3 blocks, at full resolution; a halved channel pads to 32
        // and has 2 blocks of 16 pixels each.
        plane.blocksAcross = halfWidth ? paddedWidth16_ / 16 : width8 / 8;
        plane.blocksDown = halfHeight ? paddedHeight16_ / 16 : height8 / 8;
        // A 20 x 20 image with chroma halved both ways has 9 + 4 + 4 blocks, so its channels start
        // at 0, 9 and 13.
        plane.firstBlock = totalBlocks_;
        totalBlocks_ += int64_t(plane.blocksAcross) * plane.blocksDown;
    }
    // Summed in 64 bits, so a large block count cannot wrap past the check that ReadMask relies
    // on.
    return maskStart_ + Xim::kMaskBytes * totalBlocks_ <= PayloadSize();
}

bool XimRead::PrepareBitmap(Bitmap& bitmap, uint32_t flags) const
{
    if (!bitmap.SetSizeDiscard(paddedWidth16_, paddedHeight16_))
        return false;
    // No channel 3 is decoded here and ConvertToRgb is skipped, so the fill alone supplies the
    // opaque alpha.
    const bool opaqueRaw = (flags & kRawPlanes) && header_.channelCount == 3;
    bitmap.Fill(opaqueRaw ? Image::Color(255, 255, 255, 255) : Image::Color(0, 0, 0, 0));
    return true;
}

bool XimRead::ShrinkBitmap(Bitmap& bitmap, uint32_t flags) const
{
    if (flags & kCompact)
        return bitmap.Resize(header_.width, header_.height);
    return bitmap.Crop(header_.width, header_.height);
}
