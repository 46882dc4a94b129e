// The PNG chunk reader: framing and CRCs, the chunk rules, and the decoding
// of the gathered IDAT data once IEND has come. Scanlines are in
// PngScanlines.cpp.
#include "image/png/PngRead.h"

#include <algorithm>

#include "core/compression/Inflate.h"
#include "core/containers/Array.h"
#include "core/digest/Crc32.h"
#include "core/io/MemoryStream.h"
#include "core/io/Stream.h"
#include "core/system/Profiler.h"
#include "image/ImageLimits.h"
#include "image/bitmap/Bitmap.h"

namespace {

// Chunk data is taken in pieces of this size, so a length claimed by a
// stream of unknown size costs only what arrives.
constexpr int32_t kPngDataPieceBytes = 65536;
// DEFLATE expands at most 1032 times (258-byte matches in two bits), so the
// inflated bytes can be reserved for without trusting the header alone.
constexpr int64_t kPngDeflateMaxExpansion = 1032;

constexpr uint8_t kPngReservedBitByte = 2;                // the type byte whose bit 5 is reserved

struct PngChunkFrame {
    uint32_t length = 0;
    uint8_t type[4] = {};
    uint32_t folded = 0;                                  // the type word with every case bit cleared

    bool IsAncillary() const { return (type[0] & Png::kTypeCaseBit) != 0; }
};

// Chunk framing over the stream: reads exactly each chunk's bytes, so the
// stream ends up just past the last chunk read.
class PngChunkReader {
public:
    explicit PngChunkReader(Stream& stream) : stream_(stream), bytesLeft_(stream.BytesLeft()) {}

    bool ReadSignature()
    {
        uint8_t signature[sizeof(Png::kSignature)];
        return Take(signature, sizeof(signature)) &&
               std::equal(signature, signature + sizeof(signature), Png::kSignature);
    }

    // The length and type of the next chunk; false for a negative length, a
    // set reserved bit, or one that the stream cannot hold.
    bool ReadFrame(PngChunkFrame& frame)
    {
        uint8_t bytes[Png::kChunkHeaderBytes];
        if (!Take(bytes, sizeof(bytes)))
            return false;
        frame.length = Png::LoadBigEndian32(bytes);
        std::copy(bytes + 4, bytes + 8, frame.type);
        frame.folded = Png::LoadBigEndian32(frame.type) & ~Png::kTypeCaseBits;
        crc_ = CRC32(frame.type, 4, 0);
        if (frame.length > uint32_t(INT32_MAX) || (frame.type[kPngReservedBitByte] & Png::kTypeCaseBit) != 0)
            return false;
        return bytesLeft_ < 0 || int64_t(frame.length) + Png::kChunkCrcBytes <= bytesLeft_;
    }

    // Appends the chunk's data to out, piece by piece as it arrives.
    bool AppendData(const PngChunkFrame& frame, Array<uint8_t>& out)
    {
        int64_t left = frame.length;
        if (int64_t(out.count) + left > INT32_MAX)
            return false;
        if (bytesLeft_ >= 0 && !out.Reserve(out.count + int32_t(left)))
            return false;
        while (left > 0) {
            const int32_t piece = int32_t(std::min<int64_t>(left, kPngDataPieceBytes));
            const int32_t at = out.count;
            if (!out.Grow(at + piece) || !out.SetCount(at + piece) || !TakeData(out.items + at, piece))
                return false;
            left -= piece;
        }
        return true;
    }

    bool SkipData(const PngChunkFrame& frame)
    {
        uint8_t piece[Stream::PieceSize];
        for (int64_t left = frame.length; left > 0;) {
            const int32_t n = int32_t(std::min<int64_t>(left, sizeof(piece)));
            if (!TakeData(piece, n))
                return false;
            left -= n;
        }
        return true;
    }

    bool CheckCrc()
    {
        uint8_t bytes[Png::kChunkCrcBytes];
        return Take(bytes, sizeof(bytes)) && Png::LoadBigEndian32(bytes) == crc_;
    }

private:
    bool Take(void* out, int32_t n)
    {
        if (!stream_.ReadExact(out, n))
            return false;
        if (bytesLeft_ >= 0)
            bytesLeft_ -= n;
        return true;
    }
    bool TakeData(uint8_t* out, int32_t n)
    {
        if (!Take(out, n))
            return false;
        crc_ = CRC32(out, uint32_t(n), crc_);
        return true;
    }

