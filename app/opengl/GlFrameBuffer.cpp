/*
 * Wraps GL renderbuffers and framebuffers as engine objects, each owning one GL name that is zero
 * while nothing is held. The framebuffer code also answers what is attached at each point, from
 * its own attachment records and without asking GL.
 */
#include "app/opengl/GlEntryPoints.h"
#include "app/opengl/GlResources.h"

GlRenderBuffer::~GlRenderBuffer()
{
    ReleasePlatformObject();
    ReleaseLinks();
}

void GlRenderBuffer::ReleasePlatformObject()
{
    // Zeroing the name afterwards makes a repeated release harmless, so the destructor can follow
    // an explicit release.
    if (name_)
        gl.glDeleteRenderbuffers(1, &name_);
    name_ = 0;
}

bool GlRenderBuffer::Create()
{
    gl.glGenRenderbuffers(1, &name_);
    return name_ != 0;
}

GLenum GlRenderBuffer::GetStorageFormat() const
{
    switch (format_) {
    case Render::kRenderBufferDepth: return Gl::kDepthComponent24;
    case Render::kRenderBufferStencil: return Gl::kStencilIndex8;
    case kPackedDepthStencil: return Gl::kDepth24Stencil8;
    default: return Gl::kRgb;
    }
}

int32_t GlRenderBuffer::GetBitsPerPixel() const
{
    switch (format_) {
    case Render::kRenderBufferDepth: return 32;
    case Render::kRenderBufferStencil: return 8;
    case kPackedDepthStencil: return 32;
    default: return 24;
    }
}

GlFrameBuffer::~GlFrameBuffer()
{
    ReleasePlatformObject();
    ReleaseLinks();
}

void GlFrameBuffer::ReleasePlatformObject()
{
    if (name_)
        gl.glDeleteFramebuffers(1, &name_);
    name_ = 0;
}

bool GlFrameBuffer::Create()
{
    gl.glGenFramebuffers(1, &name_);
    return name_ != 0;
}

RenderTexture* GlFrameBuffer::GetTexture(int32_t attachment) const
{
    // The range test comes first because it guards the array index; the kind test then makes the
    // downcast valid.
    if (attachment < 0 || attachment >= Render::kAttachmentCount || attachments_[attachment].kind != kTextureAttachment)
        return nullptr;
    return static_cast<RenderTexture*>(attachments_[attachment].object);
}

RenderBuffer* GlFrameBuffer::GetRenderBuffer(int32_t attachment) const
{
    if (attachment < 0 || attachment >= Render::kAttachmentCount ||
        attachments_[attachment].kind != kRenderBufferAttachment)
        return nullptr;
    return static_cast<RenderBuffer*>(attachments_[attachment].object);
}

// Rebuilds the mask from the first four attachment slots, one bit each: with slots 0 and 2 filled
// it is 1 | 4 = 5.
int32_t GlFrameBuffer::UpdateDrawBufferMask()
{
    drawBufferMask_ = 0;
    for (int32_t n = 0; n < 4; ++n) {
        if (attachments_[n].kind != kEmpty)
            drawBufferMask_ |= 1 << n;
    }
    return drawBufferMask_;
}

GLenum GlAttachmentOf(int32_t point)
{
    if (point == Render::kAttachDepth)
        return Gl::kDepthAttachment;
    if (point == Render::kAttachStencil)
        return Gl::kStencilAttachment;
    // Colour points are offsets from the first colour attachment, so point 2 gives
    // kColorAttachment0 + 2.
    return Gl::kColorAttachment0 + GLenum(point);
}
