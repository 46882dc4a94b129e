// RenderDeviceGLES20: texture creation, uploads with per-level allocation
// tracking, and texture parameters.
#include <cstring>

#include "app/opengl/GlEntryPoints.h"
#include "app/opengl/GlTextureFormats.h"
#include "app/opengl/RenderDeviceGLES20.h"
#include "core/system/Profiler.h"
#include "image/bitmap/Bitmap.h"

// Returns null for a side outside 1 to kMaxTextureSize or when the GL object cannot be made.
// Registration comes before Create, so a failed texture is already registered when
// DestroyOrAbandon disposes of it. No level has storage requested here; the upload methods do that
// on first use.
RenderTexture* RenderDeviceGLES20::CreateTexture(int32_t kind, int32_t width, int32_t height, int32_t format)
{
    if (width < 1 || width > Render::kMaxTextureSize || height < 1 || height > Render::kMaxTextureSize)
        return nullptr;
    ProfileScope scope("RenderDeviceGLES20::CreateTexture");
    GlTexture* texture = new GlTexture(kind, width, height, format);
    registry_->Register(texture);
    if (!texture->Create()) {
        texture->DestroyOrAbandon();
        return nullptr;
    }
    BindTexture(kind, 0, texture);
    // GL's default alignment of 4 would expect padded rows. With 1 it reads them back to back,
    // which is how the upload methods lay out their scratch rows.
    gl.glPixelStorei(Gl::kUnpackAlignment, 1);
    return texture;
}

// The bitmap's pixels as one top-down block: its own storage when the rows
// are canonical, else the rows copied into the scratch bytes (a cropped or a
// read-back bitmap). Null when the scratch bytes cannot be had.
const void* RenderDeviceGLES20::PackBitmapRows(const Bitmap& bitmap)
{
    if (bitmap.HasCanonicalRows())
        return bitmap.Pixels().items;
    // Four bytes per pixel: a bitmap 100 pixels wide has rows of 400 bytes, so row 3 lands at
    // offset 1200. The scratch bytes are shared with SetTextureSubData, so the returned pointer
    // must be used before either method fills them again.
    const int32_t rowBytes = bitmap.Width() * 4;
    if (!scratchBytes_.SetCount(rowBytes * bitmap.Height()))
        return nullptr;
    for (int32_t y = 0; y < bitmap.Height(); ++y)
        std::memcpy(scratchBytes_.items + y * rowBytes, bitmap.Row(y), size_t(rowBytes));
    return scratchBytes_.items;
}

// Fills a whole level of the active texture, so a non-empty bitmap must match the level's size
// exactly. An empty bitmap asks for storage without contents; if the level already has storage, it
// is left as it is and the call still succeeds.
bool RenderDeviceGLES20::SetTextureData(int32_t level, const Bitmap& bitmap, int32_t face)
{
    ProfileScope scope("RenderDeviceGLES20::SetTextureData");
    GlTexture* texture = ActiveTexture();
    int32_t w = 0;
    int32_t h = 0;
    if (!texture || !texture->GetLevelSize(level, w, h))
        return false;
    const GlTextureFormat& format = GlTextureFormatOf(texture->GetFormat());
    if (format.IsCompressed())
        return false;                                 // compressed formats take only compressed data
    const bool empty = bitmap.IsEmpty();
    if (!empty && (bitmap.Width() != w || bitmap.Height() != h))
        return false;
    // An empty bitmap skips the packing, so a null pointer with a non-empty one can only mean that
    // no pixels could be had.
    const void* pixels = empty ? nullptr : PackBitmapRows(bitmap);
    if (!empty && !pixels)
        return false;
    stats_.bytesUploaded += uint64_t(w) * uint64_t(h) * 4;
    const GLenum target = GlTextureTargetOfFace(face);
    // A level that already has storage is overwritten in place with glTexSubImage2D, instead of
    // being defined again by glTexImage2D.
    if (texture->IsLevelAllocated(level, face)) {
        if (!empty)
            gl.glTexSubImage2D(target, level, 0, 0, w, h, format.pixelFormat, format.pixelType, pixels);
        return true;
    }
    if (empty)
        gl.glTexImage2D(target, level, GLint(format.internalFormat), w, h, 0, format.storageFormat, format.storageType,
                        nullptr);
    else
        gl.glTexImage2D(target, level, GLint(format.internalFormat), w, h, 0, format.pixelFormat, format.pixelType,
                        pixels);
    // The mark is kept per level and face. It sends later uploads down the sub-image path, so it
    // must follow the call that defines the storage.
    texture->MarkLevelAllocated(level, face);
    return true;
}

