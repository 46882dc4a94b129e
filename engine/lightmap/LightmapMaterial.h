#pragma once
// LightmapMaterial: one per distinct material name of the scene, in order of
// first use: what the lighting stages need of a surface.
#include <cstdint>

#include "core/object/RefCounted.h"
#include "core/text/String.h"
#include "geom/Vec3.h"
#include "image/bitmap/BitMask.h"
#include "image/bitmap/Bitmap.h"

struct LightmapMaterial {
    String name;
    int32_t first = 0;                      // the record's two integers, 0 and 1 as made
    int32_t second = 1;
    Ref<BitMask> mask;                      // alpha >= 128; null until an image is set
    Geom::Vec3 emissive{0, 0, 0};
    Geom::Vec3 reflectance{1, 1, 1};
    Ref<Bitmap> images[2][2];               // two pairs; the lighting stages use the second
    int32_t flags = 0;                      // 0x2 and 0x80 of the first triangle that used the name
};
