#pragma once
// The one size limit of every reader of outside bytes in the image library
// (the bitmap stream form, the decoders, the font file): a header may claim
// anything, so a picture is made only when both sides are at most the render
// device's texture limit and its pixel count fits a bitmap of 256 MiB, which a
// 32-bit process can still hold.
#include <cstdint>

namespace Image {

inline constexpr int32_t kMaxImageSide = 16384;
inline constexpr int64_t kMaxImagePixels = int64_t(1) << 26;

constexpr bool IsAcceptedImageSize(int64_t width, int64_t height)
{
    return width >= 0 && height >= 0 && width <= kMaxImageSide && height <= kMaxImageSide &&
           width * height <= kMaxImagePixels;
}

}  // namespace Image