bool RenderDeviceGLES20::SetTextureSubData(int32_t level, const Rect& rect, const void* pixels, int32_t face)
{
    return SetTextureSubData(level, rect, pixels, 0, face);
}

// Updates a rectangle inside one level. rowStride is counted in pixels, not bytes; 0 means the
// rows follow one another without gaps. A non-zero stride shorter than the rectangle is refused
// because its rows would overlap.
bool RenderDeviceGLES20::SetTextureSubData(int32_t level, const Rect& rect, const void* pixels, int32_t rowStride,
                                           int32_t face)
{
    ProfileScope scope("RenderDeviceGLES20::SetTextureSubData");
    GlTexture* texture = ActiveTexture();
    int32_t levelW = 0;
    int32_t levelH = 0;
    if (!texture || !texture->GetLevelSize(level, levelW, levelH))
        return false;
    const GlTextureFormat& format = GlTextureFormatOf(texture->GetFormat());
    if (format.IsCompressed() || !pixels)
        return false;
    // Inside the level, computed without overflow.
    if (rect.x < 0 || rect.y < 0 || rect.IsEmpty() || rect.w > levelW - rect.x || rect.h > levelH - rect.y)
        return false;
    if (rowStride != 0 && rowStride < rect.w)
        return false;
    const void* source = pixels;
    // Core OpenGL ES 2.0 has no unpack row length, so strided rows are closed up first. For a
    // rectangle 10 pixels wide and a stride of 64, 40 bytes are copied from source offsets 0, 256,
    // 512 and so on to 0, 40, 80.
    if (rowStride != 0) {
        const int32_t rowBytes = rect.w * 4;
        if (!scratchBytes_.SetCount(rowBytes * rect.h))
            return false;
        const uint8_t* from = static_cast<const uint8_t*>(pixels);
        for (int32_t y = 0; y < rect.h; ++y)
            std::memcpy(scratchBytes_.items + y * rowBytes, from + size_t(y) * size_t(rowStride) * 4, size_t(rowBytes));
        source = scratchBytes_.items;
    }
    stats_.bytesUploaded += uint64_t(rect.w) * uint64_t(rect.h) * 4;
    const GLenum target = GlTextureTargetOfFace(face);
    // glTexSubImage2D fails on a level that was never defined, so the full level is allocated
    // first. Texels outside the rectangle stay undefined until something writes them.
    if (!texture->IsLevelAllocated(level, face)) {
        gl.glTexImage2D(target, level, GLint(format.internalFormat), levelW, levelH, 0, format.storageFormat,
                        format.storageType, nullptr);
        texture->MarkLevelAllocated(level, face);
    }
    gl.glTexSubImage2D(target, level, rect.x, rect.y, rect.w, rect.h, Gl::kBgra, Gl::kUnsignedByte, source);
    return true;
}

// The caller supplies byteSize, and it is passed to GL as given. The first call for a level and
// face defines it; later calls replace the full level, or leave it alone when data is null.
bool RenderDeviceGLES20::SetCompressedTextureData(int32_t level, int32_t byteSize, const void* data, int32_t face)
{
    ProfileScope scope("RenderDeviceGLES20::SetCompressedTextureData");
    GlTexture* texture = ActiveTexture();
    if (!texture || level < 0 || level > 30 || byteSize < 0)
        return false;
    stats_.bytesUploaded += uint64_t(byteSize);
    int32_t w = 0;
    int32_t h = 0;
    texture->GetLevelSize(level, w, h);               // both 0 stays 0 x 0
    const GLenum target = GlTextureTargetOfFace(face);
    if (!texture->IsLevelAllocated(level, face)) {
        gl.glCompressedTexImage2D(target, level, texture->GetInternalFormat(), w, h, 0, byteSize, data);
        texture->MarkLevelAllocated(level, face);
    } else if (data) {
        gl.glCompressedTexSubImage2D(target, level, 0, 0, w, h, texture->GetInternalFormat(), byteSize, data);
    }
    return true;
}

