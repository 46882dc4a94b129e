// The seam optimisation of one basis: every stitching texel tries one
// luminance step down and one up and keeps the colour with the least error,
// its distance from the baked value plus the mismatch of the two sides at the
// points it feeds, pass after pass until a pass changes nothing.
//
// Every change strictly lowers the sum of those errors over all texels and
// points (a texel's listed points are all the points whose samples read it),
// so the passes end.
#include <limits>

#include "core/system/Log.h"
#include "engine/lightmap/Lightmapper.h"
#include "image/bitmap/PixelWord.h"

namespace {

// In an occlusion bake a texel never moves this far (squared, over red,
// green and blue bytes) from its baked value.
constexpr int32_t kOcclusionDriftLimit = 3072;
constexpr double kRejectedError = 1e307;

int32_t SquaredRgbDistance(const Image::Color& a, const Image::Color& b)
{
    const int32_t r = int32_t(a.r) - int32_t(b.r);
    const int32_t g = int32_t(a.g) - int32_t(b.g);
    const int32_t bl = int32_t(a.b) - int32_t(b.b);
    return r * r + g * g + bl * bl;
}

// The pixel with its luminance one step up or down (through Y, Cb, Cr
// bytes); unchanged at the end of the range. Alpha is kept.
uint32_t LuminanceStep(uint32_t pixel, int32_t step)
{
    Image::Color color = Image::UnpackPixel(pixel);
    uint8_t y, cb, cr;
    color.RgbToYCbCr(y, cb, cr);
    if ((step < 0 && y == 0) || (step > 0 && y == 255))
        return pixel;
    color.YCbCrToRgb(int32_t(y) + step, cb, cr);
    return (pixel & ~Image::kPixelColorBits) | (Image::PackedColor(color).packed & Image::kPixelColorBits);
}

// One basis's pages during the optimisation of one texel.
class SeamTexelError {
public:
    SeamTexelError(Atlas& atlas, const LightmapSeams& seams, const LightmapStitchTexel& texel, uint32_t reference,
                   bool occlusion)
        : atlas_(atlas), seams_(seams), texel_(texel),
          pixel_(atlas.GetPage(texel.key.page)->GetBitmap().Row(texel.key.y)[texel.key.x]),
          reference_(Image::UnpackPixel(reference)), occlusion_(occlusion)
    {
    }

    uint32_t& Pixel() { return pixel_; }

    // The error of the texel holding candidate, summed only while it stays
    // below limit: past it the candidate has lost anyway.
    double Of(uint32_t candidate, double limit)
    {
        const int32_t drift = SquaredRgbDistance(Image::UnpackPixel(candidate), reference_);
        if (occlusion_ && drift >= kOcclusionDriftLimit)
            return kRejectedError;
        double error = double(drift);
        const uint32_t kept = pixel_;
        pixel_ = candidate;
        for (int32_t i = 0; i < texel_.points.count && error < limit; ++i) {
            const LightmapStitchPoint& point = seams_.points[texel_.points[i]];
            const Image::Color a = atlas_.GetPage(point.pageA)->GetBitmap().SampleBilinear(point.a.x, point.a.y);
            const Image::Color b = atlas_.GetPage(point.pageB)->GetBitmap().SampleBilinear(point.b.x, point.b.y);
            error += double(SquaredRgbDistance(a, b));
        }
        pixel_ = kept;
        return error;
    }

private:
    Atlas& atlas_;
    const LightmapSeams& seams_;
    const LightmapStitchTexel& texel_;
    uint32_t& pixel_;
    Image::Color reference_;
    bool occlusion_;
};

}  // namespace

int32_t Lightmapper::OptimizeSeamBasis(int32_t basis, const LightmapSeams& seams)
{
    const bool occlusion = aoDistance > 0.0f;
    if (basis == 2 || (basis > 0 && occlusion))
        return 0;
    LogLine::Printf("Basis %d", int(basis));
    Atlas& atlas = atlases[basis];
    int32_t passes = 0;
    for (bool changed = true; changed;) {
        changed = false;
        ++passes;
        for (const LightmapStitchTexel& texel : seams.texels) {
            const uint32_t reference = seams.references[basis][texel.key.page].Row(texel.key.y)[texel.key.x];
            SeamTexelError error(atlas, seams, texel, reference, occlusion);
            const uint32_t current = error.Pixel();
            uint32_t best = current;
            double bestError = error.Of(current, std::numeric_limits<double>::infinity());
            // Down first; up from whichever of the two is better. A step that
            // changes nothing cannot win.
            for (int32_t step : {-1, 1}) {
                const uint32_t candidate = LuminanceStep(best, step);
                if (candidate == best)
                    continue;
                const double candidateError = error.Of(candidate, bestError);
                if (candidateError < bestError) {
                    best = candidate;
                    bestError = candidateError;
                }
            }
            if (best != current) {
                error.Pixel() = best;
                changed = true;
            }
        }
    }
    return passes;
}
