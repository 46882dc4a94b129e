/*
 * Fixes the widths of the GL scalar types and names the enumerants passed to the driver. The
 * driver is called through function pointers, so a type of another width here would break those
 * calls without a compile error. The aliases are global and GLsync has its own struct tag, so a
 * source file cannot include a system GL header as well. The constants sit in namespace Gl and
 * carry no type beyond their integer, so nothing stops one group's value from being passed where
 * another's belongs.
 */
#pragma once
// OpenGL's scalar types and the enumerant values the engine uses, written out
// here so that no system header is needed: the values are fixed by the
// OpenGL registry and never change.
#include <cstddef>
#include <cstdint>

using GLenum = uint32_t;
using GLboolean = uint8_t;
using GLbitfield = uint32_t;
using GLint = int32_t;
using GLuint = uint32_t;
using GLsizei = int32_t;
using GLfloat = float;
using GLdouble = double;
using GLchar = char;
using GLubyte = uint8_t;
using GLsizeiptr = ptrdiff_t;
using GLintptr = ptrdiff_t;
using GLsync = struct GLsyncObject*;
using GLuint64 = uint64_t;

namespace Gl {

// Zero also appears below as kPoints and kZero: the argument it is passed for decides the meaning.
constexpr GLenum kNone = 0;
constexpr GLenum kFalse = 0;
constexpr GLenum kTrue = 1;

// Primitive modes.
constexpr GLenum kPoints = 0x0000;
constexpr GLenum kLines = 0x0001;
// 0x0002, GL_LINE_LOOP, is left out, so these modes are not a gapless range to index a table by.
constexpr GLenum kLineStrip = 0x0003;
constexpr GLenum kTriangles = 0x0004;
constexpr GLenum kTriangleStrip = 0x0005;
constexpr GLenum kTriangleFan = 0x0006;

// Separate bits, joined with | into one glClear mask: all three together are 0x4500.
constexpr GLbitfield kDepthBufferBit = 0x00000100;
constexpr GLbitfield kStencilBufferBit = 0x00000400;
constexpr GLbitfield kColorBufferBit = 0x00004000;

// Blend factors.
constexpr GLenum kZero = 0;
constexpr GLenum kOne = 1;
// From here to kOneMinusDstColor an even value is the factor and the odd value after it is its
// complement.
constexpr GLenum kSrcColor = 0x0300;
constexpr GLenum kOneMinusSrcColor = 0x0301;
constexpr GLenum kSrcAlpha = 0x0302;
constexpr GLenum kOneMinusSrcAlpha = 0x0303;
constexpr GLenum kDstAlpha = 0x0304;
constexpr GLenum kOneMinusDstAlpha = 0x0305;
constexpr GLenum kDstColor = 0x0306;
constexpr GLenum kOneMinusDstColor = 0x0307;
constexpr GLenum kSrcAlphaSaturate = 0x0308;
// The four constant factors read the colour set by glBlendColor, so their result depends on that
// state as well as on the pixels.
constexpr GLenum kConstantColor = 0x8001;
constexpr GLenum kOneMinusConstantColor = 0x8002;
constexpr GLenum kConstantAlpha = 0x8003;
constexpr GLenum kOneMinusConstantAlpha = 0x8004;

// GL numbers its eight comparisons in a row, so n runs 0..7: n = 3 gives 0x0203, GL_LEQUAL.
constexpr GLenum kNever = 0x0200;                    // depth functions: kNever + n

// Capabilities.
constexpr GLenum kCullFace = 0x0B44;
constexpr GLenum kDepthTest = 0x0B71;
constexpr GLenum kDither = 0x0BD0;
constexpr GLenum kBlend = 0x0BE2;
constexpr GLenum kScissorTest = 0x0C11;
constexpr GLenum kPolygonOffsetFill = 0x8037;
constexpr GLenum kMultisample = 0x809D;
constexpr GLenum kTextureCubeMapSeamless = 0x884F;

// Fences.
constexpr GLenum kSyncGpuCommandsComplete = 0x9117;
constexpr GLbitfield kSyncFlushCommandsBit = 0x00000001;

constexpr GLenum kFront = 0x0404;
constexpr GLenum kBack = 0x0405;

// Strings and queries.
constexpr GLenum kVendor = 0x1F00;
constexpr GLenum kRenderer = 0x1F01;
constexpr GLenum kVersion = 0x1F02;
constexpr GLenum kExtensions = 0x1F03;
constexpr GLenum kShadingLanguageVersion = 0x8B8C;
constexpr GLenum kNumExtensions = 0x821D;
constexpr GLenum kMaxVertexUniformVectors = 0x8DFB;
constexpr GLenum kMaxFragmentUniformVectors = 0x8DFD;

// Data types.
constexpr GLenum kByte = 0x1400;
constexpr GLenum kUnsignedByte = 0x1401;
constexpr GLenum kShort = 0x1402;
constexpr GLenum kUnsignedShort = 0x1403;
constexpr GLenum kUnsignedInt = 0x1405;
constexpr GLenum kFloat = 0x1406;

// Pixel formats and internal formats.
constexpr GLenum kDepthComponent = 0x1902;
constexpr GLenum kRed = 0x1903;
constexpr GLenum kRgb = 0x1907;
constexpr GLenum kRgba = 0x1908;
constexpr GLenum kBgra = 0x80E1;
constexpr GLenum kRg = 0x8227;
// From here to kDepthComponent24 the names are sized internal formats. The pixel format argument
// beside them has to be an unsized one, such as kRed or kDepthComponent.
constexpr GLenum kR8 = 0x8229;
constexpr GLenum kRg8 = 0x822B;
constexpr GLenum kRgba16f = 0x881A;
constexpr GLenum kDepthComponent16 = 0x81A5;
constexpr GLenum kDepthComponent24 = 0x81A6;
constexpr GLenum kDepthStencil = 0x84F9;
// 24 depth and 8 stencil bits share one 32-bit pixel, so a single buffer can serve both
// attachments.
constexpr GLenum kDepth24Stencil8 = 0x88F0;
constexpr GLenum kStencilIndex8 = 0x8D48;
// S3TC packs blocks of 4 x 4 pixels: 8 bytes a block for both DXT1 formats, or 4 bits per pixel,
// and 16 bytes for DXT3 and DXT5, or 8 bits.
constexpr GLenum kCompressedRgbS3tcDxt1 = 0x83F0;
constexpr GLenum kCompressedRgbaS3tcDxt1 = 0x83F1;
constexpr GLenum kCompressedRgbaS3tcDxt3 = 0x83F2;
constexpr GLenum kCompressedRgbaS3tcDxt5 = 0x83F3;

// Textures.
constexpr GLenum kTexture2D = 0x0DE1;
constexpr GLenum kTextureCubeMap = 0x8513;
// The six faces are consecutive, so GlTextureTargetOfFace can add the face number: face 5 is
// 0x851A. Images are uploaded to a face, while binding takes kTextureCubeMap.
constexpr GLenum kTextureCubeMapPositiveX = 0x8515;
// Texture unit n is kTexture0 + n.
constexpr GLenum kTexture0 = 0x84C0;
constexpr GLenum kTextureMagFilter = 0x2800;
constexpr GLenum kTextureMinFilter = 0x2801;
constexpr GLenum kTextureWrapS = 0x2802;
constexpr GLenum kTextureWrapT = 0x2803;
constexpr GLenum kTextureMaxAnisotropy = 0x84FE;
constexpr GLenum kNearest = 0x2600;
constexpr GLenum kLinear = 0x2601;
// In these four, bit 0 means linear filtering within a level and bit 1 blending between two
// levels: 0x2702 is nearest within, blended between. They are valid for kTextureMinFilter alone;
// magnification takes kNearest or kLinear.
constexpr GLenum kNearestMipmapNearest = 0x2700;
constexpr GLenum kLinearMipmapNearest = 0x2701;
constexpr GLenum kNearestMipmapLinear = 0x2702;
constexpr GLenum kLinearMipmapLinear = 0x2703;
constexpr GLenum kRepeat = 0x2901;
constexpr GLenum kClampToEdge = 0x812F;
constexpr GLenum kUnpackAlignment = 0x0CF5;

// Buffers.
constexpr GLenum kArrayBuffer = 0x8892;
constexpr GLenum kElementArrayBuffer = 0x8893;
constexpr GLenum kStreamDraw = 0x88E0;
constexpr GLenum kStaticDraw = 0x88E4;
constexpr GLenum kDynamicDraw = 0x88E8;

// Shaders and programs.
constexpr GLenum kFragmentShader = 0x8B30;
constexpr GLenum kVertexShader = 0x8B31;
constexpr GLenum kCompileStatus = 0x8B81;
constexpr GLenum kLinkStatus = 0x8B82;
constexpr GLenum kActiveUniforms = 0x8B86;
constexpr GLenum kActiveAttributes = 0x8B89;

// Frame buffers.
constexpr GLenum kFramebuffer = 0x8D40;
constexpr GLenum kRenderbuffer = 0x8D41;
constexpr GLenum kFramebufferComplete = 0x8CD5;
// Colour attachment n is kColorAttachment0 + n, so point 3 is 0x8CE3.
constexpr GLenum kColorAttachment0 = 0x8CE0;
constexpr GLenum kDepthAttachment = 0x8D00;
constexpr GLenum kStencilAttachment = 0x8D20;
constexpr GLenum kDepthStencilAttachment = 0x821A;
constexpr GLenum kBackBuffer = 0x0405;             // GL_BACK as a draw buffer

}  // namespace Gl
