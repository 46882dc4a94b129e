#pragma once
// Whether a stretch of pixel words is opaque, sixteen a step: every decoded
// texture is asked, before its upload picks a format.
#include <cstdint>

namespace Image {

bool ArePixelsOpaque(const uint32_t* pixels, int32_t count);   // every alpha 255; true for none

}  // namespace Image