bool RenderDeviceGLES20::CopyTextureData(int32_t level, const Rect& rect, int32_t face)
{
    ProfileScope scope("RenderDeviceGLES20::CopyTextureData");
    GlTexture* texture = ActiveTexture();
    if (!texture)
        return false;
    // The source is the current read frame buffer, and rect.x and rect.y go to GL unchanged as the
    // lower left corner, without the row flip that SetScissor makes. The level is redefined at the
    // rectangle's size.
    gl.glCopyTexImage2D(GlTextureTargetOfFace(face), level, texture->GetInternalFormat(), rect.x, rect.y, rect.w,
                        rect.h, 0);
    return true;
}

bool RenderDeviceGLES20::CopyToTexture(int32_t level, int32_t face)
{
    GlTexture* texture = ActiveTexture();
    if (!texture)
        return false;
    return CopyTextureData(level, Rect(0, 0, texture->GetWidth(), texture->GetHeight()), face);
}

bool RenderDeviceGLES20::GenerateMipmaps()
{
    GlTexture* texture = ActiveTexture();
    if (!texture)
        return false;
    // The whole texture's target is used here, while uploads name a single face: for a cube map GL
    // builds the mipmaps of all six faces in one call.
    gl.glGenerateMipmap(texture->GetTarget());
    return true;
}

bool RenderDeviceGLES20::SetTextureFilter(bool linearMagnification, int32_t minificationFilter)
{
    static constexpr GLenum kMinFilters[6] = {Gl::kNearest, Gl::kLinear, Gl::kNearestMipmapNearest,
                                              Gl::kLinearMipmapNearest, Gl::kNearestMipmapLinear,
                                              Gl::kLinearMipmapLinear};
    GlTexture* texture = ActiveTexture();
    if (!texture)
        return false;
    // Values outside the table are clamped, so -3 gives nearest and 9 gives linear with linear
    // mipmaps. Entries 2 to 5 sample mipmaps, and GL treats a texture without a complete set of
    // levels as incomplete under them.
    const int32_t filter = minificationFilter < 0 ? 0 : (minificationFilter > 5 ? 5 : minificationFilter);
    gl.glTexParameteri(texture->GetTarget(), Gl::kTextureMagFilter, GLint(linearMagnification ? Gl::kLinear : Gl::kNearest));
    gl.glTexParameteri(texture->GetTarget(), Gl::kTextureMinFilter, GLint(kMinFilters[filter]));
    return true;
}

bool RenderDeviceGLES20::SetTextureAnisotropy(float anisotropy)
{
    GlTexture* texture = ActiveTexture();
    if (!texture)
        return false;
    // The value is passed on unclamped; 1.0 is GL's setting for ordinary isotropic filtering.
    gl.glTexParameterf(texture->GetTarget(), Gl::kTextureMaxAnisotropy, anisotropy);
    return true;
}

bool RenderDeviceGLES20::SetTextureWrap(bool clampS, bool clampT)
{
    GlTexture* texture = ActiveTexture();
    if (!texture)
        return false;
    // Filter and wrap settings are stored in the bound texture object, so they stay with it when
    // another is bound. Core OpenGL ES 2.0 allows repeat only on textures whose sides are powers
    // of two.
    gl.glTexParameteri(texture->GetTarget(), Gl::kTextureWrapS, GLint(clampS ? Gl::kClampToEdge : Gl::kRepeat));
    gl.glTexParameteri(texture->GetTarget(), Gl::kTextureWrapT, GLint(clampT ? Gl::kClampToEdge : Gl::kRepeat));
    return true;
}
