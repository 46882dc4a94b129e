#pragma once
// The covered texels of a group task, in row order: each texel whose first
// sample lies on a triangle, with that triangle and the surface point at the
// texel's centre. What the gather and the occlusion rays start from.
#include <cstdint>

#include "engine/lightmap/LightmapSamples.h"

class Lightmapper;
class LightmapGroup;
struct LightmapGroupTask;

class LightmapTaskTexels {
public:
    LightmapTaskTexels(Lightmapper& lightmapper, int32_t task);

    // The next covered texel; false past the task's last row, or at a row's
    // start once the bake is cancelled.
    bool Next();

    int32_t x;
    int32_t y;
    int32_t triangle = -1;                  // the first sample's
    LightmapSurfacePoint surface;

private:
    Lightmapper& lightmapper_;
    const LightmapGroupTask& task_;
    const LightmapGroup& chart_;
    int32_t run_;
    int32_t samples_[kLightmapMaxSamples];
    LightmapSampleCorners corners_;
};
