// RenderDeviceGLES20: render buffers, frame buffers with their attachments
// and draw buffers, the off-screen main target and pixel read-back.
#include <utility>

#include "app/opengl/GlEntryPoints.h"
#include "app/opengl/RenderDeviceGLES20.h"
#include "image/bitmap/Bitmap.h"

namespace {

// The GL attachment of a record: a packed depth-stencil render buffer fills
// both points at once.
GLenum GlAttachmentOfRecord(int32_t point, const GlFrameBuffer::Attachment& record)
{
    if (record.kind == GlFrameBuffer::kRenderBufferAttachment &&
        static_cast<const GlRenderBuffer*>(record.object)->GetFormat() == GlRenderBuffer::kPackedDepthStencil)
        return Gl::kDepthStencilAttachment;
    return GlAttachmentOf(point);
}

// A bitmap whose storage holds exactly its rows top-down or bottom-up, as
// Resize and an earlier read-back leave it.
bool HasReadBackLayout(const Bitmap& bitmap)
{
    const int32_t w = bitmap.Width();
    const int32_t h = bitmap.Height();
    if (bitmap.Pixels().count != w * h)
        return false;
    const uint32_t* storage = bitmap.Pixels().items;
    const bool flipped = h > 0 && bitmap.Row(0) == storage + (h - 1) * w;
    for (int32_t y = 0; y < h; ++y) {
        if (bitmap.Row(y) != storage + (flipped ? h - 1 - y : y) * w || bitmap.RowPixelCount(y) != w)
            return false;
    }
    return true;
}

}  // namespace

RenderBuffer* RenderDeviceGLES20::CreateRenderBuffer(int32_t format, int32_t width, int32_t height)
{
    if (width < 0 || height < 0)
        return nullptr;
    GlRenderBuffer* buffer = new GlRenderBuffer(format);
    registry_->Register(buffer);
    if (!buffer->Create() || !BindRenderBuffer(buffer)) {
        buffer->DestroyOrAbandon();
        return nullptr;
    }
    buffer->SetMemorySize(uint64_t(width) * uint64_t(height) * uint64_t(buffer->GetBitsPerPixel()) / 8);
    gl.glRenderbufferStorage(Gl::kRenderbuffer, buffer->GetStorageFormat(), width, height);
    return buffer;
}

bool RenderDeviceGLES20::BindRenderBuffer(RenderBuffer* buffer)
{
    if (buffer == renderBuffer_)
        return true;
    renderBuffer_ = buffer;
    gl.glBindRenderbuffer(Gl::kRenderbuffer, buffer ? static_cast<GlRenderBuffer*>(buffer)->GetGlName() : 0);
    return true;
}

RenderFrameBuffer* RenderDeviceGLES20::CreateFrameBuffer()
{
    GlFrameBuffer* frameBuffer = new GlFrameBuffer();
    registry_->Register(frameBuffer);
    frameBuffers_.Add(frameBuffer);
    frameBuffer->Create();                           // returned even without a GL name
    return frameBuffer;
}

bool RenderDeviceGLES20::BindFrameBuffer(RenderFrameBuffer* frameBuffer)
{
    if (frameBuffer == frameBuffer_)
        return true;
    frameBuffer_ = frameBuffer;
    gl.glBindFramebuffer(Gl::kFramebuffer, BoundFrameBufferGlName());
    ApplyDrawBuffers();
    return true;
}

GLuint RenderDeviceGLES20::BoundFrameBufferGlName() const
{
    if (frameBuffer_)
        return BoundGlFrameBuffer()->GetGlName();
    return mainFrameBuffer_ ? mainFrameBuffer_->GetGlName() : 0;
}

void RenderDeviceGLES20::SetDrawBuffers(int32_t colorMask)
{
    if (colorMask == drawBufferMask_)
        return;
    drawBufferMask_ = colorMask;
    ApplyDrawBuffers();
}

void RenderDeviceGLES20::ApplyDrawBuffers()
{
    if (!gl.glDrawBuffers)
        return;
    const auto readBuffer = [](GLenum buffer) {
        if (gl.glReadBuffer)
            gl.glReadBuffer(buffer);
    };
    GlFrameBuffer* frameBuffer = BoundGlFrameBuffer();
    if (!frameBuffer) {
        if (!mainFrameBuffer_)
            return;                                   // the window's own buffers
        const GLenum first = (drawBufferMask_ & 1) ? Gl::kColorAttachment0 : Gl::kNone;
        gl.glDrawBuffers(1, &first);
        readBuffer(first);
        return;
    }
    const int32_t present = frameBuffer->GetDrawBufferMask();
    if (present == 0) {
        gl.glDrawBuffers(0, nullptr);
        readBuffer(Gl::kNone);
        return;
    }
    GLenum list[4];
    GLsizei count = 0;
    for (int32_t n = 0; n < 4; ++n) {
        if (present >> n & 1)
            list[count++] = (drawBufferMask_ >> n & 1) ? Gl::kColorAttachment0 + GLenum(n) : Gl::kNone;
    }
    readBuffer((present & 1) ? list[0] : Gl::kNone);
    gl.glDrawBuffers(count, list);
}

