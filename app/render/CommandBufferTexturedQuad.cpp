// A textured rectangle as one immediate fan: full-screen and atlas passes
// draw their quads with it.
#include "app/render/CommandBufferBase.h"
#include "app/render/ImmediateGeometry.h"

bool CommandBufferBase::DrawTexturedQuad(const Rect& rect, Image::Color colour, const Geom::Vec2& t0,
                                         const Geom::Vec2& t1)
{
    if (rect.w <= 0 || rect.h <= 0)
        return false;
    auto* out = static_cast<PosColorUvVertex*>(BeginQuad(sizeof(PosColorUvVertex)));
    if (!out)
        return false;
    const float x0 = float(rect.x);
    const float y0 = float(rect.y);
    const float x1 = float(rect.x + rect.w);
    const float y1 = float(rect.y + rect.h);
    // The corners run round the rectangle, as a fan needs. Rect (10, 20, 100, 50) gives (10, 20),
    // (110, 20), (110, 70), (10, 70). t0 belongs to the first corner and t1 to the opposite one,
    // so swapping their components mirrors the image.
    const struct {
        float x, y, u, v;
    } corners[4] = {{x0, y0, t0.x, t0.y}, {x1, y0, t1.x, t0.y}, {x1, y1, t1.x, t1.y}, {x0, y1, t0.x, t1.y}};
    for (int32_t k = 0; k < 4; ++k) {
        // Packing clamps to 0 .. 1, so coordinates outside that range cannot repeat the texture.
        const Unorm16x2 uv = PackUnorm16x2(corners[k].u, corners[k].v);
        out[k] = PosColorUvVertex{corners[k].x, corners[k].y, 0.0f, {colour.r, colour.g, colour.b, colour.a},
                                  uv.u, uv.v};
    }
    return EndPrimitive();
}
