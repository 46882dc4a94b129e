// The block encoder: forward transform, quantisation and the optional
// refinement by single +-1 changes. Nothing in the engine writes XIM files;
// tests build theirs with it.
#include <cstring>
#include <limits>

#include "geom/Mat8.h"
#include "image/xim/XimDct.h"
#include "image/xim/XimDctConstants.h"

namespace {

constexpr int32_t kXimValues = XimDct::kBlockValues;

// Squared error between the scaled samples and the block the coefficients
// decode to; stops adding once it reaches limit.
double XimReconstructionError(const int16_t (&coefficients)[kXimValues], const float (&prescaled)[kXimValues],
                              const float (&scaled)[kXimValues], double limit)
{
    int16_t decoded[kXimValues];
    XimDct::Inverse(coefficients, decoded, prescaled);
    double error = 0.0;
    for (int32_t i = 0; i < kXimValues && error < limit; ++i) {
        const double d = double(scaled[i]) - double(decoded[i]);
        error += d * d;
    }
    return error;
}

// The one change of -1 or +1 to a single coefficient that strictly lowers
// the error most, -1 tried first; applied, and its index returned (0: none).
int32_t RefineXimBlock(const float (&scaled)[kXimValues], const float (&table)[kXimValues],
                       int16_t (&coefficients)[kXimValues])
{
    float prescaled[kXimValues];
    std::memcpy(prescaled, table, sizeof(prescaled));
    XimDct::PrescaleTable(prescaled);
    double best = XimReconstructionError(coefficients, prescaled, scaled, std::numeric_limits<double>::infinity());
    int32_t bestIndex = -1;
    int32_t bestValue = 0;
    for (const int32_t change : {-1, +1}) {
        for (int32_t k = 0; k < kXimValues; ++k) {
            const int16_t original = coefficients[k];
            const int32_t changed = original + change;
            if (changed < INT16_MIN || changed > INT16_MAX)
                continue;
            coefficients[k] = int16_t(changed);
            const double error = XimReconstructionError(coefficients, prescaled, scaled, best);
            coefficients[k] = original;
            if (error < best) {
                best = error;
                bestIndex = k;
                bestValue = changed;
            }
        }
    }
    if (bestIndex < 0)
        return 0;
    coefficients[bestIndex] = int16_t(bestValue);
    return bestIndex;
}

template <typename Sample>
int32_t EncodeXimBlock(const Sample (&samples)[kXimValues], float scale, const float (&table)[kXimValues], bool refine,
                       int16_t (&out)[kXimValues])
{
    float scaled[kXimValues];
    float centred[kXimValues];
    for (int32_t i = 0; i < kXimValues; ++i) {
        scaled[i] = float(samples[i]) * scale;
        centred[i] = scaled[i] - kXimDcOffset;
    }
    float transformed[kXimValues];
    XimDct::Forward(centred, transformed);
    Geom::Mat8 frequencies;
    Geom::Mat8 steps;
    std::memcpy(&frequencies, transformed, sizeof(frequencies));
    std::memcpy(&steps, table, sizeof(steps));
    frequencies.DivideElements(steps);
    float ordered[kXimValues];
    Geom::Mat8::Permute(&frequencies, ordered, 0);
    for (int32_t k = 0; k < kXimValues; ++k)
        out[k] = XimRoundSample(ordered[k]);
    return refine ? RefineXimBlock(scaled, table, out) : 0;
}

}  // namespace

int32_t XimDct::EncodeBlock16(const int16_t (&samples)[kBlockValues], float scale, const float (&table)[kBlockValues],
                              bool refine, int16_t (&out)[kBlockValues])
{
    return EncodeXimBlock(samples, scale, table, refine, out);
}

int32_t XimDct::EncodeBlock32(const int32_t (&samples)[kBlockValues], float scale, const float (&table)[kBlockValues],
                              bool refine, int16_t (&out)[kBlockValues])
{
    return EncodeXimBlock(samples, scale, table, refine, out);
}
