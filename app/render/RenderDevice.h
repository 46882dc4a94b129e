#pragma once
// RenderDevice: the graphics device through which everything in the engine
// draws (map renderer, canvas, GUI, command buffers call it and nothing
// else). One implementation: RenderDeviceGLES20 (app/opengl/).
//
// The hundred virtual operations keep their slot order (destructor first);
// vocabularies are those of RenderTypes.h, rectangles are Rect {x, y, w, h}
// with rows counted from the top. Boolean results are true on success. The
// "active texture" is the texture bound on the active texture unit.
//
// The device owns a counted reference to its resource registry and a listener
// on it that calls ForgetResource with every resource that leaves it, so no
// dying resource stays bound. Creating operations return a resource with no
// reference taken: the caller holds it (Ref<>) or hands it to an owner.
//
// One thread (the GL context's) uses a device; nothing is locked.
#include <cstdint>

#include "app/render/RenderResourceKinds.h"
#include "app/render/RenderResourceManager.h"
#include "app/render/RenderTypes.h"
#include "app/render/VertexFormat.h"
#include "core/containers/Array.h"
#include "core/object/RefCounted.h"
#include "core/text/String.h"
#include "geom/Mat4.h"
#include "image/Rect.h"

class Bitmap;

class RenderDevice {
public:
    RenderDevice();
    virtual ~RenderDevice();
    RenderDevice(const RenderDevice&) = delete;
    RenderDevice& operator=(const RenderDevice&) = delete;

    // Viewport and clearing.
    virtual bool SetViewport(const Rect& viewport) = 0;                 // false when w or h < 0
    virtual Rect& GetViewport(Rect& out) = 0;
    virtual bool Clear(int32_t clearFlags) = 0;
    virtual bool SetClearColor(const uint8_t* rgba) = 0;                // each byte / 255
    virtual bool SetClearDepth(float depth) = 0;
    virtual bool SetClearStencil(int32_t value) = 0;

    // Resource creation; null on failure, with nothing left registered.
    virtual RenderShader* CreateShader(int32_t stage) = 0;
    virtual RenderProgram* CreateProgram() = 0;
    // count x stride bytes allocated at once; the new buffer stays bound.
    virtual RenderVertexBuffer* CreateVertexBuffer(int32_t count, int32_t usage, const VertexFormat& format) = 0;
    virtual RenderIndexBuffer* CreateIndexBuffer(int32_t count, int32_t usage, bool indices32) = 0;
    // Null unless 1 <= width, height <= 16384; left bound on unit 0.
    virtual RenderTexture* CreateTexture(int32_t kind, int32_t width, int32_t height, int32_t format) = 0;
    virtual RenderFrameBuffer* CreateFrameBuffer() = 0;
    virtual RenderBuffer* CreateRenderBuffer(int32_t format, int32_t width, int32_t height) = 0;

    // Frame buffers; a null frame buffer is the main target.
    virtual RenderFrameBuffer* GetFrameBuffer() = 0;
    virtual void SetDrawBuffers(int32_t colorMask) = 0;                // bit n: colour attachment n written
    virtual bool BindFrameBuffer(RenderFrameBuffer* frameBuffer) = 0;
    virtual bool BindRenderBuffer(RenderBuffer* buffer) = 0;
    virtual bool AttachTexture(int32_t point, RenderTexture* texture, int32_t level, int32_t face) = 0;
    virtual bool AttachRenderBuffer(RenderBuffer* buffer) = 0;          // at the point of its format
    virtual bool DetachAttachment(int32_t point) = 0;
    virtual bool CheckFrameBufferStatus() = 0;
    // Into bitmap, row 0 the top row; false when w or h < 1.
    virtual bool ReadPixels(int32_t x, int32_t y, int32_t w, int32_t h, Bitmap& bitmap) = 0;

    // Bindings.
    virtual bool SetProgram(RenderProgram* program) = 0;
    virtual RenderProgram* GetProgram() = 0;
    virtual bool SetVertexBuffer(RenderVertexBuffer* buffer) = 0;
    virtual bool SetIndexBuffer(RenderIndexBuffer* buffer) = 0;
    virtual bool SetActiveTextureUnit(int32_t unit) = 0;               // false above 15
    virtual bool BindTexture(int32_t kind, int32_t unit, RenderTexture* texture) = 0;  // also activates the unit
    virtual bool UnbindTexture(int32_t unit) = 0;
    virtual int32_t GetActiveTextureUnit() = 0;
    virtual RenderTexture* GetTexture(int32_t unit) = 0;               // null above 15
    virtual bool UnbindTextures(uint32_t unitMask) = 0;