    Stream& stream_;
    int64_t bytesLeft_;                                   // -1: the stream cannot tell
    uint32_t crc_ = 0;                                    // of the current chunk's type and data so far
};

// The decoder state of one read.
class PngChunkDecoder {
public:
    explicit PngChunkDecoder(Stream& stream) : reader_(stream) {}

    bool Run(Bitmap& bitmap)
    {
        if (!reader_.ReadSignature() || !ReadHeaderChunk())
            return false;
        for (;;) {
            PngChunkFrame frame;
            if (!reader_.ReadFrame(frame))
                return false;
            switch (frame.folded) {
            case Png::kTypeIend:
                return reader_.SkipData(frame) && reader_.CheckCrc() && Decode(bitmap);
            case Png::kTypePlte:
                if (!ReadPalette(frame))
                    return false;
                break;
            case Png::kTypeIdat:
                if (!ReadImageData(frame))
                    return false;
                break;
            default:
                if (!ReadOtherChunk(frame))
                    return false;
                break;
            }
        }
    }

private:
    bool ReadSmallChunk(const PngChunkFrame& frame, Array<uint8_t>& data)
    {
        return reader_.AppendData(frame, data) && reader_.CheckCrc();
    }

    bool ReadHeaderChunk()
    {
        PngChunkFrame frame;
        if (!reader_.ReadFrame(frame) || frame.folded != Png::kTypeIhdr || frame.length != Png::kHeaderDataBytes)
            return false;
        uint8_t data[Png::kHeaderDataBytes];
        Array<uint8_t> bytes(data, Png::kHeaderDataBytes);
        return ReadSmallChunk(frame, bytes) && PngRead::ParseHeader(data, header_);
    }

    // A palette only before the image data, once, in the colour types that
    // use or suggest one, whole entries of at most 256.
    bool ReadPalette(const PngChunkFrame& frame)
    {
        const uint8_t type = header_.colorType;
        const bool allowed = type == Png::kColorRgb || type == Png::kColorPalette || type == Png::kColorRgba;
        if (paletteSeen_ || idatStarted_ || !allowed || frame.length % 3 != 0 || frame.length > Png::kMaxPaletteBytes)
            return false;
        uint8_t data[Png::kMaxPaletteBytes];
        Array<uint8_t> bytes(data, Png::kMaxPaletteBytes);
        if (!ReadSmallChunk(frame, bytes))
            return false;
        paletteCount_ = int32_t(frame.length / 3);
        for (int32_t i = 0; i < paletteCount_; ++i)
            palette_[i] = 0xFF000000u | uint32_t(data[3 * i]) << 16 | uint32_t(data[3 * i + 1]) << 8 | data[3 * i + 2];
        paletteSeen_ = true;
        return true;
    }

    // Image data comes in one run of IDAT chunks, after the palette when the
    // pixels are indices.
    bool ReadImageData(const PngChunkFrame& frame)
    {
        if (idatEnded_ || (header_.colorType == Png::kColorPalette && !paletteSeen_))
            return false;
        idatStarted_ = insideIdat_ = true;
        return reader_.AppendData(frame, idat_) && reader_.CheckCrc();
    }

    bool ReadOtherChunk(const PngChunkFrame& frame)
    {
        if (insideIdat_) {
            insideIdat_ = false;
            idatEnded_ = true;
        }
        if (frame.folded == Png::kTypeTrnsFolded)
            return ReadTransparency(frame);
        return frame.IsAncillary() && reader_.SkipData(frame) && reader_.CheckCrc();
    }

    bool ReadTransparency(const PngChunkFrame& frame)
    {
        switch (header_.colorType) {
        case Png::kColorGrey:
        case Png::kColorRgb:
            return ReadColorKey(frame, header_.colorType == Png::kColorGrey ? 2 : 6);
        case Png::kColorPalette:
            return ReadPaletteAlpha(frame);
        default:
            return false;
        }
    }

    bool ReadColorKey(const PngChunkFrame& frame, uint32_t needed)
    {
        if (frame.length < needed)
            return false;
        Array<uint8_t> data;
        if (!ReadSmallChunk(frame, data))
            return false;
        const auto sample = [&data](int32_t i) { return uint16_t(data[2 * i] << 8 | data[2 * i + 1]); };
        key_.red = sample(0);
        key_.green = needed == 2 ? key_.red : sample(1);
        key_.blue = needed == 2 ? key_.red : sample(2);
        hasKey_ = true;
        return true;
    }

