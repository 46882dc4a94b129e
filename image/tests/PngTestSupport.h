/*
 * Builds PNG files in memory along two paths and decodes them along a third. The chunk builder
 * appends raw chunks in call order with no check on order or content, so it can produce malformed
 * files as well as valid ones. The libpng writer turns a plain description of an image into a
 * complete file, with its output collected by a callback. The decoder feeds bytes back to libpng
 * through a bounds-checked cursor. Both libpng paths treat an error as a jump back to their
 * setjmp, which frees the structs and returns an empty vector or false.
 */
#pragma once
// PNG files for the codec tests: hand-made chunks for the rule tables, and
// libpng 1.6 (the system's 32-bit library) as the oracle that writes fixtures
// and decodes with the transforms that give the reader's 0xAARRGGBB words.
#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace PngTest {

using Bytes = std::vector<uint8_t>;

inline void AppendBigEndian32(Bytes& out, uint32_t value)
{
    // The shift is signed so the loop can end at -8. A value of 13 comes out as 00 00 00 0D.
    for (int32_t shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(value >> shift));
}

// The caller must ensure that at + 3 is inside the vector, as operator[] does not check. The casts
// keep a top byte of 0x80 or more from being shifted into the sign bit of an int.
inline uint32_t BigEndian32At(const Bytes& bytes, size_t at)
{
    return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
}

inline Bytes ZlibCompress(const Bytes& raw, int32_t level = 6)
{
    // compress2 takes the capacity in size and replaces it with the length written, hence the
    // resize afterwards. An empty result means failure, since even empty input compresses to a few
    // bytes.
    uLongf size = compressBound(uLong(raw.size()));
    Bytes out(size);
    if (compress2(out.data(), &size, raw.data(), uLong(raw.size()), level) != Z_OK)
        return {};
    out.resize(size);
    return out;
}

// A file put together chunk by chunk; every CRC is right unless asked.
class HandMadePng {
public:
    HandMadePng() { bytes.assign({0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A}); }

    // Needs a type of at least four characters and uses only the first four. Returns the object so
    // calls can be chained.
    HandMadePng& Chunk(const std::string& type, const Bytes& data, bool goodCrc = true)
    {
        AppendBigEndian32(bytes, uint32_t(data.size()));
        // Kept as an index because the inserts may reallocate the buffer.
        const size_t typeAt = bytes.size();
        bytes.insert(bytes.end(), type.begin(), type.begin() + 4);
        bytes.insert(bytes.end(), data.begin(), data.end());
        // The CRC covers type and data but not the length: 17 bytes for a 13-byte IHDR.
        const uint32_t crc = uint32_t(crc32(0, bytes.data() + typeAt, uInt(4 + data.size())));
        // Flipping one bit guarantees a mismatch.
        AppendBigEndian32(bytes, goodCrc ? crc : crc ^ 1u);
        return *this;
    }
    HandMadePng& Header(int32_t width, int32_t height, uint8_t depth, uint8_t colorType, uint8_t interlace = 0,
                        uint8_t compression = 0, uint8_t filter = 0)
    {
        return Chunk("IHDR", HeaderData(width, height, depth, colorType, interlace, compression, filter));
    }
    // Each call compresses a complete zlib stream of its own, so a second call does not continue
    // the first. To split one stream over several IDAT chunks, pass slices of it to Chunk.
    HandMadePng& Data(const Bytes& scanlines) { return Chunk("IDAT", ZlibCompress(scanlines)); }
    HandMadePng& End() { return Chunk("IEND", {}); }

    static Bytes HeaderData(int32_t width, int32_t height, uint8_t depth, uint8_t colorType, uint8_t interlace = 0,
                            uint8_t compression = 0, uint8_t filter = 0)
    {
        Bytes data;
        // Negative sizes pass through as large unsigned values: -1 becomes FF FF FF FF.
        AppendBigEndian32(data, uint32_t(width));
        AppendBigEndian32(data, uint32_t(height));
        // The file order puts interlace last, unlike the parameter order.
        data.insert(data.end(), {depth, colorType, compression, filter, interlace});
        return data;
    }

    Bytes bytes;
};

