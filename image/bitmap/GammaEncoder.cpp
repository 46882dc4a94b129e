#include "image/bitmap/GammaEncoder.h"

#include <bit>
#include <cmath>

#include "image/Color.h"
#include "image/ColorRounding.h"

namespace {

// Where a search (8 steps an encode) has repaid its 255 bisections of powf.
constexpr int64_t kGammaSearchFromEncodes = 16384;

// Averages reach 1 and a little above through float sums; from 2 up every
// positive gamma encodes 255.
constexpr float kGammaSearchCeiling = 2.0f;

}  // namespace

namespace Image {

GammaEncoder::GammaEncoder(float gamma) : gamma_(gamma), inverse_(1.0f / gamma) { BuildGammaTable(linear_, gamma); }

uint32_t GammaEncoder::EncodeByPow(float average) const { return RoundToByte(255.0f * powf(average, inverse_)); }

bool GammaEncoder::PrepareFor(int64_t count)
{
    if (searched_ || count < kGammaSearchFromEncodes || !(gamma_ > 0.0f) || !std::isfinite(gamma_))
        return searched_;
    // Non-negative floats order as their bit patterns: each start is a
    // bisection over those, from the previous start up.
    uint32_t low = 0;
    for (uint32_t b = 1; b < 256; ++b) {
        uint32_t high = std::bit_cast<uint32_t>(kGammaSearchCeiling);
        while (low < high) {
            const uint32_t middle = low + (high - low) / 2;
            if (EncodeByPow(std::bit_cast<float>(middle)) >= b)
                high = middle;
            else
                low = middle + 1;
        }
        starts_[b] = std::bit_cast<float>(low);
    }
    searched_ = true;
    return true;
}

// The largest b whose start is at most the average; 0 for NaN, like powf's
// NaN rounded.
uint32_t GammaEncoder::EncodeBySearch(float average) const
{
    uint32_t b = 0;
    for (uint32_t step = 128; step != 0; step >>= 1) {
        if (starts_[b + step] <= average)
            b += step;
    }
    return b;
}

}  // namespace Image
