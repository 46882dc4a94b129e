#pragma once
// LightmapPlacement: one cell of a light's dynamic lighting on an atlas page:
// the page, the texel rectangle and the cell's picture of every colour basis.
#include <cstdint>

#include "image/Rect.h"
#include "image/bitmap/Bitmap.h"

struct LightmapPlacement {
    static constexpr int32_t kBasisCount = 3;

    int32_t page = -1;
    Rect rect;
    Bitmap bitmaps[kBasisCount];
};
