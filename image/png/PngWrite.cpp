/*
 * Encodes a bitmap as a PNG in three stages: rows are packed to bytes and filtered into one
 * buffer, that buffer is compressed into a memory stream, and the result is framed as chunks. The
 * first two stages finish in memory before the output stream is touched, so a failure in them
 * writes nothing. Only then do the signature and chunks go out in file order, stopping at the
 * first failed write.
 */
#include "image/png/PngWrite.h"

#include <cstring>
#include <utility>

#include "core/compression/Deflate.h"
#include "core/containers/Array.h"
#include "core/digest/Crc32.h"
#include "core/io/MemoryStream.h"
#include "core/io/Stream.h"
#include "image/bitmap/Bitmap.h"
#include "image/png/PngFilterChoice.h"
#include "image/png/PngFormat.h"

namespace {

// The row packing and the 3 or 4 bytes per pixel assume this depth, so they have to change
// together.
constexpr int32_t kPngWriteDepth = 8;

bool WritePngChunk(Stream& stream, uint32_t type, const uint8_t* data, int32_t n)
{
    uint8_t frame[Png::kChunkHeaderBytes];
    Png::StoreBigEndian32(frame, uint32_t(n));
    Png::StoreBigEndian32(frame + 4, type);
    uint8_t crc[Png::kChunkCrcBytes];
    // The CRC covers the type and the data but not the length: the inner call runs over the four
    // type bytes and its result seeds the run over the data.
    Png::StoreBigEndian32(crc, CRC32(data, uint32_t(n), CRC32(frame + 4, 4, 0)));
    // An empty chunk skips the data write, since IEND passes a null pointer; it is then just
    // length 0, type and CRC.
    return stream.WriteAll(frame, sizeof(frame)) && (n == 0 || stream.WriteAll(data, n)) &&
           stream.WriteAll(crc, sizeof(crc));
}

bool WritePngHeaderChunk(Stream& stream, const Png::Header& header)
{
    uint8_t data[Png::kHeaderDataBytes];
    Png::StoreBigEndian32(data, uint32_t(header.width));
    Png::StoreBigEndian32(data + 4, uint32_t(header.height));
    data[8] = header.bitDepth;
    data[9] = header.colorType;
    // Write leaves this field and the next two at the defaults of Png::Header.
    data[10] = header.compressionMethod;
    data[11] = header.filterMethod;
    data[12] = header.interlaceMethod;
    return WritePngChunk(stream, Png::kTypeIhdr, data, sizeof(data));
}

// The pixel words of a row as bytes R, G, B and, with alpha, A.
void PackPngRow(const uint32_t* pixels, int32_t width, bool alpha, uint8_t* out)
{
    // Shifts rather than a memory copy keep the byte order independent of the machine: 0x80FF4020
    // gives FF 40 20, then 80 with alpha.
    for (int32_t x = 0; x < width; ++x) {
        const uint32_t pixel = pixels[x];
        out[0] = uint8_t(pixel >> 16);
        out[1] = uint8_t(pixel >> 8);
        out[2] = uint8_t(pixel);
        if (alpha) {
            out[3] = uint8_t(pixel >> 24);
            out += 4;
        } else {
            out += 3;
        }
    }
}

// Every row as its filter-type byte and filtered bytes.
bool FilterPngImage(const Bitmap& bitmap, int32_t bpp, int32_t filter, bool trials, int32_t level,
                    Array<uint8_t>& filtered)
{
    const int32_t width = bitmap.Width();
    const int32_t height = bitmap.Height();
    const int64_t rowBytes = int64_t(width) * bpp;
    // The size is worked out in 64 bits because the array count is 32-bit: 30000 x 20000 with
    // alpha needs 2,400,020,000 bytes and is refused here.
    if ((1 + rowBytes) * height > INT32_MAX || !filtered.SetCount(int32_t((1 + rowBytes) * height)))
        return false;
    // An image without rows succeeds with an empty buffer, which is still compressed and written
    // as an IDAT.
    if (height == 0)
        return true;
    PngFilterChoice choice(filter, trials, level, int32_t(rowBytes), bpp);
    Array<uint8_t> rawRows;
    if (!choice.Init() || !rawRows.SetCount(int32_t(2 * rowBytes)))
        return false;
    uint8_t* raw = rawRows.items;
    uint8_t* previous = rawRows.items + rowBytes;
    // The top row has no row above, and the filters expect zeros in its place.
    std::memset(previous, 0, size_t(rowBytes));
    uint8_t* out = filtered.items;
    for (int32_t y = 0; y < height; ++y) {
        PackPngRow(bitmap.Row(y), width, bpp == 4, raw);
        const uint8_t* line = choice.ChooseLine(raw, previous);
        if (!line)
            return false;
        // The chosen line starts with its filter type byte, hence the one extra byte.
        std::memcpy(out, line, size_t(rowBytes) + 1);
        out += rowBytes + 1;
        // The unfiltered row just packed becomes the one above for the next row, and the older
        // buffer is overwritten.
        std::swap(raw, previous);
    }
    return true;
}

// One zlib stream (header 0x78 0xDA, Adler-32 big-endian after the data).
bool CompressPngImage(const Array<uint8_t>& filtered, int32_t level, MemoryStream& zlib)
{
    MemoryStream source = MemoryStream::FromBuffer(filtered.items, filtered.count);
    Deflate compressor(&source, &zlib, Deflate::kDefaultLevel);
    // Replaces the default level given to the constructor; level and format are both set before
    // Process runs.
    compressor.SetLevel(level);
    compressor.SetFormat(Deflate::FormatZlib);
    return compressor.Process(0);
}

}  // namespace

bool PngWrite::Write(Stream& stream, const Bitmap& bitmap, int32_t filter) const
{
    if (filter > Png::kFilterPaeth)
        return false;
    Png::Header header;
    header.width = bitmap.Width();
    header.height = bitmap.Height();
    header.bitDepth = kPngWriteDepth;
    header.colorType = bitmap.HasAlpha() ? Png::kColorRgba : Png::kColorRgb;
    // Has to agree with the colour type, from which a reader derives the same filter unit.
    const int32_t bpp = header.colorType == Png::kColorRgba ? 4 : 3;

    Array<uint8_t> filtered;
    MemoryStream zlib;
    if (!FilterPngImage(bitmap, bpp, filter, compressionTrials_, compressionLevel_, filtered) ||
        !CompressPngImage(filtered, compressionLevel_, zlib))
        return false;
    return stream.WriteAll(Png::kSignature, sizeof(Png::kSignature)) && WritePngHeaderChunk(stream, header) &&
           WritePngChunk(stream, Png::kTypeIdat, zlib.GetData(), zlib.GetSize()) &&
           WritePngChunk(stream, Png::kTypeIend, nullptr, 0);
}
