// The chart filter: a separable Gaussian that reads only covered texels, so
// light never bleeds in from texels that no triangle covers.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/containers/StackArray.h"
#include "engine/lightmap/Lightmapper.h"

namespace {

// The texel a tap reads: wrapped round a closed line, then held to the line,
// so taps beyond an open end read its end texel.
int32_t LightmapFilterTap(int32_t at, int32_t count, bool wrap)
{
    if (wrap)
        at = (at + count) % count;
    return std::clamp(at, 0, count - 1);
}

// One pass along a line of count texels: entry i of the line is
// base[i * stride]; wrap joins the line's ends.
void LightmapFilterLine(const Geom::Vec3* in, Geom::Vec3* out, const bool* covered, int32_t count, int32_t stride,
                        const float* weights, int32_t kernel, bool wrap)
{
    const int32_t half = kernel / 2;
    for (int32_t i = 0; i < count; ++i) {
        int32_t start = 0, end = kernel;
        for (int32_t k = 0; k < kernel; ++k) {
            if (covered[LightmapFilterTap(i + k - half, count, wrap) * stride])
                continue;
            if (k < half)
                start = std::max(start, k + 1);
            else
                end = std::min(end, k);
        }
        Geom::Vec3 sum(0, 0, 0);
        float weightSum = 0.0f;
        for (int32_t k = start; k < end; ++k) {
            sum += in[LightmapFilterTap(i + k - half, count, wrap) * stride] * weights[k];
            weightSum += weights[k];
        }
        out[i * stride] = weightSum > 0.0f ? sum / weightSum : Geom::Vec3(0, 0, 0);
    }
}

}  // namespace

void Lightmapper::FilterChart(int32_t kernel, int32_t chartIndex, bool layers)
{
    LightmapGroup& chart = *charts[chartIndex];
    if (chart.staticModelChart || kernel < 1 || chart.texelCount <= 0)
        return;
    StackArray<float, 64> weights;
    weights.Resize(kernel);
    const float sigma = float(kernel) / 2.5f;
    float total = 0.0f;
    for (int32_t i = 0; i < kernel; ++i) {
        const float d = float(std::abs(kernel / 2 - i));
        weights[i] = std::exp(-d * d / (2.0f * sigma * sigma)) / std::sqrt(2.0f * std::numbers::pi_v<float> * sigma * sigma);
        total += weights[i];
    }
    for (int32_t i = 0; i < kernel; ++i)
        weights[i] /= total;

    Array<bool> covered;
    covered.Resize(chart.texelCount);
    int32_t samples[kLightmapMaxSamples];
    int32_t run = 0;
    for (int32_t texel = 0; texel < chart.texelCount; ++texel) {
        DecodeTexelSamples(chart, samples, run);
        covered[texel] = samples[0] >= 0;
    }
    const LightmapPatch* patch = chart.patchIndex >= 0 ? &patches[chart.patchIndex] : nullptr;
    const bool wrapU = patch && patch->closedU, wrapV = patch && patch->closedV;
    const bool lightingLayers = aoDistance > 0.0f || layers;
    const int32_t count = lightingLayers ? std::min(basisCount, 3) : 3;
    Array<Geom::Vec3> scratch;
    for (int32_t b = 0; b < count; ++b) {
        Array<Geom::Vec3>& layer = lightingLayers ? chart.layers[b] : chart.bounceLayers[b];
        if (layer.count != chart.texelCount)
            continue;
        scratch.Resize(chart.texelCount);
        for (int32_t y = 0; y < chart.height; ++y) {
            const int32_t row = y * chart.width;
            LightmapFilterLine(layer.begin() + row, scratch.begin() + row, covered.begin() + row, chart.width, 1,
                               weights.begin(), kernel, wrapU);
        }
        layer.Swap(scratch);
        for (int32_t x = 0; x < chart.width; ++x)
            LightmapFilterLine(layer.begin() + x, scratch.begin() + x, covered.begin() + x, chart.height, chart.width,
                               weights.begin(), kernel, wrapV);
        layer.Swap(scratch);
    }
}
