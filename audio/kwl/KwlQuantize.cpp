// The encoder's quantiser: a fixed hearing-threshold curve decides which
// coefficients are kept, and the exponent of each channel and frame is the
// candidate that spreads the kept coefficients over the most code values.
//
// With the flags the encoder writes (0x3F): the masking level is the
// coefficient's magnitude, the threshold offset 113 dB, L = h - 1, and code
// 0 of the range is coefficient 1 (coefficient 0 is stored raw).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/kwl/KwlFile.h"
#include "audio/kwl/KwlLevels.h"

namespace {

constexpr double kKwlThresholdOffsetDb = 113.0;
constexpr double kKwlLowestFrequencyHz = 16.0;
constexpr double kKwlHighestFrequencyHz = 16000.0;
constexpr int32_t kKwlExponentCandidates = 8;    // e_j = j x 0.25 x the default exponent
constexpr float kKwlExponentStep = 0.25f;

// The threshold in dB at f kHz (the shape of the threshold in quiet), offset
// to the coefficients' scale.
double KwlThresholdDb(double f, double qualityOffset)
{
    return 3.64 * std::pow(f, -0.8) - 6.5 * std::exp(-0.6 * (f - 3.3) * (f - 3.3)) + 0.001 * std::pow(f, 4.0) -
           kKwlThresholdOffsetDb + qualityOffset;
}

}  // namespace

// Coefficient k lies at k x (rate / 2) / N Hz. Evaluated in double: single
// precision is off by about 2e-6 here.
void KwlFile::BuildThresholdCurve()
{
    const int32_t n = header_.frameLength;
    const double nyquist = double(header_.sampleRate) * 0.5;
    for (int32_t k = 0; k < n; ++k) {
        const double hz = std::clamp(double(k) * nyquist / double(n), kKwlLowestFrequencyHz, kKwlHighestFrequencyHz);
        threshold_[k] = float(DecibelsToAmplitude(KwlThresholdDb(hz / 1000.0, double(qualityOffset_))));
    }
    for (int32_t k = 0; k < n; ++k) {
        const float below = threshold_[std::max(k - 1, 0)], above = threshold_[std::min(k + 1, n - 1)];
        maskingThreshold_[k] = std::min({below, threshold_[k], above});
    }
}

// The masking test and ln |v| once; then each candidate exponent e gives
// codes from exp(e ln |v|) = |v|^e. Ties keep the smaller exponent.
float KwlFile::ChooseExponent(const float* spectrum, float peak)
{
    const int32_t n = header_.frameLength;
    const float inversePeak = 1.0f / peak;
    for (int32_t k = 1; k < n; ++k) {
        const float magnitude = std::fabs(spectrum[k]);
        magnitudeLogs_[k] = maskingThreshold_[k] <= magnitude ? std::log(magnitude * inversePeak) : -INFINITY;
    }
    int32_t best = INT32_MAX;
    float chosen = defaultExponent_;
    for (int32_t j = 1; j <= kKwlExponentCandidates; ++j) {
        const float exponent = float(j) * kKwlExponentStep * defaultExponent_;
        const int32_t score = QuantizeChannel(spectrum, exponent);
        if (score < best) {
            best = score;
            chosen = exponent;
            memcpy(bestCodes_.items, codes_.items, size_t(n));
        }
    }
    memcpy(codes_.items, bestCodes_.items, size_t(n));
    return chosen;
}

// q = sign(v) |v|^e L to the nearest integer, halves away from zero, within
// -h..h-1; the code is q + h. Code byte 0 is not stored.
int32_t KwlFile::QuantizeChannel(const float* spectrum, float exponent)
{
    const int32_t n = header_.frameLength;
    const int32_t half = (1 << header_.codeBits) / 2;
    const float level = float(half - 1);
    uint8_t seen[kKwlMaxCodes] = {};
    int32_t distinct = 0;
    codes_[0] = 0;
    for (int32_t k = 1; k < n; ++k) {
        // A NaN magnitude (from a non-finite gain) saturates instead of converting.
        const float rounded = std::exp(exponent * magnitudeLogs_[k]) * level + 0.5f;
        const int32_t limit = spectrum[k] < 0.0f ? half : half - 1;
        const int32_t q = rounded < float(limit) ? int32_t(rounded) : limit;
        const uint8_t code = uint8_t(spectrum[k] < 0.0f ? half - q : half + q);
        codes_[k] = code;
        distinct += seen[code] == 0;
        seen[code] = 1;
    }
    return kKwlMaxCodes - distinct;
}
