#pragma once
// RenderDeviceGLES20: the render device over OpenGL, the ES 2.0 feature set
// of desktop GL plus vertex array objects, fragment-output binding, multiple
// draw buffers and instancing where the context has them. Every GL call goes
// through the entry-point table `gl` (GlEntryPoints.h).
//
// The cache: every state operation compares with the cached value and calls
// GL only on a change; the reset values are a fresh context's defaults
// (multisampling assumed off), so ResetState re-synchronises after outside
// code touched the context. Attribute pointers are re-issued only for the
// locations whose layout, buffer or stride changed (BindAttributes).
//
// Created after the context is current, destroyed while it still is; used on
// that thread only. Destruction hands the context back in the reset values, so
// devices can follow one another on one context. The vertex array object of a 3.2 context is shared by all
// devices of the process.
#include <cstdint>

#include "app/opengl/GlResources.h"
#include "app/opengl/GlTypes.h"
#include "app/render/RenderDevice.h"
#include "core/containers/Array.h"
#include "core/object/RefCounted.h"

class RenderDeviceGLES20 final : public RenderDevice {
public:
    RenderDeviceGLES20();
    ~RenderDeviceGLES20() override;

    bool SetViewport(const Rect& viewport) override;
    Rect& GetViewport(Rect& out) override;
    bool Clear(int32_t clearFlags) override;
    bool SetClearColor(const uint8_t* rgba) override;
    bool SetClearDepth(float depth) override;
    bool SetClearStencil(int32_t value) override;

    RenderShader* CreateShader(int32_t stage) override;
    RenderProgram* CreateProgram() override;
    RenderVertexBuffer* CreateVertexBuffer(int32_t count, int32_t usage, const VertexFormat& format) override;
    RenderIndexBuffer* CreateIndexBuffer(int32_t count, int32_t usage, bool indices32) override;
    RenderTexture* CreateTexture(int32_t kind, int32_t width, int32_t height, int32_t format) override;
    RenderFrameBuffer* CreateFrameBuffer() override;
    RenderBuffer* CreateRenderBuffer(int32_t format, int32_t width, int32_t height) override;

    RenderFrameBuffer* GetFrameBuffer() override { return frameBuffer_; }
    void SetDrawBuffers(int32_t colorMask) override;
    bool BindFrameBuffer(RenderFrameBuffer* frameBuffer) override;
    bool BindRenderBuffer(RenderBuffer* buffer) override;
    bool AttachTexture(int32_t point, RenderTexture* texture, int32_t level, int32_t face) override;
    bool AttachRenderBuffer(RenderBuffer* buffer) override;
    bool DetachAttachment(int32_t point) override;
    bool CheckFrameBufferStatus() override;
    bool ReadPixels(int32_t x, int32_t y, int32_t w, int32_t h, Bitmap& bitmap) override;

    bool SetProgram(RenderProgram* program) override;
    RenderProgram* GetProgram() override { return program_; }
    bool SetVertexBuffer(RenderVertexBuffer* buffer) override;
    bool SetIndexBuffer(RenderIndexBuffer* buffer) override;
    bool SetActiveTextureUnit(int32_t unit) override;
    bool BindTexture(int32_t kind, int32_t unit, RenderTexture* texture) override;
    bool UnbindTexture(int32_t unit) override;
    int32_t GetActiveTextureUnit() override { return activeUnit_; }
    RenderTexture* GetTexture(int32_t unit) override;
    bool UnbindTextures(uint32_t unitMask) override;

    bool SetVertexBufferData(const void* data, int32_t first, int32_t count) override;
    bool SetIndexBufferData(const void* data, int32_t first, int32_t count) override;
    bool DiscardVertexBufferData() override;
    bool DiscardIndexBufferData() override;
    bool ResizeVertexBuffer(int32_t count) override;
    bool ResizeIndexBuffer(int32_t count) override;
    bool SetVertexAttribute(int32_t location, int32_t type, int32_t components, int32_t offset,
                            int32_t stride) override;
    bool EnableVertexAttribute(int32_t location, bool enable) override;