bool RenderDeviceGLES20::AttachTexture(int32_t point, RenderTexture* texture, int32_t level, int32_t face)
{
    GlFrameBuffer* frameBuffer = BoundGlFrameBuffer();
    if (!frameBuffer || point < 0 || point >= Render::kAttachmentCount)
        return false;
    GlFrameBuffer::Attachment& record = frameBuffer->AttachmentAt(point);
    if (!texture && record.kind == GlFrameBuffer::kEmpty)
        return true;
    if (texture && record.object == texture && record.face == face)
        return true;
    const int32_t maskBefore = frameBuffer->GetDrawBufferMask();
    EmptyAttachment(*frameBuffer, point);
    if (texture) {
        gl.glFramebufferTexture2D(Gl::kFramebuffer, GlAttachmentOf(point), GlTextureTargetOfFace(face),
                                  static_cast<GlTexture*>(texture)->GetGlName(), level);
        record = GlFrameBuffer::Attachment{texture, GlFrameBuffer::kTextureAttachment, int8_t(face)};
    }
    // A frame buffer's draw buffers are its own GL state: they follow its
    // colour attachments, or a buffer bound before its first attachment
    // would never be drawn.
    if (frameBuffer->UpdateDrawBufferMask() != maskBefore)
        ApplyDrawBuffers();
    return true;
}

bool RenderDeviceGLES20::AttachRenderBuffer(RenderBuffer* buffer)
{
    GlFrameBuffer* frameBuffer = BoundGlFrameBuffer();
    if (!frameBuffer || !buffer)
        return false;
    GlRenderBuffer* glBuffer = static_cast<GlRenderBuffer*>(buffer);
    const int32_t point = glBuffer->GetAttachmentPoint();
    if (point < 0 || point >= Render::kAttachmentCount)
        return false;
    GlFrameBuffer::Attachment& record = frameBuffer->AttachmentAt(point);
    if (record.object == buffer)
        return true;
    const int32_t maskBefore = frameBuffer->GetDrawBufferMask();
    EmptyAttachment(*frameBuffer, point);
    record = GlFrameBuffer::Attachment{buffer, GlFrameBuffer::kRenderBufferAttachment, -1};
    gl.glFramebufferRenderbuffer(Gl::kFramebuffer, GlAttachmentOfRecord(point, record), Gl::kRenderbuffer,
                                 glBuffer->GetGlName());
    if (frameBuffer->UpdateDrawBufferMask() != maskBefore)
        ApplyDrawBuffers();
    return true;
}

bool RenderDeviceGLES20::DetachAttachment(int32_t point)
{
    GlFrameBuffer* frameBuffer = BoundGlFrameBuffer();
    if (!frameBuffer || point < 0 || point >= Render::kAttachmentCount)
        return false;
    const int32_t maskBefore = frameBuffer->GetDrawBufferMask();
    EmptyAttachment(*frameBuffer, point);
    if (frameBuffer->UpdateDrawBufferMask() != maskBefore)
        ApplyDrawBuffers();
    return true;
}

void RenderDeviceGLES20::EmptyAttachment(GlFrameBuffer& frameBuffer, int32_t point)
{
    GlFrameBuffer::Attachment& record = frameBuffer.AttachmentAt(point);
    if (record.kind == GlFrameBuffer::kTextureAttachment)
        gl.glFramebufferTexture2D(Gl::kFramebuffer, GlAttachmentOf(point), GlTextureTargetOfFace(record.face), 0, 0);
    else if (record.kind == GlFrameBuffer::kRenderBufferAttachment)
        gl.glFramebufferRenderbuffer(Gl::kFramebuffer, GlAttachmentOfRecord(point, record), Gl::kRenderbuffer, 0);
    record = GlFrameBuffer::Attachment();
}

void RenderDeviceGLES20::ForgetAttachments(RenderResource* resource)
{
    for (int32_t i = 0; i < frameBuffers_.count; ++i) {
        if (frameBuffers_[i] == resource) {
            frameBuffers_.RemoveAt(i);
            return;
        }
    }
    for (GlFrameBuffer* frameBuffer : frameBuffers_) {
        for (int32_t point = 0; point < Render::kAttachmentCount; ++point) {
            if (frameBuffer->AttachmentAt(point).object == resource)
                ForgetAttachment(*frameBuffer, point);
        }
    }
}

