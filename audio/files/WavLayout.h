#pragma once
// The byte layout of RIFF WAVE files, shared by the reader and the writer of
// SoundFile: chunk ids, the fixed offsets of the header the writer makes, and
// little-endian field access.
#include <cstdint>
#include <cstring>

constexpr uint32_t WavChunkId(const char (&text)[5])
{
    return uint32_t(uint8_t(text[0])) | uint32_t(uint8_t(text[1])) << 8 | uint32_t(uint8_t(text[2])) << 16 |
           uint32_t(uint8_t(text[3])) << 24;
}

constexpr uint32_t kWavRiffId = WavChunkId("RIFF");
constexpr uint32_t kWavWaveId = WavChunkId("WAVE");
constexpr uint32_t kWavFormatId = WavChunkId("fmt ");
constexpr uint32_t kWavDataId = WavChunkId("data");
constexpr uint32_t kWavSilenceId = WavChunkId("slnt");

constexpr int32_t kWavRiffHeaderBytes = 12;      // "RIFF", size, "WAVE"
constexpr int32_t kWavChunkHeaderBytes = 8;      // id, size
constexpr int32_t kWavFormatBytes = 16;          // the "fmt " fields up to bits per sample
constexpr int32_t kWavFormatWithExtraBytes = 18; // and the extra size
constexpr int32_t kWavExtensibleBytes = 22;      // valid bits, channel mask, sub-format GUID
constexpr int32_t kWavSilenceCountBytes = 4;

// The "fmt " fields by offset.
constexpr int32_t kWavFormatTagOffset = 0;
constexpr int32_t kWavChannelsOffset = 2;
constexpr int32_t kWavSampleRateOffset = 4;
constexpr int32_t kWavAverageBytesOffset = 8;
constexpr int32_t kWavBlockAlignOffset = 12;
constexpr int32_t kWavBitsOffset = 14;
constexpr int32_t kWavExtraSizeOffset = 16;
// The sub-format GUID within the extension; its byte 0 is the format tag.
constexpr int32_t kWavSubFormatOffset = 6;
// Bytes 1..15 of the sub-format base GUID {00000000-0000-0010-8000-00AA00389B71} as stored.
constexpr uint8_t kWavSubFormatBaseTail[15] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                               0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// The header the writer makes: RIFF header, a 16-byte "fmt " chunk and the
// "data" chunk's header.
constexpr int32_t kWavRiffSizeOffset = 4;
constexpr int32_t kWavWriterFormatOffset = kWavRiffHeaderBytes + kWavChunkHeaderBytes;
constexpr int32_t kWavWriterDataHeaderOffset = kWavWriterFormatOffset + kWavFormatBytes;
constexpr int32_t kWavWriterDataSizeOffset = kWavWriterDataHeaderOffset + 4;
constexpr int32_t kWavWriterHeaderBytes = kWavWriterDataHeaderOffset + kWavChunkHeaderBytes;
static_assert(kWavWriterHeaderBytes == 44 && kWavWriterDataSizeOffset == 40);
// RIFF size = data bytes + this: "WAVE" and every header byte after it.
constexpr uint32_t kWavRiffSizeOverData = kWavWriterHeaderBytes - 8;
// The largest data size whose RIFF size still fits the header's 32 bits.
constexpr int64_t kWavMaxDataBytes = int64_t(0xFFFFFFFFu) - kWavRiffSizeOverData;

inline uint16_t WavLoad16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t WavLoad32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void WavStore16(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void WavStore32(uint8_t* p, uint32_t v)
{
    WavStore16(p, v);
    WavStore16(p + 2, v >> 16);
}
