// RenderDeviceGLES20: construction, the cache reset and the small slots.
#include "app/opengl/RenderDeviceGLES20.h"

#include "app/opengl/GlEntryPoints.h"
#include "app/opengl/OpenGLWrapper.h"
#include "core/system/Log.h"
#include "image/bitmap/Bitmap.h"

namespace {

// The vertex array object of 3.2 contexts: one for the whole process, made by
// the first device.
struct SharedVertexArray {
    GLuint name = 0;
    // Tells whether name holds a live object; the constructor tests this flag and not the name.
    bool created = false;
};

SharedVertexArray& GetSharedVertexArray()
{
    static SharedVertexArray vertexArray;
    return vertexArray;
}

constexpr uint32_t kDefaultTextureColors[3] = {0xFF000000u, 0xFFFFFFFFu, 0xFF808080u};  // black, white, grey

}  // namespace

RenderDeviceGLES20::RenderDeviceGLES20()
{
    // Comes first because creating the default textures below binds through the cache, which must
    // already describe the context.
    ResetCache();
    SharedVertexArray& vertexArray = GetSharedVertexArray();
    // Later devices skip this block while the shared object exists. A core context needs a bound
    // vertex array before attribute pointers can be set or anything drawn.
    if (OpenGLWrapper::IsVersion32() && !vertexArray.created && gl.glGenVertexArrays && gl.glBindVertexArray) {
        gl.glGenVertexArrays(1, &vertexArray.name);
        gl.glBindVertexArray(vertexArray.name);
        vertexArray.created = true;
        GLint vertexVectors = 0;
        GLint fragmentVectors = 0;
        gl.glGetIntegerv(Gl::kMaxVertexUniformVectors, &vertexVectors);
        gl.glGetIntegerv(Gl::kMaxFragmentUniformVectors, &fragmentVectors);
        LogLine::Printf("max vertex uniform vectors: %d", vertexVectors);
        LogLine::Printf("max fragment uniform vectors: %d", fragmentVectors);
    }
    // GL starts with dithering on. Neither this switch nor the next has a cached value, so
    // RestoreContextDefaults leaves both as set here.
    gl.glDisable(Gl::kDither);
    gl.glEnable(Gl::kTextureCubeMapSeamless);
    CreateDefaultTextures();
}

RenderDeviceGLES20::~RenderDeviceGLES20()
{
    // Must run while the cache still matches the context: the setters skip GL when the value seems
    // unchanged, so clearing the cache first would leave old state behind.
    RestoreContextDefaults();
    // Enabled arrays are context state: left on, they would name buffers that
    // die with this device, and the next draw on the context would fetch from
    // wherever those bindings now point.
    for (int32_t location = 0; location < appliedBindings_.count; ++location) {
        if (appliedBindings_[location].IsValid())
            gl.glDisableVertexAttribArray(GLuint(location));
    }
    if (program_)
        gl.glUseProgram(0);
    if (vertexBuffer_)
        gl.glBindBuffer(Gl::kArrayBuffer, 0);
    if (indexBuffer_)
        gl.glBindBuffer(Gl::kElementArrayBuffer, 0);
    program_ = nullptr;
    vertexBuffer_ = nullptr;
    indexBuffer_ = nullptr;
    DestroyMainFrameBuffer();
    SharedVertexArray& vertexArray = GetSharedVertexArray();
    if (vertexArray.created) {
        if (gl.glBindVertexArray)
            gl.glBindVertexArray(0);
        if (gl.glDeleteVertexArrays)
            gl.glDeleteVertexArrays(1, &vertexArray.name);
        // Clears the flag along with the name, so the next device on a 3.2 context generates a new
        // object instead of binding a deleted one.
        vertexArray = SharedVertexArray();
    }
    for (Ref<RenderTexture>& texture : defaultTextures_)
        texture.Reset();
    appliedBindings_.Free();
    scratchBindings_.Free();
    scratchBytes_.Free();
}