    // Buffer contents, on the bound buffers.
    virtual bool SetVertexBufferData(const void* data, int32_t first, int32_t count) = 0;
    virtual bool SetIndexBufferData(const void* data, int32_t first, int32_t count) = 0;
    virtual bool DiscardVertexBufferData() = 0;
    virtual bool DiscardIndexBufferData() = 0;
    virtual bool ResizeVertexBuffer(int32_t count) = 0;                // contents are lost
    virtual bool ResizeIndexBuffer(int32_t count) = 0;
    virtual bool SetVertexAttribute(int32_t location, int32_t type, int32_t components, int32_t offset,
                                    int32_t stride) = 0;
    virtual bool EnableVertexAttribute(int32_t location, bool enable) = 0;

    // Textures, on the active texture.
    virtual bool GenerateMipmaps() = 0;
    virtual bool SetTextureFilter(bool linearMagnification, int32_t minificationFilter) = 0;
    virtual bool SetTextureAnisotropy(float anisotropy) = 0;
    virtual bool SetTextureWrap(bool clampS, bool clampT) = 0;          // clamp to edge or repeat
    virtual bool SetTextureSubData(int32_t level, const Rect& rect, const void* pixels, int32_t face) = 0;
    virtual bool SetTextureData(int32_t level, const Bitmap& bitmap, int32_t face) = 0;  // empty: allocate only
    // 32-bit BGRA pixels; rowStride in pixels, 0 for rows of rect.w pixels.
    virtual bool SetTextureSubData(int32_t level, const Rect& rect, const void* pixels, int32_t rowStride,
                                   int32_t face) = 0;
    virtual bool SetCompressedTextureData(int32_t level, int32_t byteSize, const void* data, int32_t face) = 0;
    virtual bool CopyTextureData(int32_t level, const Rect& rect, int32_t face) = 0;  // from the read buffer
    virtual bool CopyToTexture(int32_t level, int32_t face) = 0;

    // Uniforms of the bound program; false for a location < 0.
    virtual bool SetUniformMat4Array(int32_t location, int32_t count, const float* values, bool transpose) = 0;
    virtual bool SetUniformMat3Array(int32_t location, int32_t count, const float* values, bool transpose) = 0;
    virtual bool SetUniformMat2Array(int32_t location, int32_t count, const float* values, bool transpose) = 0;
    virtual bool SetUniformVec4Array(int32_t location, int32_t count, const float* values) = 0;
    virtual bool SetUniformVec3Array(int32_t location, int32_t count, const float* values) = 0;
    virtual bool SetUniformVec2Array(int32_t location, int32_t count, const float* values) = 0;
    virtual bool SetUniformFloatArray(int32_t location, int32_t count, const float* values) = 0;
    virtual bool SetUniformIntArray(int32_t location, int32_t count, const int32_t* values) = 0;
    virtual bool SetUniformMat4(int32_t location, const float* values, bool transpose) = 0;
    virtual bool SetUniformMat3(int32_t location, const float* values, bool transpose) = 0;
    virtual bool SetUniformMat2(int32_t location, const float* values, bool transpose) = 0;
    virtual bool SetUniformVec4(int32_t location, const float* values) = 0;
    virtual bool SetUniformVec3(int32_t location, const float* values) = 0;
    virtual bool SetUniformVec2(int32_t location, const float* values) = 0;
    virtual bool SetUniformFloat(int32_t location, float value) = 0;
    virtual bool SetUniformInt(int32_t location, int32_t value) = 0;

    // Draws; each counts its draw calls first, even when it then fails.
    virtual bool DrawArrays(int32_t type, int32_t first, int32_t count) = 0;
    virtual bool DrawIndexed(int32_t type, int32_t first, int32_t count) = 0;
    virtual bool DrawIndexedInstanced(int32_t type, int32_t first, int32_t count, int32_t instances) = 0;
    virtual bool MultiDrawIndexed(int32_t type, const int32_t* firsts, const int32_t* counts, int32_t drawCount) = 0;