    bool ReadPaletteAlpha(const PngChunkFrame& frame)
    {
        if (frame.length > uint32_t(paletteCount_))
            return false;
        uint8_t data[Png::kMaxPaletteEntries];
        Array<uint8_t> bytes(data, Png::kMaxPaletteEntries);
        if (!ReadSmallChunk(frame, bytes))
            return false;
        for (uint32_t i = 0; i < frame.length; ++i)
            palette_[i] = (palette_[i] & 0x00FFFFFFu) | uint32_t(data[i]) << 24;
        return true;
    }

    // The whole zlib stream inflated to exactly the scanlines' size before
    // the bitmap is sized; a stream that gives more fails at the limit, one
    // that gives less at the first short row.
    bool Decode(Bitmap& bitmap)
    {
        const int64_t expected = PngRead::InflatedSize(header_);
        if (expected > INT32_MAX)
            return false;
        MemoryStream compressed = MemoryStream::FromBuffer(idat_.items, idat_.count);
        MemoryStream inflated;
        const int64_t bound = int64_t(idat_.count) * kPngDeflateMaxExpansion;
        if (!inflated.Reserve(int32_t(std::min(expected, bound))))
            return false;
        Inflate inflater(&compressed, &inflated);
        inflater.SetFormat(Inflate::FormatZlib);
        if (!inflater.Process(expected))
            return false;
        idat_.Free();
        if (!bitmap.SetSizeDiscard(header_.width, header_.height))   // the scanlines write every pixel
            return false;
        inflated.Rewind();
        return PngRead::ProcessScanlines(palette_, key_, hasKey_, inflated, header_, bitmap);
    }

    PngChunkReader reader_;
    Png::Header header_;
    uint32_t palette_[Png::kMaxPaletteEntries] = {};      // entries never set stay transparent black
    int32_t paletteCount_ = 0;
    bool paletteSeen_ = false;
    bool idatStarted_ = false;
    bool insideIdat_ = false;
    bool idatEnded_ = false;                              // another chunk came after IDAT
    bool hasKey_ = false;
    PngRead::ColorKey key_;
    Array<uint8_t> idat_;
};

bool IsValidPngDepth(uint8_t colorType, uint8_t depth)
{
    const bool anyDepth = depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    switch (colorType) {
    case Png::kColorGrey:
        return anyDepth;
    case Png::kColorPalette:
        return anyDepth && depth <= 8;
    case Png::kColorRgb:
    case Png::kColorGreyAlpha:
    case Png::kColorRgba:
        return depth == 8 || depth == 16;
    default:
        return false;
    }
}

}  // namespace

bool PngRead::Read(Stream& stream, Bitmap& bitmap)
{
    if (ReadInternal(stream, bitmap))
        return true;
    bitmap.Resize(0, 0);
    return false;
}

bool PngRead::ReadInternal(Stream& stream, Bitmap& bitmap)
{
    ProfileScope scope("PngRead::ReadInternal");
    bitmap.Resize(0, 0);
    PngChunkDecoder decoder(stream);
    return decoder.Run(bitmap);
}

bool PngRead::ParseHeader(const uint8_t (&data)[Png::kHeaderDataBytes], Png::Header& header)
{
    const uint32_t width = Png::LoadBigEndian32(data);
    const uint32_t height = Png::LoadBigEndian32(data + 4);
    if (!Image::IsAcceptedImageSize(width, height))
        return false;
    header.width = int32_t(width);
    header.height = int32_t(height);
    header.bitDepth = data[8];
    header.colorType = data[9];
    header.compressionMethod = data[10];
    header.filterMethod = data[11];
    header.interlaceMethod = data[12];
    return IsValidPngDepth(header.colorType, header.bitDepth) && header.compressionMethod == 0 &&
           header.filterMethod == 0 && header.interlaceMethod <= 1;
}

bool PngRead::ReadHeader(Stream& stream, Png::Header& header)
{
    uint8_t data[Png::kHeaderDataBytes];
    return stream.ReadExact(data, sizeof(data)) && ParseHeader(data, header);
}

int32_t PngRead::BytesPerPixel(const Png::Header& header)
{
    const int32_t sampleBytes = header.bitDepth < 8 ? 1 : header.bitDepth / 8;
    switch (header.colorType) {
    case Png::kColorGrey:
        return sampleBytes;
    case Png::kColorRgb:
        return 3 * sampleBytes;
    case Png::kColorPalette:
        return 1;
    case Png::kColorGreyAlpha:
        return 2 * sampleBytes;
    case Png::kColorRgba:
        return 4 * sampleBytes;
    default:
        return 0;
    }
}