// Writes members only and makes no GL call. The pointers cleared here don't own their resources,
// so nothing is released.
void RenderDeviceGLES20::ResetCache()
{
    viewport_ = Rect();
    scissor_ = Rect();
    drawBufferMask_ = -1;
    frameBuffer_ = nullptr;
    renderBuffer_ = nullptr;
    vertexBuffer_ = nullptr;
    indexBuffer_ = nullptr;
    program_ = nullptr;
    activeUnit_ = 0;
    for (RenderTexture*& texture : textures_)
        texture = nullptr;
    textureUnitMask_ = 0;
    attributesValid_ = false;
    appliedBindings_.Clear();
    // No real stride is negative, so the first one compared counts as a change.
    appliedStride_ = -1;
    for (int32_t& factor : blend_)
        factor = 0;
    depthTest_ = false;
    depthWrite_ = true;
    depthFunc_ = 1;
    depthNear_ = 0.0f;
    depthFar_ = 1.0f;
    colorMask_ = 15;
    stencilMask_ = ~0u;
    polygonOffsetFactor_ = 0.0f;
    polygonOffsetUnits_ = 0.0f;
    cullMode_ = Render::kCullOff;
    // Matches no valid width, so even a first request for 1.0 differs from the cache.
    lineWidth_ = -1.0f;
    // Makes the next IsMultisampleSupported ask the wrapper again.
    multisampleSupported_ = -1;
    multisample_ = false;
}

void RenderDeviceGLES20::ResetState()
{
    // Only the cache changes: SetMultisample(false) directly after this returns without touching
    // GL.
    ResetCache();
}

// A later device on this context starts from a cache of a fresh context's
// values, and compares against them before calling GL: the context is handed
// back in those values, or that device's first state calls would be skipped
// (a texture bound to whichever unit was left active, blending left on).
void RenderDeviceGLES20::RestoreContextDefaults()
{
    SetBlend(0, 0, 0, 0);
    SetDepthTest(false);
    SetDepthWrite(true);
    SetDepthFunc(1);
    SetDepthRange(0.0f, 1.0f);
    SetColorMask(15);
    SetStencilMask(~0u);
    SetPolygonOffset(0.0f, 0.0f);
    SetCullMode(Render::kCullOff);
    SetScissor(Rect());
    // The one value here that differs from the reset cache, which holds -1; 1.0 is GL's own
    // default width.
    SetLineWidth(1.0f);
    SetMultisample(false);
    for (int32_t unit = 0; unit < Render::kTextureUnitCount; ++unit)
        UnbindTexture(unit);
    // Comes after the loop, since unbinding may leave another unit active while a new cache
    // assumes unit 0.
    SetActiveTextureUnit(0);
}

void RenderDeviceGLES20::CreateDefaultTextures()
{
    // Unit 0 is borrowed for the uploads, and its texture is put back at the end. During
    // construction the slot is empty, so the unit ends up unbound.
    RenderTexture* previous = textures_[0];
    for (int32_t i = 0; i < 3; ++i) {
        Bitmap pixel;
        pixel.Resize(1, 1, Image::Color{0, 0, 0, 255});
        pixel.Row(0)[0] = kDefaultTextureColors[i];
        defaultTextures_[3 + i] = CreateTexture(Render::kTextureCube, 1, 1, Render::kFormatRgba);
        // SetTextureData takes no texture argument and works on the bound one, so a failed
        // creation or binding must skip the upload.
        if (defaultTextures_[3 + i] && BindTexture(Render::kTextureCube, 0, defaultTextures_[3 + i].Get())) {
            // A cube texture is complete only when its six faces have matching images, so the same
            // pixel goes to each.
            for (int32_t face = 0; face < 6; ++face)
                SetTextureData(0, pixel, face);
        }
        defaultTextures_[i] = CreateTexture(Render::kTexture2D, 1, 1, Render::kFormatRgba);
        if (defaultTextures_[i] && BindTexture(Render::kTexture2D, 0, defaultTextures_[i].Get()))
            SetTextureData(0, pixel, Render::kFace2D);
    }
    if (previous)
        BindTexture(previous->GetKind(), 0, previous);
    else
        UnbindTexture(0);
}

RenderTexture* RenderDeviceGLES20::GetDefaultTexture(int32_t kind, int32_t colorIndex)
{
    // Keeps any integer within 0 to 2: 2 stays 2, 3 and 4 give 0, 5 gives 1, and -1 becomes 3 and
    // then 0. The cubes sit three places higher, so white is entry 1 or 4.
    const int32_t index = (colorIndex & 3) % 3;
    if (kind == Render::kTexture2D)
        return defaultTextures_[index].Get();
    if (kind == Render::kTextureCube)
        return defaultTextures_[3 + index].Get();
    return nullptr;
}