    // Fixed-function state; unchanged state issues nothing.
    virtual void SetBlend(int32_t srcColor, int32_t dstColor, int32_t srcAlpha, int32_t dstAlpha) = 0;  // a 0 turns blending off
    virtual void SetBlend(int32_t source, int32_t destination) = 0;
    virtual void SetBlendMode(int32_t preset) = 0;                       // index not checked
    virtual void SetLineWidth(float width) = 0;
    virtual void SetDepthTest(bool enable) = 0;
    virtual void SetDepthWrite(bool enable) = 0;
    virtual void SetDepthFunc(int32_t function) = 0;
    virtual void SetDepthRange(float nearValue, float farValue) = 0;
    virtual void SetColorMask(int32_t mask) = 0;
    virtual void SetStencilMask(uint32_t mask) = 0;
    virtual void SetCullMode(int32_t mode) = 0;
    virtual void SetPolygonOffset(float factor, float units) = 0;        // both 0: off
    virtual void SetScissor(const Rect& rect) = 0;                       // clipped to the viewport; empty: off
    virtual Rect& GetScissor(Rect& out) = 0;

    // Frame, statistics and the cache.
    virtual void Flush(bool waitForCompletion);                         // does nothing here
    virtual void ResetStats() = 0;
    virtual RenderStats& GetStats(RenderStats& out) = 0;
    virtual void ResetState() = 0;                                       // after outside code touched the context
    virtual void ForgetResource(RenderResource* resource) = 0;           // unbinds it everywhere

    // Presentation and the rest.
    virtual bool GetVSync() = 0;
    virtual bool SetVSync(bool enable) = 0;                              // false when the platform cannot
    virtual bool IsMultisampleSupported() = 0;
    virtual bool GetMultisample() = 0;
    virtual bool SetMultisample(bool enable) = 0;
    virtual const Geom::Mat4& GetBasisMatrix() = 0;                      // engine axes to view axes
    // Off-screen main target that binding the null frame buffer binds; null
    // when width or height < 0.
    virtual RenderFrameBuffer* CreateMainFrameBuffer(int32_t width, int32_t height, bool stencil) = 0;
    virtual bool IsMainFrameBufferSize(int32_t width, int32_t height) = 0;
    virtual RenderTexture* GetDefaultTexture(int32_t kind, int32_t colorIndex) = 0;  // null for another kind
    virtual String GetString(int32_t which) = 0;                         // empty for another index

    // Projection through a view-projection matrix: the clip position is
    // c = (x, y, z, 1) x M; pixel rows grow downward and depth maps to 0..1.
    // A point with c.w = 0 (on the camera plane) is refused and left as it is.
    bool ProjectPoint(Geom::Vec3& point, const Geom::Mat4& viewProjection);  // through GetViewport
    static bool ProjectToViewport(Geom::Vec3& point, const Geom::Mat4& viewProjection, const Rect& viewport);
    // scaleOffset = (offset x, offset y, scale x, scale y); no w test, y not flipped.
    static bool ProjectWithScaleOffset(Geom::Vec3& point, const Geom::Mat4& viewProjection,
                                       const Geom::Vec4& scaleOffset);
    bool UnprojectPoint(Geom::Vec3& point, const Geom::Mat4& inverseViewProjection);  // ProjectPoint undone
    // ProjectToViewport undone; touches no device state, so jobs may call it.
    static bool UnprojectFromViewport(Geom::Vec3& point, const Geom::Mat4& inverseViewProjection,
                                      const Rect& viewport);
    // The screen rectangle around two projected points over the whole view,
    // at most 1; 1 when a point is on or behind the near plane.
    float ProjectedAreaFraction(const Geom::Vec3 points[2], const Geom::Mat4& viewProjection);

    // Scissor stack: Push saves the current scissor and sets rect; Pop
    // restores the last saved one (false on an empty stack).
    bool PushScissor(const Rect& rect);
    bool PopScissor();
    // Moves the device's listener to registry and keeps a counted reference.
    void SetResourceManager(RenderResourceManager* registry);
    RenderResourceManager* GetResourceManager() const { return registry_.Get(); }

protected:
    Ref<RenderResourceManager> registry_;

private:
    Array<Rect> scissorStack_;
    RenderResourceListener listener_;
};
