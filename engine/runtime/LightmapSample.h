#pragma once
// LightmapSample: the map's lighting at a surface point, as objects outside
// the lightmapped geometry (models, plants) take it: where the dominant light
// comes from, its colour, and the ambient rest. The nine floats in this order
// are what the actors' lighting probe keeps.
#include "geom/Vec3.h"

struct LightmapSample {
    Geom::Vec3 direction;                        // unit, world space, towards the light
    Geom::Vec3 directionalColour;
    Geom::Vec3 ambientColour;
};
static_assert(sizeof(LightmapSample) == 36, "nine floats");
