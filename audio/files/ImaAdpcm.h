#pragma once
// IMA ADPCM, the IMA/DVI standard as WAV files store it (format tag 0x11):
// 4-bit codes that step a predictor through an 89-entry table of step sizes.
//
// A block of block-align bytes holds, per channel, a 4-byte header (predictor
// as a signed 16-bit value, which is also the block's first sample; step
// index as a byte, clamped to 88; one reserved byte), then 4-byte groups that
// take turns between the channels in ascending order, each holding 8
// consecutive samples of its channel, two per byte, low nibble first.
// Frames per block = (block align - 4 x channels) x 2 / channels + 1.
//
// The groups need not divide evenly between the channels: a channel may then
// decode a group more than the block's frame count hands out. The decoded
// block therefore holds channels x (1 + 8 x ceil(groups / channels)) samples,
// groups = (block align - 4 x channels) / 4; the samples that no group writes
// keep whatever the buffer held (zero when it was made zeroed).
#include <cstdint>

struct ImaAdpcmChannel {
    int32_t predictor = 0;                       // always within -32768..32767
    int32_t stepIndex = 0;                       // always within 0..88

    int32_t DecodeNibble(uint32_t code);         // the low four bits; returns the new predictor
    // The code whose decoding comes nearest to sample by successive
    // approximation; predictor and step index move as DecodeNibble moves them,
    // so an encoder and a decoder stay in step.
    uint32_t EncodeSample(int32_t sample);
};

constexpr int32_t kImaAdpcmHeaderBytes = 4;      // per channel
constexpr int32_t kImaAdpcmGroupBytes = 4;
constexpr int32_t kImaAdpcmSamplesPerGroup = 8;

// The block's layout is usable: at least each channel's header, and whole groups after them.
bool ImaAdpcmBlockFits(int32_t blockAlign, int32_t channels);
int32_t ImaAdpcmFramesPerBlock(int32_t blockAlign, int32_t channels);
int64_t ImaAdpcmDecodedSamples(int32_t blockAlign, int32_t channels);  // the decoded block's size

// Decodes one block (ImaAdpcmBlockFits) into interleaved 16-bit frames; the
// channel states start from the block's headers and end where its codes leave them.
void DecodeImaAdpcmBlock(const uint8_t* block, int32_t blockAlign, int32_t channels, ImaAdpcmChannel* states,
                         int16_t* decoded);
