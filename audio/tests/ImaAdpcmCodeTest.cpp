// ImaAdpcmChannel on its own: codes against a model of the IMA/DVI standard
// written here, and encode -> decode round trips of whole signals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "audio/files/ImaAdpcm.h"

namespace {

// The standard's tables.
constexpr int32_t kSteps[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
constexpr int32_t kIndexSteps[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

struct ModelChannel {
    int32_t predictor = 0;
    int32_t index = 0;

    void Decode(uint32_t code)
    {
        const int32_t step = kSteps[index];
        int32_t difference = step >> 3;
        if (code & 4)
            difference += step;
        if (code & 2)
            difference += step >> 1;
        if (code & 1)
            difference += step >> 2;
        predictor = std::clamp(predictor + ((code & 8) ? -difference : difference), -32768, 32767);
        index = std::clamp(index + kIndexSteps[code], 0, 88);
    }

    uint32_t Encode(int32_t sample)
    {
        int32_t difference = sample - predictor;
        uint32_t code = difference < 0 ? 8 : 0;
        difference = std::abs(difference);
        int32_t step = kSteps[index];
        for (uint32_t bit = 4; bit != 0; bit >>= 1, step >>= 1) {
            if (difference >= step) {
                code |= bit;
                difference -= step;
            }
        }
        Decode(code);
        return code;
    }
};

std::vector<int32_t> Signal(const char* kind, int32_t frames)
{
    std::mt19937 random(7);
    std::uniform_int_distribution<int32_t> anyValue(-32768, 32767);
    std::vector<int32_t> out;
    for (int32_t i = 0; i < frames; ++i) {
        const std::string name = kind;
        if (name == "silence" || (name == "noise, then silence" && i >= 200))
            out.push_back(0);
        else if (name == "sine")
            out.push_back(int32_t(std::lround(16000.0 * std::sin(i * 2.0 * std::numbers::pi * 440.0 / 22050.0))));
        else if (name == "full-scale square")
            out.push_back((i / 50) % 2 ? -32768 : 32767);
        else
            out.push_back(anyValue(random));
    }
    return out;
}

}  // namespace

// Every code, predictor and step index as the standard has them, for signals
// that keep the step small, drive it to the top, and clamp the predictor.
TEST(ImaAdpcmCode, EncodesAndDecodesAsTheStandard)
{
    for (const char* kind : {"silence", "noise, then silence", "sine", "full-scale square", "noise"}) {
        ImaAdpcmChannel encoder, decoder;
        ModelChannel model;
        const std::vector<int32_t> signal = Signal(kind, 4000);
        for (size_t i = 0; i < signal.size(); ++i) {
            const uint32_t code = encoder.EncodeSample(signal[i]);
            ASSERT_EQ(code, model.Encode(signal[i])) << kind << " sample " << i;
            ASSERT_EQ(decoder.DecodeNibble(code), model.predictor) << kind << " sample " << i;
            ASSERT_EQ(encoder.predictor, model.predictor) << kind << " sample " << i;
            ASSERT_EQ(encoder.stepIndex, model.index) << kind << " sample " << i;
            ASSERT_EQ(decoder.stepIndex, model.index) << kind << " sample " << i;
        }
    }
}

// Round trips: wherever the step can reach the sample from the predictor
// (a difference below 1.75 steps) the decoded sample is within a quarter
// step of it; a sine settles to a small error, and silence brings the step
// back to its smallest size.
TEST(ImaAdpcmCode, RoundTripStaysNearTheSignal)
{
    struct RoundTripCase {
        const char* kind;
        int32_t maxSettledError;     // over the last 1000 samples; -1: any
        int32_t finalStepIndex;      // -1: any
    } cases[] = {{"silence", 0, 0},
                 {"noise, then silence", 0, 0},
                 {"sine", 600, -1},
                 {"full-scale square", -1, -1},
                 {"noise", -1, -1}};
    for (const RoundTripCase& c : cases) {
        ImaAdpcmChannel encoder, decoder;
        const std::vector<int32_t> signal = Signal(c.kind, 4000);
        int32_t settled = 0;
        for (size_t i = 0; i < signal.size(); ++i) {
            const int32_t step = kSteps[encoder.stepIndex];
            const int32_t reach = step + (step >> 1) + (step >> 2);
            const bool reachable = std::abs(signal[i] - encoder.predictor) < reach;
            const int32_t decoded = decoder.DecodeNibble(encoder.EncodeSample(signal[i]));
            const int32_t error = std::abs(decoded - signal[i]);
            if (reachable) {
                ASSERT_LE(error, step >> 2) << c.kind << " sample " << i;
            }
            if (i + 1000 >= signal.size())
                settled = std::max(settled, error);
        }
        if (c.maxSettledError >= 0) {
            EXPECT_LE(settled, c.maxSettledError) << c.kind;
        }
        if (c.finalStepIndex >= 0) {
            EXPECT_EQ(decoder.stepIndex, c.finalStepIndex) << c.kind;
        }
    }
}
