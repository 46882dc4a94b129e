#pragma once
// The numeric vocabularies that every render-device operation and every
// recorded command shares, plain ints by number (command buffers store them
// as they are), and the device statistics.
//
// Primitive type       0 points, 1 lines, 2 line strip, 3 triangles, 4 triangle strip, 5 fan
// Buffer usage         0 static, 1 dynamic, 2 stream
// Texture kind         0 "2d", 1 "cube"
// Texture format       0 "invalid" .. 11 "rg8" (TextureFormat below, names in kTextureFormatNames)
// Cube face            0..5 = +X, -X, +Y, -Y, +Z, -Z; any other value (-1) the 2D target
// Attribute type       0 byte, 1 unsigned byte, 2 short, 3 unsigned short, 4 float;
//                      5..8 are 0..3 normalised
// Blend factor         0 blending off, 1..15 the GL factors from GL_ZERO on
// Depth function       0 never .. 7 always (GL value 0x200 + n)
// Cull mode            0 off, 1 back faces, 2 front faces
// Clear flags          bit 0 colour, bit 1 depth, bit 2 stencil
// Colour mask          bit 0 red, 1 green, 2 blue, 3 alpha
// Attachment point     0..3 colour attachments, 4 depth, 5 stencil
// Render buffer format 0..3 colour, 4 depth, 5 stencil (also the attachment point)
// Minification filter  0 nearest, 1 linear, 2..4 the mipmap filters, 5 and above linear-mipmap-linear
// Device string        0 vendor, 1 renderer, 2 version, 3 shading-language version
// Default texture      colour 0 black, 1 white, 2 grey, taken (index & 3) mod 3
#include <cstddef>
#include <cstdint>

namespace Render {

enum PrimitiveType : int32_t { kPoints, kLines, kLineStrip, kTriangles, kTriangleStrip, kTriangleFan };
enum BufferUsage : int32_t { kUsageStatic, kUsageDynamic, kUsageStream };
enum TextureKind : int32_t { kTexture2D, kTextureCube };
enum TextureFormat : int32_t {
    kFormatInvalid, kFormatRgba, kFormatRgb, kFormatDxt1, kFormatDxt1a, kFormatDxt3, kFormatDxt5,
    kFormatDepth, kFormatDepth16, kFormatRgba16f, kFormatR8, kFormatRg8, kTextureFormatCount
};
enum AttributeType : int32_t {
    kAttribByte, kAttribUnsignedByte, kAttribShort, kAttribUnsignedShort, kAttribFloat,
    kAttribNormByte, kAttribNormUnsignedByte, kAttribNormShort, kAttribNormUnsignedShort
};
enum CullMode : int32_t { kCullOff, kCullBack, kCullFront };
enum ClearFlags : int32_t { kClearColor = 1, kClearDepth = 2, kClearStencil = 4 };
enum AttachmentPoint : int32_t { kAttachColor0, kAttachColor1, kAttachColor2, kAttachColor3, kAttachDepth, kAttachStencil,
                                 kAttachmentCount };
enum RenderBufferFormat : int32_t { kRenderBufferColor = 0, kRenderBufferDepth = 4, kRenderBufferStencil = 5 };
enum DeviceString : int32_t { kStringVendor, kStringRenderer, kStringVersion, kStringShadingLanguage };

constexpr int32_t kFace2D = -1;                      // the cube-face value that names the 2D target
constexpr int32_t kTextureUnitCount = 16;
constexpr int32_t kMaxTextureSize = 16384;

inline constexpr const char* kTextureKindNames[2] = {"2d", "cube"};
inline constexpr const char* kTextureFormatNames[kTextureFormatCount] = {
    "invalid", "rgba", "rgb", "dxt1", "dxt1a", "dxt3", "dxt5", "depth", "depth16", "rgba16f", "r8", "rg8"};

// A {source, destination} factor pair used for colour and alpha alike.
struct BlendPreset {
    int32_t source;
    int32_t destination;
};
// 0 off, 1 alpha, 2 additive, 3 multiply, 4 double multiply, 5 screen, 6, 7
// premultiplied alpha, 8 invert. Callers index it unchecked.
inline constexpr BlendPreset kBlendPresets[9] = {{0, 0}, {5, 6}, {2, 2}, {9, 1}, {9, 3},
                                                 {2, 4}, {2, 5}, {2, 6}, {10, 1}};
inline constexpr int32_t kBlendOff = 0;
inline constexpr int32_t kBlendAlpha = 1;

}  // namespace Render

// Device statistics; the profiler view reads the words at these offsets.
struct RenderStats {
    int32_t drawCalls = 0;
    int32_t triangles = 0;
    int32_t lines = 0;
    int32_t points = 0;
    alignas(8) uint64_t bytesUploaded = 0;            // buffer data, texture data and uniform values
};

static_assert(offsetof(RenderStats, drawCalls) == 0 && offsetof(RenderStats, triangles) == 4 &&
              offsetof(RenderStats, lines) == 8 && offsetof(RenderStats, points) == 12 &&
              offsetof(RenderStats, bytesUploaded) == 16 && sizeof(RenderStats) == 24);
