#include "engine/editor/EdVertex.h"

#include <cstring>

using Geom::Vec2;
using Geom::Vec3;
using Geom::Vec4;

namespace {

// a + (b - a)·s + (c - a)·t, summed in that order.
template <typename V>
V BaryAttribute(const V& a, const V& b, const V& c, float s, float t)
{
    return (a + (b - a) * s) + (c - a) * t;
}

// Interpolated alpha clamped to [0, 65535] and rounded by adding 0.5.
uint16_t RoundAlpha(float alpha)
{
    if (!(alpha >= 0.0f))                        // NaN too
        alpha = 0.0f;
    else if (alpha > 65535.0f)
        alpha = 65535.0f;
    return uint16_t(alpha + 0.5f);
}

// The normal divided by its length (by 1 when that is 0); the tangent's x, y, z
// made unit unless zero, w left interpolated.
void NormalizeInterpolated(EdVertex& v)
{
    const float length = v.normal.Length();
    if (length != 0.0f)
        v.normal = v.normal / length;
    v.tangent.NormalizeXyz();
}

}  // namespace

void EdVertex::Clear()
{
    std::memset(static_cast<void*>(this), 0, sizeof(*this));
}

bool EdVertex::Matches(const EdVertex& a, const EdVertex& b)
{
    return a.pos == b.pos && a.uv == b.uv && a.alpha == b.alpha;
}

EdVertex EdVertex::Lerp(const EdVertex& a, const EdVertex& b, float t)
{
    EdVertex v = a;
    v.pos = a.pos + (b.pos - a.pos) * t;
    v.uv = a.uv + (b.uv - a.uv) * t;
    v.lightmapUv = a.lightmapUv + (b.lightmapUv - a.lightmapUv) * t;
    v.patchUv = a.patchUv + (b.patchUv - a.patchUv) * t;
    v.tangent = a.tangent + (b.tangent - a.tangent) * t;
    v.normal = a.normal + (b.normal - a.normal) * t;
    v.alpha = RoundAlpha(float(a.alpha) + (float(b.alpha) - float(a.alpha)) * t);
    NormalizeInterpolated(v);
    return v;
}

EdVertex EdVertex::LerpBary(const EdVertex& a, const EdVertex& b, const EdVertex& c, float s, float t)
{
    EdVertex v = a;
    v.pos = BaryAttribute(a.pos, b.pos, c.pos, s, t);
    v.uv = BaryAttribute(a.uv, b.uv, c.uv, s, t);
    v.lightmapUv = BaryAttribute(a.lightmapUv, b.lightmapUv, c.lightmapUv, s, t);
    v.patchUv = BaryAttribute(a.patchUv, b.patchUv, c.patchUv, s, t);
    v.tangent = BaryAttribute(a.tangent, b.tangent, c.tangent, s, t);
    v.normal = BaryAttribute(a.normal, b.normal, c.normal, s, t);
    v.alpha = RoundAlpha(BaryAttribute(float(a.alpha), float(b.alpha), float(c.alpha), s, t));
    NormalizeInterpolated(v);
    return v;
}
