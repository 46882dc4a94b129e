#pragma once
// The bitmap pixel word 0xAARRGGBB taken apart; Image::PackedColor puts it
// together.
#include <cstdint>

#include "image/Color.h"

namespace Image {

constexpr uint32_t kPixelAlphaShift = 24;
constexpr uint32_t kPixelColorBits = 0x00FFFFFFu;

constexpr uint32_t PixelAlpha(uint32_t pixel) { return pixel >> kPixelAlphaShift; }

constexpr Color UnpackPixel(uint32_t pixel)
{
    return Color(uint8_t(pixel >> 16), uint8_t(pixel >> 8), uint8_t(pixel), uint8_t(pixel >> kPixelAlphaShift));
}

}  // namespace Image
