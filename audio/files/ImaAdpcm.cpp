/*
 * Converts between 4-bit codes and 16-bit samples, and works out block sizes. DecodeNibble applies
 * a code to a channel's state, and EncodeSample ends by calling it, so both directions move that
 * state alike. Block decoding loads the states from the headers and then feeds them the groups.
 * The layout should first pass ImaAdpcmBlockFits, since the other block functions divide by the
 * channel count unchecked.
 */
#include "audio/files/ImaAdpcm.h"

#include <iterator>

namespace {

constexpr int32_t kImaStepSizes[] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
constexpr int32_t kImaMaxStepIndex = 88;
static_assert(std::size(kImaStepSizes) == kImaMaxStepIndex + 1);

// The sign bit has no say in the step size, so the second half repeats the first: small codes
// shrink the step, large ones grow it faster.
constexpr int32_t kImaIndexSteps[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

constexpr uint32_t kImaSignBit = 8;

int32_t ClampImaPredictor(int32_t v) { return v < -32768 ? -32768 : (v > 32767 ? 32767 : v); }
int32_t ClampImaStepIndex(int32_t v) { return v < 0 ? 0 : (v > kImaMaxStepIndex ? kImaMaxStepIndex : v); }

}  // namespace

int32_t ImaAdpcmChannel::DecodeNibble(uint32_t code)
{
    code &= 15;
    const int32_t step = kImaStepSizes[stepIndex];
    // From predictor 100 and index 8 (step 16), code 5 gives 2 + 16 + 4 = 22: the predictor
    // becomes 122 and the index 12.
    int32_t difference = step >> 3;
    if (code & 4)
        difference += step;
    if (code & 2)
        difference += step >> 1;
    if (code & 1)
        difference += step >> 2;
    if (code & kImaSignBit)
        difference = -difference;
    predictor = ClampImaPredictor(predictor + difference);
    stepIndex = ClampImaStepIndex(stepIndex + kImaIndexSteps[code]);
    return predictor;
}

uint32_t ImaAdpcmChannel::EncodeSample(int32_t sample)
{
    int32_t difference = sample - predictor;
    uint32_t code = 0;
    if (difference < 0) {
        code = kImaSignBit;
        difference = -difference;
    }
    int32_t step = kImaStepSizes[stepIndex];
    // Sample 120 from that same state leaves a difference of 20: 16 fits (bit 4), 8 does not, 4
    // does (bit 1), so the code is 5.
    for (uint32_t bit = 4; bit != 0; bit >>= 1) {
        if (difference >= step) {
            code |= bit;
            difference -= step;
        }
        step >>= 1;
    }
    // Called for its effect on the state: the next difference is taken from the decoded value, 122
    // here, so rounding errors do not pile up.
    DecodeNibble(code);
    return code;
}

bool ImaAdpcmBlockFits(int32_t blockAlign, int32_t channels)
{
    const int64_t rest = int64_t(blockAlign) - int64_t(kImaAdpcmHeaderBytes) * channels;
    return channels > 0 && rest >= 0 && rest % kImaAdpcmGroupBytes == 0;
}

int32_t ImaAdpcmFramesPerBlock(int32_t blockAlign, int32_t channels)
{
    return int32_t((int64_t(blockAlign) - int64_t(kImaAdpcmHeaderBytes) * channels) * 2 / channels + 1);
}

int64_t ImaAdpcmDecodedSamples(int32_t blockAlign, int32_t channels)
{
    const int64_t groups = (int64_t(blockAlign) - int64_t(kImaAdpcmHeaderBytes) * channels) / kImaAdpcmGroupBytes;
    // Rounded up for an uneven share: 20 bytes and 2 channels leave 3 groups, counted as 2 per
    // channel, so 34 samples, although the block has only 13 frames.
    const int64_t groupsPerChannel = (groups + channels - 1) / channels;
    return int64_t(channels) * (1 + kImaAdpcmSamplesPerGroup * groupsPerChannel);
}

void DecodeImaAdpcmBlock(const uint8_t* block, int32_t blockAlign, int32_t channels, ImaAdpcmChannel* states,
                         int16_t* decoded)
{
    for (int32_t c = 0; c < channels; ++c) {
        const uint8_t* header = block + c * kImaAdpcmHeaderBytes;
        states[c].predictor = int16_t(uint16_t(header[0] | header[1] << 8));
        states[c].stepIndex = ClampImaStepIndex(header[2]);
        decoded[c] = int16_t(states[c].predictor);
    }
    const uint8_t* group = block + channels * kImaAdpcmHeaderBytes;
    const int32_t groups = (blockAlign - channels * kImaAdpcmHeaderBytes) / kImaAdpcmGroupBytes;
    for (int32_t g = 0; g < groups; ++g, group += kImaAdpcmGroupBytes) {
        const int32_t channel = g % channels;
        ImaAdpcmChannel& state = states[channel];
        // Skips the header's frame and the channel's earlier groups: with 2 channels, group 3 is
        // channel 1's second and starts at (1 + 8) x 2 + 1 = 19.
        int16_t* out = decoded + (1 + int64_t(g / channels) * kImaAdpcmSamplesPerGroup) * channels + channel;
        for (int32_t i = 0; i < kImaAdpcmGroupBytes; ++i) {
            out[0] = int16_t(state.DecodeNibble(group[i]));
            out[channels] = int16_t(state.DecodeNibble(group[i] >> 4));
            out += 2 * channels;
        }
    }
}
