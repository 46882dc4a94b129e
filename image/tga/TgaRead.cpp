// The TGA decoder: the 18-byte header, then pixels in file order into rows
// that are flipped afterwards as the descriptor says.
#include "image/tga/TgaRead.h"

#include <algorithm>
#include <cstring>

#include "core/io/Stream.h"
#include "image/ImageLimits.h"
#include "image/bitmap/Bitmap.h"

namespace {

// Turns an untrusted TGA stream into 32-bit pixels. TgaRead takes the first three bytes and
// ReadTgaPicture checks the rest of the header before pixel storage is allocated. One of two loops
// then moves pixels from TgaByteReader, which hides buffer refills, to TgaPixelSink, which holds
// the write position and enlarges the bitmap. The sink's Remaining() ends both loops, and the
// flips follow because they need the complete picture. A failure below TgaRead comes back as
// false, and TgaRead then empties the bitmap.
constexpr uint8_t kTgaRightToLeft = 0x10;
constexpr uint8_t kTgaTopToBottom = 0x20;
constexpr uint8_t kTgaInterleaving = 0xC0;
constexpr uint8_t kTgaRunPacket = 0x80;

struct TgaHeader {
    uint8_t idLength;
    uint8_t colorMapType;
    uint8_t imageType;
    uint16_t colorMapLength;
    uint8_t colorMapEntryBits;
    uint16_t width;
    uint16_t height;
    uint8_t pixelDepth;
    uint8_t descriptor;
};

uint16_t TgaWord(const uint8_t* bytes)
{
    // Built byte by byte, low byte first, so the host's byte order does not matter: 0x80, 0x02
    // gives 0x0280, or 640.
    return uint16_t(bytes[0] | bytes[1] << 8);
}

bool IsDecodedTgaType(uint8_t type)
{
    return type == 1 || type == 2 || type == 3 || type == 9 || type == 10 || type == 11;
}

bool IsTgaMapEntrySize(uint8_t bits)
{
    return bits == 15 || bits == 16 || bits == 24 || bits == 32;
}

// The bytes after the leading three: colour-map and image specifications.
bool ReadTgaSpecifications(Stream& stream, TgaHeader& header)
{
    uint8_t map[5];
    if (!stream.ReadExact(map, 5))
        return false;
    header.colorMapLength = TgaWord(map + 2);
    header.colorMapEntryBits = map[4];
    // The entry size counts only when a map is present; without one the field may hold anything.
    if (header.colorMapType == 1 && !IsTgaMapEntrySize(header.colorMapEntryBits))
        return false;
    uint8_t image[10];
    if (!stream.ReadExact(image, 10))
        return false;
    header.width = TgaWord(image + 4);
    header.height = TgaWord(image + 6);
    header.pixelDepth = image[8];
    header.descriptor = image[9];
    return (header.descriptor & kTgaInterleaving) == 0;
}

// Pixel bytes through a small buffer, so run-length packets cost no call each.
class TgaByteReader {
public:
    explicit TgaByteReader(Stream& stream) : stream_(stream) {}

    bool Take(uint8_t* out, int32_t count)
    {
        while (count > 0) {
            // Refilling only once the buffer is used up keeps unread bytes from being overwritten.
            // A pixel may straddle two fills: after 1365 three-byte pixels a full buffer has one
            // byte left, and the other two come from the next fill.
            if (next_ == end_ && !Refill())
                return false;
            const int32_t piece = std::min(count, end_ - next_);
            std::memcpy(out, buffer_ + next_, size_t(piece));
            next_ += piece;
            out += piece;
            count -= piece;
        }
        return true;
    }

private:
    bool Refill()
    {
        int32_t transferred = 0;
        // A short read is fine, but zero bytes must count as failure, or Take would loop forever
        // at the end of the stream.
        if (!stream_.Read(buffer_, int32_t(sizeof(buffer_)), transferred) || transferred <= 0)
            return false;
        next_ = 0;
        end_ = transferred;
        return true;
    }

    Stream& stream_;
    // The unread bytes are those from next_ up to end_; both start at 0, so the first Take
    // refills.
    uint8_t buffer_[4096];
    int32_t next_ = 0;
    int32_t end_ = 0;
};

// Pixels in file order into the bitmap's rows, which grow by half again as
// pixels arrive (never beyond the picture's height).
class TgaPixelSink {
public:
    TgaPixelSink(Bitmap& bitmap, int32_t width, int32_t height) : bitmap_(bitmap), width_(width), height_(height) {}

    int64_t Remaining() const { return int64_t(width_) * height_ - written_; }