    bool GenerateMipmaps() override;
    bool SetTextureFilter(bool linearMagnification, int32_t minificationFilter) override;
    bool SetTextureAnisotropy(float anisotropy) override;
    bool SetTextureWrap(bool clampS, bool clampT) override;
    bool SetTextureSubData(int32_t level, const Rect& rect, const void* pixels, int32_t face) override;
    bool SetTextureData(int32_t level, const Bitmap& bitmap, int32_t face) override;
    bool SetTextureSubData(int32_t level, const Rect& rect, const void* pixels, int32_t rowStride,
                           int32_t face) override;
    bool SetCompressedTextureData(int32_t level, int32_t byteSize, const void* data, int32_t face) override;
    bool CopyTextureData(int32_t level, const Rect& rect, int32_t face) override;
    bool CopyToTexture(int32_t level, int32_t face) override;

    bool SetUniformMat4Array(int32_t location, int32_t count, const float* values, bool transpose) override;
    bool SetUniformMat3Array(int32_t location, int32_t count, const float* values, bool transpose) override;
    bool SetUniformMat2Array(int32_t location, int32_t count, const float* values, bool transpose) override;
    bool SetUniformVec4Array(int32_t location, int32_t count, const float* values) override;
    bool SetUniformVec3Array(int32_t location, int32_t count, const float* values) override;
    bool SetUniformVec2Array(int32_t location, int32_t count, const float* values) override;
    bool SetUniformFloatArray(int32_t location, int32_t count, const float* values) override;
    bool SetUniformIntArray(int32_t location, int32_t count, const int32_t* values) override;
    bool SetUniformMat4(int32_t location, const float* values, bool transpose) override;
    bool SetUniformMat3(int32_t location, const float* values, bool transpose) override;
    bool SetUniformMat2(int32_t location, const float* values, bool transpose) override;
    bool SetUniformVec4(int32_t location, const float* values) override;
    bool SetUniformVec3(int32_t location, const float* values) override;
    bool SetUniformVec2(int32_t location, const float* values) override;
    bool SetUniformFloat(int32_t location, float value) override;
    bool SetUniformInt(int32_t location, int32_t value) override;

    bool DrawArrays(int32_t type, int32_t first, int32_t count) override;
    bool DrawIndexed(int32_t type, int32_t first, int32_t count) override;
    bool DrawIndexedInstanced(int32_t type, int32_t first, int32_t count, int32_t instances) override;
    bool MultiDrawIndexed(int32_t type, const int32_t* firsts, const int32_t* counts, int32_t drawCount) override;

    void SetBlend(int32_t srcColor, int32_t dstColor, int32_t srcAlpha, int32_t dstAlpha) override;
    void SetBlend(int32_t source, int32_t destination) override;
    void SetBlendMode(int32_t preset) override;
    void SetLineWidth(float width) override;
    void SetDepthTest(bool enable) override;
    void SetDepthWrite(bool enable) override;
    void SetDepthFunc(int32_t function) override;
    void SetDepthRange(float nearValue, float farValue) override;
    void SetColorMask(int32_t mask) override;
    void SetStencilMask(uint32_t mask) override;
    void SetCullMode(int32_t mode) override;
    void SetPolygonOffset(float factor, float units) override;
    void SetScissor(const Rect& rect) override;
    Rect& GetScissor(Rect& out) override;

    void Flush(bool waitForCompletion) override;
    void ResetStats() override { stats_ = RenderStats(); }
    RenderStats& GetStats(RenderStats& out) override;
    void ResetState() override;
    void ForgetResource(RenderResource* resource) override;

    bool GetVSync() override;
    bool SetVSync(bool enable) override;
    bool IsMultisampleSupported() override;
    bool GetMultisample() override { return multisample_; }
    bool SetMultisample(bool enable) override;
    const Geom::Mat4& GetBasisMatrix() override;
    RenderFrameBuffer* CreateMainFrameBuffer(int32_t width, int32_t height, bool stencil) override;
    bool IsMainFrameBufferSize(int32_t width, int32_t height) override;
    RenderTexture* GetDefaultTexture(int32_t kind, int32_t colorIndex) override;
    String GetString(int32_t which) override;

    // Matches the bound program's active attributes by name against the bound
    // vertex buffer's format; GL calls only for the locations that changed.
    bool BindAttributes();
    // glDrawBuffers and glReadBuffer for the bound frame buffer and the requested mask.
    void ApplyDrawBuffers();

private:
    // One applied (or wanted) attribute binding, indexed by location.
    struct AttributeBinding {
        String name;
        VertexAttribute attribute;
        int32_t location = -1;                        // -1: nothing at this location
        GlVertexBuffer* buffer = nullptr;

