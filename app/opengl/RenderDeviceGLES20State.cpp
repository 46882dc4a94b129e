// RenderDeviceGLES20: the fixed-function state operations, each filtered
// against the cache.
#include "app/opengl/GlEntryPoints.h"
#include "app/opengl/RenderDeviceGLES20.h"

namespace {

// Blend factors 1..15.
constexpr GLenum kGlBlendFactors[16] = {
    Gl::kZero, Gl::kZero, Gl::kOne, Gl::kSrcColor, Gl::kOneMinusSrcColor, Gl::kSrcAlpha, Gl::kOneMinusSrcAlpha,
    Gl::kDstAlpha, Gl::kOneMinusDstAlpha, Gl::kDstColor, Gl::kOneMinusDstColor, Gl::kSrcAlphaSaturate,
    Gl::kConstantColor, Gl::kOneMinusConstantColor, Gl::kConstantAlpha, Gl::kOneMinusConstantAlpha};

// Out-of-range factors, negative ones included, fall back to entry 0, which is GL_ZERO, so the
// table is not read outside its 16 entries. Factor 20, for example, is sent as GL_ZERO.
GLenum GlBlendFactor(int32_t factor)
{
    return kGlBlendFactors[factor > 0 && factor < 16 ? factor : 0];
}

// Blending counts as on when all four factors are non-zero. A single 0 turns it off for colour and
// alpha together.
bool AllBlendFactorsSet(const int32_t factors[4])
{
    return factors[0] != 0 && factors[1] != 0 && factors[2] != 0 && factors[3] != 0;
}

void SetGlCapability(GLenum capability, bool enable)
{
    if (enable)
        gl.glEnable(capability);
    else
        gl.glDisable(capability);
}

}  // namespace

void RenderDeviceGLES20::SetBlend(int32_t srcColor, int32_t dstColor, int32_t srcAlpha, int32_t dstAlpha)
{
    const int32_t wanted[4] = {srcColor, dstColor, srcAlpha, dstAlpha};
    if (wanted[0] == blend_[0] && wanted[1] == blend_[1] && wanted[2] == blend_[2] && wanted[3] == blend_[3])
        return;
    // The old state has to be read before the loop overwrites blend_, because the choice between
    // enabling, disabling and leaving GL alone depends on it.
    const bool wasOn = AllBlendFactorsSet(blend_);
    for (int32_t i = 0; i < 4; ++i)
        blend_[i] = wanted[i];
    // Factors are sent whenever blending is on, so values cached while it was off cannot leave GL
    // with stale ones. Going from {5, 6, 5, 6} to {5, 2, 5, 2} sends only the new factors; going
    // to {0, 0, 0, 0} sends only the disable.
    if (AllBlendFactorsSet(wanted)) {
        if (!wasOn)
            gl.glEnable(Gl::kBlend);
        gl.glBlendFuncSeparate(GlBlendFactor(srcColor), GlBlendFactor(dstColor), GlBlendFactor(srcAlpha),
                               GlBlendFactor(dstAlpha));
    } else if (wasOn) {
        gl.glDisable(Gl::kBlend);
    }
}

void RenderDeviceGLES20::SetBlend(int32_t source, int32_t destination)
{
    SetBlend(source, destination, source, destination);
}

void RenderDeviceGLES20::SetBlendMode(int32_t preset)
{
    const Render::BlendPreset& factors = Render::kBlendPresets[preset];
    SetBlend(factors.source, factors.destination, factors.source, factors.destination);
}

void RenderDeviceGLES20::SetLineWidth(float width)
{
    if (width == lineWidth_)
        return;
    lineWidth_ = width;
    gl.glLineWidth(width);
}

void RenderDeviceGLES20::SetDepthTest(bool enable)
{
    if (enable == depthTest_)
        return;
    depthTest_ = enable;
    SetGlCapability(Gl::kDepthTest, enable);
}

void RenderDeviceGLES20::SetDepthWrite(bool enable)
{
    if (enable == depthWrite_)
        return;
    depthWrite_ = enable;
    gl.glDepthMask(enable ? Gl::kTrue : Gl::kFalse);
}

