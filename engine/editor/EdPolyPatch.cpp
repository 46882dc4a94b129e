// Bezier patches: a grid of biquadratic spans whose renderable form is the
// tessellated grid in patchVerts. Subdivision and evaluation interpolate whole
// vertices at t = 1/2, so every attribute follows the surface.
#include <cmath>

#include "engine/editor/EdGeometry.h"
#include "engine/editor/EdPoly.h"

using Geom::Vec2;
using Geom::Vec3;

namespace {

constexpr float kSpanHalf = 0.5f;

// The quadratic through a, b, c evaluated at t = 1/2.
EdVertex QuadraticMidpoint(const EdVertex& a, const EdVertex& b, const EdVertex& c)
{
    return EdVertex::Lerp(EdVertex::Lerp(a, b, kSpanHalf), EdVertex::Lerp(b, c, kSpanHalf), kSpanHalf);
}

// Points of a grid row by row: width columns, the rest of the vertices rows.
struct PatchGrid {
    EdVertex* points;
    int32_t width;
    EdVertex& At(int32_t row, int32_t column) const { return points[row * width + column]; }
};

// Line k of a grid is removable when in every crossing line the three points
// around it have equal alpha and the middle one lies within PLANE_EPSILON of
// the line through the other two. columns: k is a column, else a row.
bool IsFlatPatchLine(const PatchGrid& grid, int32_t crossCount, int32_t k, bool columns)
{
    for (int32_t i = 0; i < crossCount; ++i) {
        const EdVertex& a = columns ? grid.At(i, k - 1) : grid.At(k - 1, i);
        const EdVertex& m = columns ? grid.At(i, k) : grid.At(k, i);
        const EdVertex& b = columns ? grid.At(i, k + 1) : grid.At(k + 1, i);
        if (a.alpha != m.alpha || m.alpha != b.alpha)
            return false;
        if (!(std::sqrt(LineDistanceSq(m.pos, a.pos, b.pos)) <= PLANE_EPSILON))
            return false;
    }
    return true;
}

// Removes column k of a width x height grid, keeping the row order.
void RemovePatchColumn(Array<EdVertex>& grid, int32_t width, int32_t height, int32_t k)
{
    int32_t to = 0;
    for (int32_t r = 0; r < height; ++r)
        for (int32_t c = 0; c < width; ++c)
            if (c != k)
                grid[to++] = grid[r * width + c];
    grid.SetCount(to);
}

void RemovePatchRow(Array<EdVertex>& grid, int32_t width, int32_t k)
{
    for (int32_t i = k * width; i + width < grid.count; ++i)
        grid[i] = grid[i + width];
    grid.SetCount(grid.count - width);
}

// The mean unit normal of the two triangles of every cell; degenerate
// triangles are left out and the mean is not normalised again, so a curved
// grid gives a normal shorter than 1.
Vec3 MeanGridNormal(const PatchGrid& grid, int32_t rows)
{
    Vec3 sum(0.0f, 0.0f, 0.0f);
    int32_t used = 0;
    for (int32_t r = 0; r + 1 < rows; ++r) {
        for (int32_t c = 0; c + 1 < grid.width; ++c) {
            const Vec3& a = grid.At(r, c).pos;
            const Vec3& b = grid.At(r, c + 1).pos;
            const Vec3& cc = grid.At(r + 1, c).pos;
            const Vec3& d = grid.At(r + 1, c + 1).pos;
            const Vec3 triangleNormals[2] = {Geom::Cross(cc - a, b - a), Geom::Cross(cc - b, d - b)};
            for (Vec3 n : triangleNormals) {
                if (n.Normalize() != 0.0f) {
                    sum += n;
                    ++used;
                }
            }
        }
    }
    return used > 0 ? sum / float(used) : sum;
}

Vec3 MeanPosition(const Array<EdVertex>& points)
{
    Vec3 sum(0.0f, 0.0f, 0.0f);
    if (points.count == 0)
        return sum;
    for (const EdVertex& v : points)
        sum += v.pos;
    return sum / float(points.count);
}

}  // namespace

