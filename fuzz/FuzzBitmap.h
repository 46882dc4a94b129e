#pragma once
// Pixel comparison for the fuzz targets of the image readers.
#include <cstring>

#include "image/bitmap/Bitmap.h"

inline bool FuzzSamePixels(const Bitmap& a, const Bitmap& b)
{
    if (a.Width() != b.Width() || a.Height() != b.Height())
        return false;
    for (int32_t y = 0; y < a.Height(); ++y)
        if (std::memcmp(a.Row(y), b.Row(y), size_t(a.Width()) * 4) != 0)
            return false;
    return true;
}