void RenderDeviceGLES20::ForgetAttachment(GlFrameBuffer& frameBuffer, int32_t point)
{
    // GL drops a deleted object from the bound frame buffer only: any other
    // would keep drawing into it, and a point the record calls empty would
    // still count towards completeness. So the holder is bound for the detach.
    if (&frameBuffer != BoundGlFrameBuffer()) {
        gl.glBindFramebuffer(Gl::kFramebuffer, frameBuffer.GetGlName());
        EmptyAttachment(frameBuffer, point);
        gl.glBindFramebuffer(Gl::kFramebuffer, BoundFrameBufferGlName());
        frameBuffer.UpdateDrawBufferMask();           // its draw buffers are applied when it is bound
        return;
    }
    const int32_t maskBefore = frameBuffer.GetDrawBufferMask();
    EmptyAttachment(frameBuffer, point);
    if (frameBuffer.UpdateDrawBufferMask() != maskBefore)
        ApplyDrawBuffers();
}

bool RenderDeviceGLES20::CheckFrameBufferStatus()
{
    GlFrameBuffer* frameBuffer = BoundGlFrameBuffer();
    if (!frameBuffer)
        return false;
    frameBuffer->UpdateDrawBufferMask();
    if (gl.glCheckFramebufferStatus(Gl::kFramebuffer) != Gl::kFramebufferComplete)
        return false;
    frameBuffer->MarkComplete();
    return true;
}

GlRenderBuffer* RenderDeviceGLES20::CreateMainRenderBuffer(int32_t format, int32_t width, int32_t height)
{
    return static_cast<GlRenderBuffer*>(CreateRenderBuffer(format, width, height));
}

void RenderDeviceGLES20::DestroyMainFrameBuffer()
{
    if (!mainFrameBuffer_)
        return;
    // Cleared before the releases, so that forgetting the bound main target
    // binds the window's frame buffer rather than the dying one.
    Ref<GlFrameBuffer> frameBuffer = std::move(mainFrameBuffer_);
    gl.glBindFramebuffer(Gl::kFramebuffer, 0);
    if (frameBuffer_ == frameBuffer.Get())
        frameBuffer_ = nullptr;
    mainStencil_.Reset();
    mainDepth_.Reset();
    mainColor_.Reset();
    frameBuffer.Reset();
    mainWidth_ = -1;
    mainHeight_ = -1;
}

RenderFrameBuffer* RenderDeviceGLES20::CreateMainFrameBuffer(int32_t width, int32_t height, bool stencil)
{
    if (width < 0 || height < 0)
        return nullptr;
    DestroyMainFrameBuffer();
    mainFrameBuffer_ = static_cast<GlFrameBuffer*>(CreateFrameBuffer());
    mainColor_ = CreateMainRenderBuffer(Render::kRenderBufferColor, width, height);
    mainDepth_ = CreateMainRenderBuffer(Render::kRenderBufferDepth, width, height);
    if (stencil)
        mainStencil_ = CreateMainRenderBuffer(Render::kRenderBufferStencil, width, height);
    BindFrameBuffer(mainFrameBuffer_.Get());
    AttachRenderBuffer(mainColor_.Get());
    AttachRenderBuffer(mainDepth_.Get());
    if (mainStencil_)
        AttachRenderBuffer(mainStencil_.Get());
    bool complete = CheckFrameBufferStatus();
    if (!complete && stencil) {
        // Separate depth and stencil buffers are an unsupported combination on
        // many drivers (Mesa among them): one packed buffer replaces them.
        DetachAttachment(Render::kAttachStencil);
        DetachAttachment(Render::kAttachDepth);
        mainStencil_.Reset();
        mainDepth_ = CreateMainRenderBuffer(GlRenderBuffer::kPackedDepthStencil, width, height);
        AttachRenderBuffer(mainDepth_.Get());
        complete = CheckFrameBufferStatus();
    }
    if (!complete && stencil) {
        DestroyMainFrameBuffer();
        return nullptr;
    }
    BindRenderBuffer(mainColor_.Get());
    mainWidth_ = width;
    mainHeight_ = height;
    return mainFrameBuffer_.Get();
}

bool RenderDeviceGLES20::IsMainFrameBufferSize(int32_t width, int32_t height)
{
    return width >= 0 && height >= 0 && width == mainWidth_ && height == mainHeight_;
}

bool RenderDeviceGLES20::ReadPixels(int32_t x, int32_t y, int32_t w, int32_t h, Bitmap& bitmap)
{
    if (w < 1 || h < 1)
        return false;
    // GL writes the storage as one block: a bitmap of another layout (cropped,
    // shared rows) starts afresh.
    if (!HasReadBackLayout(bitmap)) {
        Bitmap fresh;
        bitmap.Swap(fresh);
    }
    if (!bitmap.Resize(w, h, Bitmap::kOpaqueBlack))
        return false;
    // The lowest row is the start of the storage, in either row order.
    uint32_t* storage = bitmap.Row(0) <= bitmap.Row(h - 1) ? bitmap.Row(0) : bitmap.Row(h - 1);
    gl.glReadPixels(x, y, w, h, Gl::kBgra, Gl::kUnsignedByte, storage);
    // GL's rows run bottom-up: turning the row table makes row 0 the top, and
    // a bitmap read into before is turned already.
    if (bitmap.Row(0) == storage)
        bitmap.FlipRowOrder();
    return true;
}
