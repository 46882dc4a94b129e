#pragma once
// LightmapPlacement: one cell of a light's dynamic lighting on an atlas page:
// the page, the texel rectangle and the cell's picture of every colour basis
// (imageCount of them, normally the bake's basis count).
#include <cstdint>

#include "image/Rect.h"
#include "image/bitmap/Bitmap.h"

struct LightmapPlacement {
    static constexpr int32_t kBasisCount = 3;

    int32_t page = -1;
    Rect rect;
    int32_t imageCount = 0;                         // bitmaps in use, 0..kBasisCount
    Bitmap bitmaps[kBasisCount];
};
