#pragma once
// PngWrite: stores a Bitmap as a PNG file: the signature, IHDR, one IDAT
// holding the whole image as one zlib stream (the core's Deflate at the
// writer's level, 0..10), and IEND. Pixels are 8-bit RGBA (colour type 6)
// when some alpha is below 255, else 8-bit RGB (type 2); never interlaced.
//
// Row filters (the filter argument of Write):
//   0..4   that PNG filter type on every row (the editor's lightmap pages use 4)
//   < 0    a choice per row among the five: the fewest distinct 3-byte
//          sequences in the filtered row, or with compression trials the
//          smallest compressed size of the rows so far with it (PngFilterChoice.h)
//   > 4    not allowed: Write returns false before writing a byte
// The choice only decides each row's filter; the IDAT always holds the chosen
// rows compressed afresh in one stream.
//
// Errors: Write is false when a write fails or falls short (the stream then
// holds a partial file), when a trial compression fails, or when storage for
// the filtered or compressed image cannot be had. Nothing logs. Keeps no
// state between calls but its settings; any thread.
#include <cstdint>

class Bitmap;
class Stream;

class PngWrite {
public:
    explicit PngWrite(int32_t compressionLevel) : compressionLevel_(compressionLevel) {}

    void SetCompressionTrials(bool trials) { compressionTrials_ = trials; }
    bool Write(Stream& stream, const Bitmap& bitmap, int32_t filter) const;

private:
    int32_t compressionLevel_;                            // clamped to 0..10 by the compressor
    bool compressionTrials_ = false;
};
