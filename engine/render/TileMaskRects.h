#pragma once
// The rectangles of the screen tiles named by a 64-bit mask, exactly as a
// Region holding those tiles lists them: band by band from the top, left to
// right, neighbouring pieces of a band joined and neighbouring rows with the
// same spans merged into one band. Built straight from the 8 x 8 grid, where
// adding each row's runs to a Region and normalising it cost several times
// the sub-frustum work the rectangles are for.
#include <cstdint>

#include "core/containers/Array.h"
#include "image/Rect.h"

// tileRects: the 64 tiles, tile t = 8 x row + column, rows stacked without
// gaps and each row's tiles side by side (the dynamic visibility's tiles).
void TileMaskRects(const Rect* tileRects, uint64_t mask, Array<Rect>& out);
