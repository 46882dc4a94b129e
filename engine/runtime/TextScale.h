#pragma once
// The scale of the overlays' text for a screen size: 1 below 1024 pixels on
// the smaller side, else that side / 1024 in whole numbers.
#include <algorithm>
#include <cstdint>

inline int32_t OverlayTextScale(int32_t width, int32_t height)
{
    const int32_t side = std::min(width, height);
    return side < 1024 ? 1 : side / 1024;
}