    // The caller keeps count within Remaining(). Beyond that the height cap below would leave too
    // few rows for the writes.
    bool Put(uint32_t word, int32_t count)
    {
        // Rounds up to whole rows: with width 100, 250 pixels written and 60 to come, 409 / 100
        // gives 4 rows. The width must not be 0.
        const int64_t rowsNeeded = (written_ + count + width_ - 1) / width_;
        if (rowsNeeded > bitmap_.Height()) {
            // Half again of 4 rows is 6, but of 1 row is still 1, so rowsNeeded guarantees
            // progress. The cap makes the finished bitmap exactly height_ rows high.
            const int64_t grown = std::max<int64_t>(rowsNeeded, int64_t(bitmap_.Height()) * 3 / 2);
            if (!bitmap_.Resize(width_, int32_t(std::min<int64_t>(grown, height_))))
                return false;
        }
        for (; count > 0; --count, ++written_)
            bitmap_.Row(int32_t(written_ / width_))[written_ % width_] = word;
        return true;
    }

private:
    Bitmap& bitmap_;
    int32_t width_;
    int32_t height_;
    int64_t written_ = 0;
};

uint32_t TgaPixelWord(const uint8_t* bytes, int32_t pixelBytes)
{
    // The file stores blue, green, red, then perhaps alpha: 0x10, 0x20, 0x30 becomes 0xFF302010.
    // With 3-byte pixels bytes[3] was not filled, so it must not be read.
    const uint32_t alpha = pixelBytes == 4 ? bytes[3] : 255u;
    return alpha << 24 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[1]) << 8 | bytes[0];
}

bool ReadTgaRawPixels(TgaByteReader& reader, TgaPixelSink& sink, int32_t pixelBytes)
{
    uint8_t pixel[4];
    while (sink.Remaining() > 0)
        if (!reader.Take(pixel, pixelBytes) || !sink.Put(TgaPixelWord(pixel, pixelBytes), 1))
            return false;
    return true;
}

bool ReadTgaRunLengthPixels(TgaByteReader& reader, TgaPixelSink& sink, int32_t pixelBytes)
{
    uint8_t pixel[4];
    while (sink.Remaining() > 0) {
        uint8_t packet = 0;
        if (!reader.Take(&packet, 1))
            return false;
        // The low seven bits hold the length less one: 0x83 is one pixel repeated 4 times, 0x02 is
        // 3 separate pixels. Packets may cross row ends but not the last pixel.
        const int32_t count = (packet & 0x7F) + 1;
        if (count > sink.Remaining())
            return false;
        if (packet & kTgaRunPacket) {
            if (!reader.Take(pixel, pixelBytes) || !sink.Put(TgaPixelWord(pixel, pixelBytes), count))
                return false;
            continue;
        }
        for (int32_t k = 0; k < count; ++k)
            if (!reader.Take(pixel, pixelBytes) || !sink.Put(TgaPixelWord(pixel, pixelBytes), 1))
                return false;
    }
    return true;
}

// Everything after the leading three bytes of a picture that has image data.
bool ReadTgaPicture(Stream& stream, TgaHeader& header, Bitmap& bitmap)
{
    if (!ReadTgaSpecifications(stream, header) || !stream.Skip(header.idLength))
        return false;
    if (header.colorMapType == 1) {
        // Colour-mapped pictures are not decoded; the map is read so the
        // refusal comes after the header has been taken whole.
        stream.Skip(int64_t(header.colorMapLength) * ((header.colorMapEntryBits + 7) / 8));
        return false;
    }
    // Pixels wider than 4 bytes lie outside the pixel form.
    if (header.pixelDepth < 24 || header.pixelDepth >= 40)
        return false;
    // Rounds down, so depths 24 to 31 give 3 bytes and 32 to 39 give 4, which is all the loops'
    // pixel[4] can hold.
    const int32_t pixelBytes = header.pixelDepth / 8;
    if (!Image::IsAcceptedImageSize(header.width, header.height))
        return false;
    if (header.width == 0 || header.height == 0)
        return true;
    TgaByteReader reader(stream);
    TgaPixelSink sink(bitmap, header.width, header.height);
    const bool runLength = header.imageType >= 9;
    if (!(runLength ? ReadTgaRunLengthPixels(reader, sink, pixelBytes) : ReadTgaRawPixels(reader, sink, pixelBytes)))
        return false;
    if ((header.descriptor & kTgaTopToBottom) == 0)
        bitmap.FlipVertical();
    if (header.descriptor & kTgaRightToLeft)
        bitmap.FlipHorizontal();
    return true;
}

}  // namespace

bool TgaRead(Stream& stream, Bitmap& bitmap)
{
    // Put resizes only when rows run short, so old rows of another width would otherwise be kept
    // and written to.
    bitmap.Resize(0, 0);
    uint8_t leading[3];
    if (!stream.ReadExact(leading, 3) || leading[1] > 1)
        return false;
    TgaHeader header = {};
    header.idLength = leading[0];
    header.colorMapType = leading[1];
    header.imageType = leading[2];
    if (header.imageType == 0)
        return true;
    if (IsDecodedTgaType(header.imageType) && ReadTgaPicture(stream, header, bitmap))
        return true;
    bitmap.Resize(0, 0);
    return false;
}