bool RenderDeviceGLES20::SetViewport(const Rect& viewport)
{
    // Negative sizes are refused before the cache changes, as GL would reject them and the cache
    // would then be wrong. Zero sizes pass.
    if (viewport.w < 0 || viewport.h < 0)
        return false;
    if (viewport == viewport_)
        return true;
    viewport_ = viewport;
    gl.glViewport(viewport.x, viewport.y, viewport.w, viewport.h);
    return true;
}

Rect& RenderDeviceGLES20::GetViewport(Rect& out)
{
    out = viewport_;
    return out;
}

bool RenderDeviceGLES20::Clear(int32_t clearFlags)
{
    GLbitfield mask = 0;
    if (clearFlags & Render::kClearColor)
        mask |= Gl::kColorBufferBit;
    if (clearFlags & Render::kClearDepth)
        mask |= Gl::kDepthBufferBit;
    if (clearFlags & Render::kClearStencil)
        mask |= Gl::kStencilBufferBit;
    // GL applies the scissor and the write masks to clears too, so a depth clear has no effect
    // while depth writing is off. Without flags the mask is 0 and nothing is cleared.
    gl.glClear(mask);
    return true;
}

bool RenderDeviceGLES20::SetClearColor(const uint8_t* rgba)
{
    // Maps bytes to the range 0 to 1, so 51 becomes 0.2 and 255 becomes 1.0. rgba must point to
    // four bytes. The colour isn't cached, so each call reaches GL.
    gl.glClearColor(rgba[0] / 255.0f, rgba[1] / 255.0f, rgba[2] / 255.0f, rgba[3] / 255.0f);
    return true;
}

bool RenderDeviceGLES20::SetClearDepth(float depth)
{
    gl.glClearDepthf(depth);
    return true;
}

bool RenderDeviceGLES20::SetClearStencil(int32_t value)
{
    gl.glClearStencil(value);
    return true;
}

void RenderDeviceGLES20::Flush(bool waitForCompletion)
{
    // glFinish blocks until the GPU has completed the commands; glFlush only sends them on their
    // way.
    if (waitForCompletion)
        gl.glFinish();
    else
        gl.glFlush();
}

RenderStats& RenderDeviceGLES20::GetStats(RenderStats& out)
{
    out = stats_;
    return out;
}

// EGL has no query of the swap interval: without one the answer is false,
// as on platforms without the WGL getter.
bool RenderDeviceGLES20::GetVSync()
{
    return false;
}

bool RenderDeviceGLES20::SetVSync(bool enable)
{
    return OpenGLWrapper::SetSwapInterval(enable ? 1 : 0);
}

bool RenderDeviceGLES20::IsMultisampleSupported()
{
    // Asked once and then remembered, so a later ForbidMultisample goes unnoticed here until the
    // cache is reset.
    if (multisampleSupported_ < 0)
        multisampleSupported_ = OpenGLWrapper::CanMultisample() ? 1 : 0;
    return multisampleSupported_ == 1;
}

bool RenderDeviceGLES20::SetMultisample(bool enable)
{
    if (enable == multisample_)
        return true;
    // Only switching on needs support. A refusal leaves both the cache and GL as they were.
    if (enable && !IsMultisampleSupported())
        return false;
    multisample_ = enable;
    if (enable)
        gl.glEnable(Gl::kMultisample);
    else
        gl.glDisable(Gl::kMultisample);
    return true;
}

const Geom::Mat4& RenderDeviceGLES20::GetBasisMatrix()
{
    // Permutes the axes and negates one, without scaling. The determinant is -1, so the matrix
    // swaps handedness, and its transpose is its inverse.
    static const Geom::Mat4 kBasis(Geom::Vec4(0, 0, 1, 0), Geom::Vec4(-1, 0, 0, 0), Geom::Vec4(0, 1, 0, 0),
                                   Geom::Vec4(0, 0, 0, 1));
    return kBasis;
}

String RenderDeviceGLES20::GetString(int32_t which)
{
    static constexpr GLenum kNames[4] = {Gl::kVendor, Gl::kRenderer, Gl::kVersion, Gl::kShadingLanguageVersion};
    // Guards the four-entry table above; an index outside it gives an empty string.
    if (which < 0 || which > 3)
        return String();
    // This call comes from the EGL table rather than gl. A missing entry and a null answer from GL
    // both end as an empty string.
    const GLubyte* text = OpenGLWrapper::GetEgl().glGetString ? OpenGLWrapper::GetEgl().glGetString(kNames[which])
                                                              : nullptr;
    return text ? String(reinterpret_cast<const char*>(text)) : String();
}