// Rows of packed samples, each after a filter byte of 0.
inline Bytes UnfilteredScanlines(const std::vector<Bytes>& rows)
{
    // Row lengths are not compared or padded; two rows of 3 bytes give 8 bytes.
    Bytes out;
    for (const Bytes& row : rows) {
        out.push_back(0);
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

// What libpng is asked to write.
struct LibpngImage {
    int32_t width = 1;
    int32_t height = 1;
    int32_t depth = 8;
    int32_t colorType = PNG_COLOR_TYPE_RGB;
    bool interlaced = false;
    Bytes rows;                                           // height rows of packed samples, libpng's row bytes each
    std::vector<png_color> palette;
    Bytes paletteAlpha;                                   // tRNS of a palette image
    bool hasKey = false;
    png_color_16 key = {};                                // tRNS colour key
    int32_t filters = PNG_FILTER_NONE;                    // PNG_FILTER_* bits
    int32_t idatBytes = 8192;                             // zlib output buffer: IDAT chunks of at most this size
    int32_t level = 6;                                    // zlib level
    bool textAndTime = false;

    // Rounds the row's bits up to whole bytes: 5 grey pixels at depth 1 take 1 byte, 3 at depth 4
    // take 2.
    size_t RowBytes() const
    {
        // Grey and palette images both fall through to one channel.
        const int32_t channels = colorType == PNG_COLOR_TYPE_RGB ? 3 : colorType == PNG_COLOR_TYPE_RGBA ? 4
                                 : colorType == PNG_COLOR_TYPE_GRAY_ALPHA                        ? 2
                                                                                                 : 1;
        return (size_t(width) * size_t(channels) * size_t(depth) + 7) / 8;
    }
};

inline void LibpngAppend(png_structp png, png_bytep data, png_size_t size)
{
    Bytes* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + size);
}

// Must exist although it does nothing: given a null flush function, libpng would use its default,
// which treats the io pointer as a FILE.
inline void LibpngFlush(png_structp) {}

// The caller must supply at least height * RowBytes() bytes in rows; the size is not checked here.
inline Bytes WriteWithLibpng(const LibpngImage& image)
{
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // Sized before setjmp, so a libpng error never jumps over the destructor of a vector.
    std::vector<png_bytep> rowPointers(size_t(image.height));
    png_text text = {};
    png_time time = {};
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, LibpngAppend, LibpngFlush);
    // Zero turns off libpng's palette index check, so pixels may refer to entries beyond the
    // palette.
    png_set_check_for_invalid_index(png, 0);
    png_set_compression_buffer_size(png, png_size_t(image.idatBytes));
    png_set_compression_level(png, image.level);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, image.filters);
    png_set_IHDR(png, info, png_uint_32(image.width), png_uint_32(image.height), image.depth, image.colorType,
                 image.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
                 PNG_FILTER_TYPE_BASE);
    if (!image.palette.empty())
        png_set_PLTE(png, info, image.palette.data(), int(image.palette.size()));
    if (!image.paletteAlpha.empty())
        png_set_tRNS(png, info, image.paletteAlpha.data(), int(image.paletteAlpha.size()), nullptr);
    if (image.hasKey) {
        png_color_16 key = image.key;
        png_set_tRNS(png, info, nullptr, 0, &key);
    }
    if (image.textAndTime) {
        text.compression = PNG_TEXT_COMPRESSION_NONE;
        text.key = const_cast<char*>("Comment");
        text.text = const_cast<char*>("written for the reader's tests");
        png_set_text(png, info, &text, 1);
        time.year = 2024;
        time.month = 5;
        time.day = 17;
        png_set_tIME(png, info, &time);
    }
    // The pointers refer straight into image.rows. Interlaced images use the same full rows, as
    // libpng picks out the pixels of each pass itself.
    for (int32_t y = 0; y < image.height; ++y)
        rowPointers[size_t(y)] = const_cast<png_bytep>(image.rows.data() + size_t(y) * image.RowBytes());
    png_set_rows(png, info, rowPointers.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Read cursor over a borrowed buffer, which must outlive the decode; position never passes its
// size.
struct LibpngSource {
    const Bytes* bytes;
    size_t position;
};

inline void LibpngTake(png_structp png, png_bytep data, png_size_t size)
{
    LibpngSource* source = static_cast<LibpngSource*>(png_get_io_ptr(png));
    // png_error does not return, so the copy below runs only when all the bytes are there.
    if (source->position + size > source->bytes->size())
        png_error(png, "read past the end");
    std::memcpy(data, source->bytes->data() + source->position, size);
    source->position += size;
}

// Decodes to 0xAARRGGBB words the way the reader does (expand, strip 16,
// tRNS to alpha, grey to RGB, BGR order, opaque filler after); false when
// libpng refuses the file.
inline bool DecodeWithLibpng(const Bytes& file, int32_t& width, int32_t& height, std::vector<uint32_t>& pixels)
{
    LibpngSource source{&file, 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<png_bytep> rowPointers;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &source, LibpngTake);
    png_set_check_for_invalid_index(png, 0);
    png_read_info(png, info);
    // The transforms must all be requested before png_read_update_info, which settles the row
    // layout.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_tRNS_to_alpha(png);
    png_set_gray_to_rgb(png);
    png_set_bgr(png);
    // The filler applies only where no alpha channel exists, so alpha from the file or from tRNS
    // survives. Bytes B, G, R, A in memory read as 0xAARRGGBB on a little-endian machine.
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    width = int32_t(png_get_image_width(png, info));
    height = int32_t(png_get_image_height(png, info));
    pixels.assign(size_t(width) * size_t(height), 0);
    rowPointers.resize(size_t(height));
    for (int32_t y = 0; y < height; ++y)
        rowPointers[size_t(y)] = reinterpret_cast<png_bytep>(pixels.data() + size_t(y) * size_t(width));
    png_read_image(png, rowPointers.data());
    // Reads on through IEND, so a file cut off after its pixel data still returns false, with
    // width, height and pixels already set.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

}  // namespace PngTest
