#pragma once
// Filling a stretch of pixel words with one pixel, sixteen a step: pages of
// atlases and the rows of chart images are millions of pixels.
#include <cstdint>

namespace Image {

void FillPixelWords(uint32_t* pixels, int32_t count, uint32_t pixel);

}  // namespace Image