void SubdivideQuadraticSpan(bool noCurve, const EdVertex& c0, const EdVertex& c1, const EdVertex& c2, EdVertex* out)
{
    out[0] = c0;
    out[1] = EdVertex::Lerp(c0, c1, kSpanHalf);
    out[2] = c1;
    out[3] = EdVertex::Lerp(c1, c2, kSpanHalf);
    out[4] = c2;
    if (!noCurve)
        out[2] = EdVertex::Lerp(out[1], out[3], kSpanHalf);  // de Casteljau split at 1/2
}

// Grids narrower or lower than one span (3 points) are copied unchanged: they
// have no span to halve.
void EdPoly::SubdividePatch(EdPoly& out, int32_t directions) const
{
    out.Assign(*this);
    const int32_t w = patchWidth;
    const int32_t h = PatchHeight();
    if (!IsPatch() || (directions & 3) == 0 || w < 3 || h < 3)
        return;
    const int32_t spansU = (w - 1) / 2, spansV = (h - 1) / 2;
    const int32_t factorU = (directions & 1) ? 2 : 1;
    const int32_t factorV = (directions & 2) ? 2 : 1;
    const int32_t newWidth = 2 * spansU * factorU + 1;
    const int32_t newHeight = 2 * spansV * factorV + 1;
    if (!out.verts.Resize(newWidth * newHeight))
        return;
    out.patchWidth = newWidth;
    const bool noCurve = (flags & PF_PATCH_NO_CURVE) != 0;
    const PatchGrid source{verts.items, w};
    const PatchGrid target{out.verts.items, newWidth};
    const int32_t blockColumns = 2 * factorU + 1, blockRows = 2 * factorV + 1;
    for (int32_t sv = 0; sv < spansV; ++sv) {
        for (int32_t su = 0; su < spansU; ++su) {
            EdVertex block[5][5];
            for (int32_t r = 0; r < 3; ++r) {
                const EdVertex& c0 = source.At(2 * sv + r, 2 * su);
                const EdVertex& c1 = source.At(2 * sv + r, 2 * su + 1);
                const EdVertex& c2 = source.At(2 * sv + r, 2 * su + 2);
                if (factorU == 2) {
                    SubdivideQuadraticSpan(noCurve, c0, c1, c2, block[r]);
                } else {
                    block[r][0] = c0;
                    block[r][1] = c1;
                    block[r][2] = c2;
                }
            }
            if (factorV == 2) {
                for (int32_t c = 0; c < blockColumns; ++c) {
                    EdVertex column[5];
                    SubdivideQuadraticSpan(noCurve, block[0][c], block[1][c], block[2][c], column);
                    for (int32_t r = 0; r < 5; ++r)
                        block[r][c] = column[r];
                }
            }
            for (int32_t r = 0; r < blockRows; ++r)
                for (int32_t c = 0; c < blockColumns; ++c)
                    target.At(2 * sv * factorV + r, 2 * su * factorU + c) = block[r][c];
        }
    }
}

