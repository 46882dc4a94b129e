#pragma once
// The PNG file format as the reader and the writer share it: the signature,
// chunk framing, the IHDR record, colour types and the Adam7 passes.
//
// A file is the 8-byte signature and then chunks: a big-endian 32-bit data
// length (below 2^31), four type bytes, the data, and the CRC-32 of type and
// data, big-endian. Bit 5 of a type byte is its letter case: lower case in the
// first byte marks an ancillary chunk a decoder may skip; the third byte's bit
// is reserved and must be clear (upper case).
#include <cstdint>

namespace Png {

inline constexpr uint8_t kSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

inline constexpr int32_t kChunkHeaderBytes = 8;           // length, type
inline constexpr int32_t kChunkCrcBytes = 4;
inline constexpr int32_t kHeaderDataBytes = 13;           // IHDR
inline constexpr int32_t kMaxPaletteEntries = 256;
inline constexpr int32_t kMaxPaletteBytes = 3 * kMaxPaletteEntries;

inline constexpr uint8_t kTypeCaseBit = 0x20;             // bit 5 of each type byte

// The four type bytes as one big-endian word, as they stand in the file.
constexpr uint32_t ChunkTypeWord(const char (&name)[5])
{
    return uint32_t(uint8_t(name[0])) << 24 | uint32_t(uint8_t(name[1])) << 16 | uint32_t(uint8_t(name[2])) << 8 |
           uint32_t(uint8_t(name[3]));
}

// Types compare with every case bit cleared, so "tRNS" and "TRNS" are one type.
inline constexpr uint32_t kTypeCaseBits = 0x20202020u;
inline constexpr uint32_t kTypeIhdr = ChunkTypeWord("IHDR");
inline constexpr uint32_t kTypePlte = ChunkTypeWord("PLTE");
inline constexpr uint32_t kTypeIdat = ChunkTypeWord("IDAT");
inline constexpr uint32_t kTypeIend = ChunkTypeWord("IEND");
inline constexpr uint32_t kTypeTrnsFolded = ChunkTypeWord("tRNS") & ~kTypeCaseBits;

enum ColorType : uint8_t {
    kColorGrey = 0,
    kColorRgb = 2,
    kColorPalette = 3,
    kColorGreyAlpha = 4,
    kColorRgba = 6,
};

enum FilterType : uint8_t {
    kFilterNone = 0,
    kFilterSub = 1,
    kFilterUp = 2,
    kFilterAverage = 3,
    kFilterPaeth = 4,
};
inline constexpr int32_t kFilterTypeCount = 5;

// The IHDR data (13 bytes in the file, integers big-endian).
struct Header {
    int32_t width = 0;
    int32_t height = 0;
    uint8_t bitDepth = 0;
    uint8_t colorType = 0;
    uint8_t compressionMethod = 0;
    uint8_t filterMethod = 0;
    uint8_t interlaceMethod = 0;
};

// One interlace pass: the pixels (x0 + dx * i, y0 + dy * j).
struct Pass {
    int32_t x0, y0, dx, dy;
};

inline constexpr Pass kAdam7Passes[7] = {
    {0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2},
};
inline constexpr Pass kSinglePass = {0, 0, 1, 1};

// The Paeth predictor of the PNG standard (a when |p - a| <= |p - b| and
// |p - c|, else b when |p - b| <= |p - c|, else c, with p = a + b - c), in
// the form of stb_image: with t = 3c - (a + b), c lies on the far side of
// both a and b exactly when the smaller one wins, and so on. The two agree
// on every byte triple (the codec tests compare with libpng).
inline uint8_t PaethPredictor(int32_t a, int32_t b, int32_t c)
{
    const int32_t threshold = 3 * c - (a + b);
    const int32_t low = a < b ? a : b;
    const int32_t high = a < b ? b : a;
    const int32_t farSide = high <= threshold ? low : c;
    return uint8_t(threshold <= low ? high : farSide);
}

inline void StoreBigEndian32(uint8_t* out, uint32_t value)
{
    out[0] = uint8_t(value >> 24);
    out[1] = uint8_t(value >> 16);
    out[2] = uint8_t(value >> 8);
    out[3] = uint8_t(value);
}

inline uint32_t LoadBigEndian32(const uint8_t* in)
{
    return uint32_t(in[0]) << 24 | uint32_t(in[1]) << 16 | uint32_t(in[2]) << 8 | uint32_t(in[3]);
}

}  // namespace Png
