#include "app/opengl/GlTextureFormats.h"

#include "app/render/RenderTypes.h"

namespace {

// Rows by format number: internal format, bits per pixel, storage format and
// type, pixel format and type (all 0 after the bits: compressed only).
constexpr GlTextureFormat kGlTextureFormats[Render::kTextureFormatCount] = {
    {Gl::kRgba, 32, Gl::kRgba, Gl::kUnsignedByte, Gl::kBgra, Gl::kUnsignedByte},  // 0 "invalid": as "rgba"
    {Gl::kRgba, 32, Gl::kRgba, Gl::kUnsignedByte, Gl::kBgra, Gl::kUnsignedByte},  // 1 "rgba"
    {Gl::kRgb, 24, Gl::kRgb, Gl::kUnsignedByte, Gl::kBgra, Gl::kUnsignedByte},    // 2 "rgb"
    {Gl::kCompressedRgbS3tcDxt1, 4, 0, 0, 0, 0},                                  // 3 "dxt1"
    {Gl::kCompressedRgbaS3tcDxt1, 4, 0, 0, 0, 0},                                 // 4 "dxt1a"
    {Gl::kCompressedRgbaS3tcDxt3, 8, 0, 0, 0, 0},                                 // 5 "dxt3"
    {Gl::kCompressedRgbaS3tcDxt5, 8, 0, 0, 0, 0},                                 // 6 "dxt5"
    {Gl::kDepthComponent24, 32, Gl::kDepthComponent, Gl::kFloat, Gl::kDepthComponent, Gl::kFloat},  // 7 "depth"
    {Gl::kDepthComponent16, 16, Gl::kDepthComponent, Gl::kFloat, Gl::kDepthComponent, Gl::kFloat},  // 8 "depth16"
    {Gl::kRgba16f, 64, Gl::kRgba, Gl::kFloat, Gl::kBgra, Gl::kUnsignedByte},      // 9 "rgba16f"
    {Gl::kR8, 8, Gl::kRed, Gl::kUnsignedByte, Gl::kBgra, Gl::kUnsignedByte},      // 10 "r8"
    {Gl::kRg8, 16, Gl::kRg, Gl::kUnsignedByte, Gl::kBgra, Gl::kUnsignedByte},     // 11 "rg8"
};

}  // namespace

const GlTextureFormat& GlTextureFormatOf(int32_t format)
{
    if (format < 0 || format >= Render::kTextureFormatCount)
        format = Render::kFormatRgba;
    return kGlTextureFormats[format];
}