void RenderDeviceGLES20::SetDepthFunc(int32_t function)
{
    if (function == depthFunc_)
        return;
    depthFunc_ = function;
    // GL numbers its eight comparison functions consecutively from GL_NEVER, so 0 is GL_NEVER, 3
    // is GL_LEQUAL and 7 is GL_ALWAYS.
    gl.glDepthFunc(Gl::kNever + GLenum(function));
}

void RenderDeviceGLES20::SetDepthRange(float nearValue, float farValue)
{
    if (nearValue == depthNear_ && farValue == depthFar_)
        return;
    depthNear_ = nearValue;
    depthFar_ = farValue;
    gl.glDepthRangef(nearValue, farValue);
}

void RenderDeviceGLES20::SetColorMask(int32_t mask)
{
    // Higher bits are dropped before the comparison, so 0x17 and 7 count as the same mask. Bits 0
    // to 3 are red, green, blue and alpha: 7 writes colour and leaves alpha untouched.
    mask &= 15;
    if (mask == colorMask_)
        return;
    colorMask_ = mask;
    gl.glColorMask(GLboolean(mask & 1), GLboolean(mask >> 1 & 1), GLboolean(mask >> 2 & 1), GLboolean(mask >> 3 & 1));
}

void RenderDeviceGLES20::SetStencilMask(uint32_t mask)
{
    if (mask == stencilMask_)
        return;
    stencilMask_ = mask;
    gl.glStencilMask(mask);
}

void RenderDeviceGLES20::SetCullMode(int32_t mode)
{
    if (mode == cullMode_)
        return;
    const int32_t old = cullMode_;
    cullMode_ = mode;
    if (mode == Render::kCullOff) {
        gl.glDisable(Gl::kCullFace);
        return;
    }
    // Culling is enabled only when it was off before. A change between front and back needs just
    // the new face.
    if (old == Render::kCullOff)
        gl.glEnable(Gl::kCullFace);
    gl.glCullFace(mode == Render::kCullFront ? Gl::kFront : Gl::kBack);
}

void RenderDeviceGLES20::SetPolygonOffset(float factor, float units)
{
    if (factor == polygonOffsetFactor_ && units == polygonOffsetUnits_)
        return;
    // There is no separate enabled flag: the offset is on when either cached value is non-zero, so
    // this must be worked out before they are replaced.
    const bool wasOn = polygonOffsetFactor_ != 0.0f || polygonOffsetUnits_ != 0.0f;
    polygonOffsetFactor_ = factor;
    polygonOffsetUnits_ = units;
    if (factor == 0.0f && units == 0.0f) {
        if (wasOn)
            gl.glDisable(Gl::kPolygonOffsetFill);
        return;
    }
    gl.glPolygonOffset(factor, units);
    if (!wasOn)
        gl.glEnable(Gl::kPolygonOffsetFill);
}

void RenderDeviceGLES20::SetScissor(const Rect& rect)
{
    Rect clipped = rect;
    clipped.Intersect(viewport_);
    // Each empty result becomes the same default rectangle, so two different empty requests
    // compare equal below. An empty scissor means the test is off, not that everything is clipped
    // away.
    if (clipped.IsEmpty())
        clipped = Rect();
    if (clipped == scissor_)
        return;
    // The test's previous state is derived from the cached rectangle, so it is taken before
    // scissor_ changes. With a viewport at y 0 of height 600, a rectangle at y 10 of height 100
    // reaches GL at y 0 + 600 - 10 - 100 = 490.
    const bool wasOn = !scissor_.IsEmpty();
    scissor_ = clipped;
    if (clipped.IsEmpty()) {
        if (wasOn)
            gl.glDisable(Gl::kScissorTest);
        return;
    }
    // Rows counted from the top become GL's rows counted from the bottom.
    gl.glScissor(clipped.x, viewport_.y + viewport_.h - clipped.y - clipped.h, clipped.w, clipped.h);
    if (!wasOn)
        gl.glEnable(Gl::kScissorTest);
}

Rect& RenderDeviceGLES20::GetScissor(Rect& out)
{
    out = scissor_;
    return out;
}
