#pragma once
// The compressed audio file format ("kwl"): a 32-byte little-endian header,
// then one zlib stream (RFC 1950) holding the frames back to back.
//
//   offset  size  field
//   0       4     magic "kwl" and 0x1A
//   4       2     version: 0x0100 and 0x0101 are read, 0x0101 is written
//   6       2     flags (below); 0x003F is written
//   8       4     sample rate in Hz, not 0 (read up to INT32_MAX)
//   12      1     channels, not 0
//   13      1     code bits b, 2..8
//   14      2     frame length N: new samples per frame and channel, a power of two of at least 2
//   16      4     frame count: the frames in the body, priming and closing frame included
//   20      2     N again (written, not read)
//   22      2     default exponent x 65536; 0 means 0.2
//   24      8     total sample frames of the signal (valid with flag 0x02)
//
// One frame holds, for each channel in ascending order: the scale (the
// channel's peak coefficient magnitude), with flag 0x20 the exponent, the
// codes (one byte per coefficient: N, or N - 1 for coefficients 1..N-1 with
// flag 0x04), with flag 0x04 coefficient 0 as a raw value. Scale, exponent
// and raw coefficient are half floats with flag 0x10, else 32-bit floats.
//
// The codes index a companding table of 2^b entries (audio/kwl/KwlTables.h):
// entry h + k = sign(k) (|k| / L)^(1/e) for k = -h..h-1, h = 2^b / 2.
#include <cstddef>
#include <cstdint>

// The header as it lies in the file (the target is little-endian).
struct KwlHeader {
    uint8_t magic[4];
    uint16_t version;
    uint16_t flags;
    uint32_t sampleRate;
    uint8_t channels;
    uint8_t codeBits;
    uint16_t frameLength;
    uint32_t frameCount;
    uint16_t frameLengthAgain;
    uint16_t defaultExponent;                    // x 65536
    alignas(8) uint64_t totalFrames;
};
static_assert(sizeof(KwlHeader) == 32, "the file's header");
static_assert(offsetof(KwlHeader, frameCount) == 16 && offsetof(KwlHeader, defaultExponent) == 22 &&
              offsetof(KwlHeader, totalFrames) == 24, "the file's field offsets");

constexpr uint8_t kKwlMagic[4] = {'k', 'w', 'l', 0x1A};
constexpr uint16_t kKwlVersionOld = 0x0100;
constexpr uint16_t kKwlVersion = 0x0101;         // the one written

// Flags. Each changes what the reader does.
constexpr uint16_t kKwlFlagScaledTransform = 0x01;  // scales (2/N, 1/2), else (1, 1/N); the encoder's masking level and offset
constexpr uint16_t kKwlFlagHasTotal = 0x02;          // the total is valid: output trimmed to it, duration from it
constexpr uint16_t kKwlFlagRawFirstCoefficient = 0x04;   // coefficient 0 raw after the codes, its code not stored
constexpr uint16_t kKwlFlagFullScaleLevel = 0x08;    // L = h - 1, else h - 1/2
constexpr uint16_t kKwlFlagHalfFloats = 0x10;        // scale, exponent and coefficient 0 as half floats
constexpr uint16_t kKwlFlagChannelExponents = 0x20;  // each channel of each frame stores its exponent
constexpr uint16_t kKwlFlagsWritten = 0x3F;

constexpr int32_t kKwlMinCodeBits = 2;
constexpr int32_t kKwlMaxCodeBits = 8;
constexpr int32_t kKwlMaxCodes = 1 << kKwlMaxCodeBits;
constexpr int32_t kKwlMinFrameLength = 2;       // the transform's FFT has N/2 points
constexpr int32_t kKwlMaxFrameLength = 32768;   // the largest power of two of the 16-bit field
constexpr int32_t kKwlMaxChannels = 255;
constexpr float kKwlFallbackExponent = 0.2f;    // header offset 22 = 0
constexpr float kKwlExponentUnit = 65536.0f;    // header offset 22 holds the exponent in these

// True when n is a frame length the format allows.
constexpr bool IsKwlFrameLength(int32_t n)
{
    return n >= kKwlMinFrameLength && n <= kKwlMaxFrameLength && (n & (n - 1)) == 0;
}
