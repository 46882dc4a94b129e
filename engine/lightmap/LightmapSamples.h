#pragma once
// Where a texel's lighting samples lie and what each weighs, and the surface
// point a sample evaluates to.
#include <cstdint>

#include "geom/Vec2.h"
#include "geom/Vec3.h"
#include "geom/Vec4.h"

constexpr int32_t kLightmapMaxSamples = 49;

// Offsets from the texel centre in texels; a single sample uses entry 0.
extern const Geom::Vec2 LightmapSampleOffsets[kLightmapMaxSamples];
// A texel's value is the weighted sum over all its samples divided by the sum
// of all weights, so samples on no triangle darken it.
extern const float LightmapSampleWeights[kLightmapMaxSamples];

struct LightmapSurfacePoint {
    Geom::Vec3 position;
    Geom::Vec3 normal;                      // unit
    Geom::Vec4 tangent;                     // xyz unit; w the interpolated handedness
};

// The corners the samples of one triangle lie on (pulled in from chart
// borders), kept while a walk's samples stay on that triangle.
struct LightmapSampleCorners {
    int32_t triangle = -1;
    Geom::Vec3 corners[3];
};
