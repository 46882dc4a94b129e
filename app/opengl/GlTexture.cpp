/*
 * Creates and deletes the GL name of a 2D or cube texture and keeps the records around it:
 * estimated memory, level sizes and which levels have storage. The constructor makes no GL call,
 * so Create must succeed before the name is used. No pixels pass through here; the level masks
 * hold what callers report through MarkLevelAllocated.
 */
#include "app/opengl/GlEntryPoints.h"
#include "app/opengl/GlResources.h"
#include "app/opengl/GlTextureFormats.h"

GlTexture::GlTexture(int32_t kind, int32_t width, int32_t height, int32_t format)
    : RenderTexture(kind), width_(width), height_(height), internalFormat_(GlTextureFormatOf(format).internalFormat),
      format_(format)
{
    // 1.34 allows for the mip chain.
    const double bits = double(GlTextureFormatOf(format).bitsPerPixel) * double(width) * double(height) *
                        (kind == Render::kTextureCube ? 6.0 : 1.0);
    // A 2D texture of 256 x 256 at 32 bits is 2097152 bits, counted as 351272 bytes with its mips.
    SetMemorySize(uint64_t(bits * 1.34 * 0.125));
}

GlTexture::~GlTexture()
{
    ReleaseLinks();
    ReleasePlatformObject();
}

void GlTexture::ReleasePlatformObject()
{
    if (name_)
        gl.glDeleteTextures(1, &name_);
    name_ = 0;
}

bool GlTexture::Create()
{
    gl.glGenTextures(1, &name_);
    return name_ != 0;
}

String GlTexture::Describe() const
{
    const char* kindName = GetKind() == Render::kTextureCube ? "cube" : "2d";
    const char* formatName =
        format_ >= 0 && format_ < Render::kTextureFormatCount ? Render::kTextureFormatNames[format_] : "invalid";
    return String::FromFormat("%d x %d %s %s", width_, height_, kindName, formatName);
}

GLenum GlTexture::GetTarget() const
{
    return GetKind() == Render::kTextureCube ? Gl::kTextureCubeMap : Gl::kTexture2D;
}

bool GlTexture::GetLevelSize(int32_t level, int32_t& w, int32_t& h) const
{
    // Shifting a 32-bit side by 32 or more is undefined, hence the upper limit.
    if (level < 0 || level > 30)
        return false;
    // An 8 x 2 texture gives 2 x 0, raised to 2 x 1, at level 2, then 1 x 1 at level 3 and no
    // level 4.
    w = width_ >> level;
    h = height_ >> level;
    if (w == 0 && h == 0)
        return false;
    w = w == 0 ? 1 : w;
    h = h == 0 ? 1 : h;
    return true;
}

bool GlTexture::IsLevelAllocated(int32_t level, int32_t face) const
{
    // The caller keeps level within the 32 bits of a mask. Face -1 reads mask 0, face 5 mask 6.
    return (levelMasks_[LevelMaskIndex(face)] >> level & 1) != 0;
}

void GlTexture::MarkLevelAllocated(int32_t level, int32_t face)
{
    levelMasks_[LevelMaskIndex(face)] |= 1u << level;
}

GLenum GlTextureTargetOfFace(int32_t face)
{
    return face >= 0 && face < 6 ? Gl::kTextureCubeMapPositiveX + GLenum(face) : Gl::kTexture2D;
}