        bool IsValid() const { return location >= 0 && attribute.IsValid(); }
    };

    void ResetCache();
    void RestoreContextDefaults();
    void CreateDefaultTextures();
    void DestroyMainFrameBuffer();
    void EmptyAttachment(GlFrameBuffer& frameBuffer, int32_t point);  // GL detach and empty record, no draw buffers
    // A dying frame buffer leaves the live list; a dying texture or render
    // buffer leaves every live frame buffer that holds it.
    void ForgetAttachments(RenderResource* resource);
    void ForgetAttachment(GlFrameBuffer& frameBuffer, int32_t point);
    GLuint BoundFrameBufferGlName() const;            // what GL has bound for the cached frame buffer
    bool AttachMainRenderBuffer(GlRenderBuffer* buffer);
    GlRenderBuffer* CreateMainRenderBuffer(int32_t format, int32_t width, int32_t height);
    void AddPrimitiveStats(int32_t type, int32_t count, int32_t instances);
    bool PrepareIndexedDraw();
    bool UploadTextureLevel(GlTexture& texture, int32_t level, int32_t face, int32_t w, int32_t h, const void* pixels);
    const void* PackBitmapRows(const Bitmap& bitmap);
    bool SetBufferData(GlBufferStorage* storage, GLenum target, const void* data, int32_t first, int32_t count);
    bool DiscardBufferData(GlBufferStorage* storage, GLenum target);
    bool ResizeBuffer(RenderResource* buffer, GlBufferStorage* storage, GLenum target, int32_t count);
    GlTexture* ActiveTexture() const;
    GlFrameBuffer* BoundGlFrameBuffer() const { return static_cast<GlFrameBuffer*>(frameBuffer_); }

    // Every frame buffer alive, for a texture or render buffer that dies
    // attached: its callers need not detach it first.
    Array<GlFrameBuffer*> frameBuffers_;
    // The off-screen main target (CreateMainFrameBuffer).
    Ref<GlFrameBuffer> mainFrameBuffer_;
    Ref<GlRenderBuffer> mainColor_;
    Ref<GlRenderBuffer> mainDepth_;
    Ref<GlRenderBuffer> mainStencil_;
    int32_t mainWidth_ = -1;
    int32_t mainHeight_ = -1;

    Rect viewport_;
    Rect scissor_;                                    // after clipping; empty: off
    int32_t drawBufferMask_ = -1;                     // requested; -1: all

    RenderFrameBuffer* frameBuffer_ = nullptr;
    RenderBuffer* renderBuffer_ = nullptr;
    GlVertexBuffer* vertexBuffer_ = nullptr;
    GlIndexBuffer* indexBuffer_ = nullptr;
    GlProgram* program_ = nullptr;
    int32_t activeUnit_ = 0;
    RenderTexture* textures_[Render::kTextureUnitCount] = {};
    uint32_t textureUnitMask_ = 0;                    // bit n: unit n holds a texture

    bool attributesValid_ = false;
    Array<AttributeBinding> appliedBindings_;
    int32_t appliedStride_ = -1;

    int32_t blend_[4] = {};                           // source colour, destination colour, source alpha, destination alpha
    bool depthTest_ = false;
    bool depthWrite_ = true;
    int32_t depthFunc_ = 1;
    float depthNear_ = 0.0f;
    float depthFar_ = 1.0f;
    int32_t colorMask_ = 15;
    uint32_t stencilMask_ = ~0u;
    float polygonOffsetFactor_ = 0.0f;
    float polygonOffsetUnits_ = 0.0f;
    int32_t cullMode_ = Render::kCullOff;
    float lineWidth_ = -1.0f;
    int32_t multisampleSupported_ = -1;               // -1 unknown
    bool multisample_ = false;

    RenderStats stats_;
    Array<AttributeBinding> scratchBindings_;
    Array<uint8_t> scratchBytes_;                     // texture rows repacked for upload
    Array<const void*> multiDrawOffsets_;             // a multi-draw's byte offsets
    Ref<RenderTexture> defaultTextures_[6];           // 2D black, white, grey, then the cubes
};
