#pragma once
// PngRead: decodes one PNG file from the current position of a stream into a
// Bitmap of 0xAARRGGBB words, and stops just after the IEND chunk, so a PNG
// embedded in a longer stream leaves the stream at the byte after it.
//
// Every standard depth and colour type, Adam7 interlacing, palette alpha and
// colour keys. Each chunk's CRC-32 is checked; chunk types compare without
// letter case (bit 5 of each byte), a set reserved bit (third byte) fails;
// unknown ancillary chunks are skipped, unknown critical ones fail. All IDAT
// data is gathered first and inflated in one go (zlib, Adler-32 checked);
// only then is the bitmap sized, and filled with transparent black.
//
// Outside bytes are held to limits before anything is allocated: the IHDR
// size to the image limits (image/ImageLimits.h; 0 stays accepted, as the
// writer makes 0 x 0 files), a PLTE to 768 bytes, a chunk to the bytes a
// stream of known size still holds (else its data is taken as it arrives),
// and inflation to the exact size the scanlines need.
//
// Errors: any failure answers false with a 0 x 0 bitmap. Nothing logs. Keeps
// no state between calls; any thread.
#include <cstdint>

#include "image/png/PngFormat.h"

class Bitmap;
class Stream;

class PngRead {
public:
    // A tRNS colour key in the sample's own depth (grey uses red for all three).
    struct ColorKey {
        uint16_t red = 0;
        uint16_t green = 0;
        uint16_t blue = 0;
    };

    static bool Read(Stream& stream, Bitmap& bitmap);
    // The chunk reader; a failure in the scanlines leaves the bitmap sized,
    // which Read then empties.
    static bool ReadInternal(Stream& stream, Bitmap& bitmap);
    // Unfilters the inflated rows of every pass and converts them into the
    // bitmap, already sized and cleared; false on a short row or a filter
    // type above 4.
    static bool ProcessScanlines(const uint32_t (&palette)[Png::kMaxPaletteEntries], const ColorKey& key, bool hasKey,
                                 Stream& inflated, const Png::Header& header, Bitmap& bitmap);
    // Reads 13 IHDR data bytes and validates them as the chunk reader does.
    static bool ReadHeader(Stream& stream, Png::Header& header);
    static bool ParseHeader(const uint8_t (&data)[Png::kHeaderDataBytes], Png::Header& header);

    // Bytes of one pixel, or the filter unit below depth 8 (1); 0 for an
    // unknown colour type.
    static int32_t BytesPerPixel(const Png::Header& header);
    // Bytes the scanlines of all passes take, filter bytes included.
    static int64_t InflatedSize(const Png::Header& header);
};