void EdPoly::EvaluatePatchGrid(EdPoly& out) const
{
    out.Assign(*this);
    const int32_t w = patchWidth;
    const int32_t h = PatchHeight();
    if (IsPatch() && w >= 3 && h >= 3) {
        const PatchGrid source{verts.items, w};
        const PatchGrid target{out.verts.items, w};
        for (int32_t sv = 0; sv < (h - 1) / 2; ++sv) {
            for (int32_t su = 0; su < (w - 1) / 2; ++su) {
                const int32_t r0 = 2 * sv, c0 = 2 * su;
                auto p = [&](int32_t r, int32_t c) -> const EdVertex& { return source.At(r0 + r, c0 + c); };
                const EdVertex top = QuadraticMidpoint(p(0, 0), p(0, 1), p(0, 2));
                const EdVertex middle = QuadraticMidpoint(p(1, 0), p(1, 1), p(1, 2));
                const EdVertex bottom = QuadraticMidpoint(p(2, 0), p(2, 1), p(2, 2));
                target.At(r0, c0 + 1) = top;
                target.At(r0 + 2, c0 + 1) = bottom;
                target.At(r0 + 1, c0) = QuadraticMidpoint(p(0, 0), p(1, 0), p(2, 0));
                target.At(r0 + 1, c0 + 2) = QuadraticMidpoint(p(0, 2), p(1, 2), p(2, 2));
                target.At(r0 + 1, c0 + 1) = QuadraticMidpoint(top, middle, bottom);
            }
        }
    }
    out.PruneFlatPatchLines();
}

// Columns first, then rows; a removed line's index is tested again against
// its new neighbour. Vertices beyond the last full row are dropped.
void EdPoly::PruneFlatPatchLines()
{
    if (!IsPatch())
        return;
    int32_t width = patchWidth;
    int32_t height = PatchHeight();
    verts.SetCount(width * height);
    for (int32_t c = 1; c <= width - 2;) {
        if (IsFlatPatchLine(PatchGrid{verts.items, width}, height, c, true)) {
            RemovePatchColumn(verts, width, height, c);
            --width;
        } else {
            ++c;
        }
    }
    for (int32_t r = 1; r <= height - 2;) {
        if (IsFlatPatchLine(PatchGrid{verts.items, width}, width, r, false)) {
            RemovePatchRow(verts, width, r);
            --height;
        } else {
            ++r;
        }
    }
    patchWidth = width;
}

// A grid of one column or one row has the patch parameter 0 along that axis.
void EdPoly::TessellatePatch()
{
    if (!IsPatch())
        return;
    const int32_t w = patchWidth;
    const int32_t h = PatchHeight();
    for (int32_t r = 0; r < h; ++r)
        for (int32_t c = 0; c < w; ++c)
            verts[r * w + c].patchUv = Vec2(w > 1 ? float(c) / float(w - 1) : 0.0f, h > 1 ? float(r) / float(h - 1) : 0.0f);

    EdPoly result;
    if (flags & PF_PATCH_NO_CURVE) {
        result.Assign(*this);
        result.PruneFlatPatchLines();
    } else {
        EdPoly next;
        next.Assign(*this);
        next.patchVerts.Clear();  // the copies need only the control grid
        for (int32_t pass = GetPatchTess(); pass > 0; --pass) {
            EdPoly finer;
            next.SubdividePatch(finer, 3);
            next.Swap(finer);
        }
        next.EvaluatePatchGrid(result);
    }
    tessWidth = result.patchWidth;
    patchVerts.Assign(result.verts);

    const int32_t rows = tessWidth > 0 ? patchVerts.count / tessWidth : 0;
    const Vec3 centroid = MeanPosition(patchVerts);
    const Vec3 normal = MeanGridNormal(PatchGrid{patchVerts.items, tessWidth}, rows);
    plane = Geom::Plane3(normal, -Geom::Dot(normal, centroid));
    lightmapIndex = -1;
}

void EdPoly::IsPatchClosed(bool& wrapsU, bool& wrapsV) const
{
    wrapsU = true;
    wrapsV = true;
    if (!IsPatch())
        return;
    const int32_t w = patchWidth;
    const int32_t h = PatchHeight();
    const PatchGrid grid{const_cast<EdVertex*>(verts.items), w};
    for (int32_t c = 0; c < w && h > 0; ++c)
        wrapsV &= grid.At(0, c).pos == grid.At(h - 1, c).pos;
    for (int32_t r = 0; r < h; ++r)
        wrapsU &= grid.At(r, 0).pos == grid.At(r, w - 1).pos;
}
