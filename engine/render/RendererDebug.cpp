// The debug primitive lists and their overlay draw: world primitives through
// the view's projection, screen primitives through the viewport's pixels,
// both over the scene (no depth test) and emptied once drawn.
#include <algorithm>

#include "app/render/CommandBufferBase.h"
#include "app/render/ImmediateGeometry.h"
#include "app/render/RenderTypes.h"
#include "core/threads/Mutex.h"
#include "engine/render/Renderer.h"
#include "geom/Mat4.h"

namespace {

constexpr Rect kNoScissor{0, 0, 0, 0};

void AppendPrimitive(Array<DebugPrimitive>& list, Array<Geom::Vec3>& vertices, int32_t kind,
                     const Geom::Vec3* points, int32_t count, uint32_t colour)
{
    // A negative count is kept as an empty primitive, as one of 0 is.
    const int32_t kept = std::max(count, 0);
    list.Add(DebugPrimitive{kind, vertices.count, colour, kept});
    if (kept > 0)
        vertices.Append(points, kept);
}

// The state both lists are drawn with: over everything, alpha blended.
void SetOverlayState(CommandBufferBase& commandBuffer)
{
    commandBuffer.SetDepthWrite(false);
    commandBuffer.SetDepthTest(false);
    commandBuffer.SetBlendMode(Render::kBlendAlpha);
    commandBuffer.SetCullMode(Render::kCullOff);
}

// A primitive the dynamic buffers have no room for is skipped; the next,
// perhaps smaller, one is still tried.
void RecordPrimitives(CommandBufferBase& commandBuffer, const Array<DebugPrimitive>& list,
                      const Array<Geom::Vec3>& vertices)
{
    for (const DebugPrimitive& primitive : list) {
        if (primitive.vertexCount <= 0)
            continue;
        auto* out = static_cast<PosColorUvVertex*>(
            commandBuffer.BeginPrimitive(primitive.kind, primitive.vertexCount, int32_t(sizeof(PosColorUvVertex))));
        if (!out)
            continue;
        const uint32_t c = primitive.colour;
        const uint8_t bytes[4] = {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), uint8_t(c >> 24)};
        for (int32_t i = 0; i < primitive.vertexCount; ++i) {
            const Geom::Vec3& p = vertices[primitive.firstVertex + i];
            out[i] = PosColorUvVertex{p.x, p.y, p.z, {bytes[0], bytes[1], bytes[2], bytes[3]}, 0, 0};
        }
        commandBuffer.EndPrimitive();
    }
}

}  // namespace

void Renderer::AddDebugPrimitive(int32_t kind, const Geom::Vec3* vertices, int32_t count, uint32_t colour)
{
    MutexLock lock(debugLock);
    AppendPrimitive(debugPrims, debugVertices, kind, vertices, count, colour);
}

void Renderer::AddDebugPrimitive2D(int32_t kind, const Geom::Vec3* vertices, int32_t count, uint32_t colour)
{
    MutexLock lock(debugLock);
    AppendPrimitive(debugPrims2D, debugVertices, kind, vertices, count, colour);
}

void Renderer::RenderDebugOverlay(const Geom::Mat4& viewProjection, const Rect& viewport)
{
    MutexLock lock(debugLock);
    if (!commandBuffer || (debugPrims.IsEmpty() && debugPrims2D.IsEmpty()))
        return;
    CommandBufferBase& cb = *commandBuffer;
    cb.BindDynamicVertexBuffer();
    cb.BindDynamicIndexBuffer();
    cb.SetViewport(viewport);
    SetOverlayState(cb);
    cb.PushScissor(kNoScissor);
    cb.SetProgram(debugLineProgram.Get());
    cb.SetUniformMat4("proj", &viewProjection.rows[0].x);
    RecordPrimitives(cb, debugPrims, debugVertices);

    SetOverlayState(cb);
    Geom::Mat4 pixels;
    pixels.SetOrtho(float(viewport.x), float(viewport.y), float(viewport.x + viewport.w),
                    float(viewport.y + viewport.h), 0.0f, 1.0f);
    cb.SetUniformMat4("proj", &pixels.rows[0].x);
    RecordPrimitives(cb, debugPrims2D, debugVertices);

    cb.SetDepthWrite(true);
    cb.SetDepthTest(true);
    cb.SetBlendMode(Render::kBlendOff);
    cb.SetCullMode(Render::kCullFront);
    cb.PopScissor();
    ClearDebugListsUnlocked();
}
