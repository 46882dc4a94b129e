// Texture mapping: the projection through the frame, the axial frame every
// new polygon gets, fitting, the editor's texture operations and re-axing.
#include <cmath>
#include <utility>

#include "engine/editor/EdGeometry.h"
#include "engine/editor/EdPoly.h"
#include "geom/Quat.h"

using Geom::Vec2;
using Geom::Vec3;

namespace {

constexpr float kAxialTextureScale = 0.5f;      // texture repeats per unit of the axial frame
// Outer start values for FitTexture's search, so that ordinary projected uv replace both ends at
// the first vertex.
constexpr float kFitStartMin = 1e37f;

Vec2 ProjectOnFrame(const Vec3& p, const Vec3& origin, const Vec3& u, const Vec3& v)
{
    // The axes are not normalised: their length is the scale. With u = (0.5, 0, 0), a point 4
    // units along x from the origin gets 2.
    const Vec3 offset = p - origin;
    return {Geom::Dot(offset, u), Geom::Dot(offset, v)};
}

// Selector of the axial frame from a float operand: 1 to 3 name an axis,
// anything else (0, NaN, out of range) means the dominant axis.
int32_t AxisSelectorFromOperand(float a)
{
    // The range is tested before the cast because converting NaN or an out-of-range float to int
    // is undefined. The fraction is cut off: 2.7 selects 2.
    return a >= 1.0f && a < 4.0f ? int32_t(a) : 0;
}

}  // namespace

void EdPoly::ComputeTexCoords()
{
    if (!(flags & PF_UV_MATRIX))
        return;
    for (EdVertex& v : verts)
        v.uv = ProjectOnFrame(v.pos, texOrigin, texU, texV);
    for (EdVertex& v : patchVerts)
        v.uv = ProjectOnFrame(v.pos, texOrigin, texU, texV);
}

void EdPoly::SetAxialMapping(int32_t selector)
{
    const int32_t k = selector >= 1 && selector <= 3 ? selector - 1 : DominantAxis(plane.n);
    // The two axes other than k, in ascending order: k = 1 gives 0 and 2.
    const int32_t r0 = k == 0 ? 1 : 0;
    const int32_t r1 = k == 2 ? 1 : 2;
    flags |= PF_UV_MATRIX;
    texOrigin = Vec3(0.0f, 0.0f, 0.0f);
    texU = Vec3(0.0f, 0.0f, 0.0f);
    texV = Vec3(0.0f, 0.0f, 0.0f);
    texU[r0] = kAxialTextureScale;
    // v falls as the coordinate rises: a point at 4 on r1 gets v = -2.
    texV[r1] = -kAxialTextureScale;
    ComputeTexCoords();
}

void EdPoly::FitTexture(float repeatU, float repeatV)
{
    if (verts.count == 0)
        return;
    // Without a frame, a patch scales its patchUv rather than its current uv, so repeated fits do
    // not accumulate.
    if (IsPatch() && !(flags & PF_UV_MATRIX)) {
        for (EdVertex& v : verts)
            v.uv = Vec2(v.patchUv.x * repeatU, v.patchUv.y * repeatV);
        for (EdVertex& v : patchVerts)
            v.uv = Vec2(v.patchUv.x * repeatU, v.patchUv.y * repeatV);
        ComputeTexCoords();
        return;
    }
    Vec2 minimum(kFitStartMin, kFitStartMin);
    Vec2 maximum(-kFitStartMin, -kFitStartMin);
    for (const EdVertex& v : verts) {
        const Vec2 uv = ProjectOnFrame(v.pos, texOrigin, texU, texV);
        for (int32_t k = 0; k < 2; ++k) {
            if (uv[k] <= minimum[k])
                minimum[k] = uv[k];
            if (uv[k] >= maximum[k])
                maximum[k] = uv[k];
        }
    }
    const Vec3 u = texU;
    const Vec3 v = texV;
    const float uu = Geom::Dot(u, u);
    const float vv = Geom::Dot(v, v);
    const float spanU = maximum.x - minimum.x;
    const float spanV = maximum.y - minimum.y;
    // A zero axis or a zero extent has no fit: the frame would turn infinite.
    if (uu != 0.0f && vv != 0.0f && spanU != 0.0f && spanV != 0.0f) {
        // With perpendicular axes, this origin shift lowers every u by minimum.x; the division is
        // by the squared length because u is no unit vector. The axes are then rescaled: a u range
        // of 1 to 5 with repeatU 2 divides texU by 4 / 2 = 2, and the range becomes 0 to 2.
        texOrigin = (texOrigin + u * (minimum.x / uu)) + v * (minimum.y / vv);
        texU = u / (spanU / repeatU);
        texV = v / (spanV / repeatV);
    }
    ComputeTexCoords();
}

// Direct uv edits serve polygons without a frame; with PF_UV_MATRIX set, the closing
// ComputeTexCoords overwrites them with the projection through the changed frame.
void EdPoly::ApplyTexOp(TexOp op, float a, float b)
{
    switch (op) {
    case TexOp::ScaleU:
        texU *= a;
        for (EdVertex& v : verts)
            v.uv.x *= a;
        break;
    case TexOp::ScaleV:
        texV *= a;
        for (EdVertex& v : verts)
            v.uv.y *= a;
        break;
    case TexOp::ScaleBoth:
        texU *= a;
        texV *= a;
        for (EdVertex& v : verts)
            v.uv *= a;
        break;
    case TexOp::ShiftU:
        texOrigin += texU * a;
        for (EdVertex& v : verts)
            v.uv.x += a;
        break;
    case TexOp::ShiftV:
        texOrigin += texV * a;
        for (EdVertex& v : verts)
            v.uv.y += a;
        break;
    case TexOp::SwapUV:
        std::swap(texU, texV);
        for (EdVertex& v : verts)
            std::swap(v.uv.x, v.uv.y);
        break;
    case TexOp::Rotate: {
        // The axis is the normal of the plane spanned by texU and texV, so both turn within that
        // plane and keep their lengths.
        const Vec3 axis = Geom::Cross(texU, texV).Normalized();
        const Geom::Mat3 m = Geom::Quat::FromAxisAngle(a, axis).ToMat3();
        texU.MulMat3(m);
        texV.MulMat3(m);
        break;
    }
    case TexOp::ResetAxial:
        if (flags & PF_UV_MATRIX)
            SetAxialMapping(AxisSelectorFromOperand(a));
        break;
    case TexOp::Fit:
        FitTexture(a, b);
        break;
    }
    ComputeTexCoords();
}

// plane must already hold the new normal, and previousNormal the one from before the move. While
// the dominant axis is unchanged, the frame stays and only the uv are projected again.
void EdPoly::ReaxisTexture(const Vec3& previousNormal)
{
    const int32_t oldAxis = DominantAxis(previousNormal);
    const int32_t newAxis = DominantAxis(plane.n);
    if (oldAxis != newAxis) {
        texU = SwapComponents(texU, oldAxis, newAxis);
        texV = SwapComponents(texV, oldAxis, newAxis);
    }
    ComputeTexCoords();
}
