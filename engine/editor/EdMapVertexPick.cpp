// Vertex picking of the editor map: a ray with a radius hits vertices (or,
// in edge mode, edge midpoints) of the selected polygons, and re-picking a
// selected Bezier patch vertex walks between its column and its row.
#include "engine/editor/EdMap.h"
#include "engine/editor/PolyFlags.h"

namespace {

// The point that stands for vertex n: the vertex, or in edge mode the
// midpoint of the edge from it to the next one.
Geom::Vec3 PickPointOf(const EdPoly& poly, int32_t n, bool edges)
{
    if (!edges)
        return poly.verts[n].pos;
    const int32_t next = n + 1 < poly.verts.count ? n + 1 : 0;
    return (poly.verts[n].pos + poly.verts[next].pos) * 0.5f;
}

bool PickRayHits(const Geom::Ray3& ray, float tmin, float tmax, float radius, const Geom::Vec3& point)
{
    if (!(ray.DistanceToPoint(point, Geom::RayMode::Line) < radius))
        return false;
    const float t = Geom::Dot(point - ray.c, ray.d) / Geom::Dot(ray.d, ray.d);
    return t >= tmin && t <= tmax;
}

// One line (row or column) of a patch's control grid.
struct PatchLine {
    int32_t first;                                 // vertex index of its first point
    int32_t stride;                                // to the next point
    int32_t length;
};

PatchLine PatchRow(const EdPoly& patch, int32_t row)
{
    return {row * patch.patchWidth, 1, patch.patchWidth};
}

PatchLine PatchColumn(const EdPoly& patch, int32_t column)
{
    return {column, patch.patchWidth, patch.verts.count / patch.patchWidth};
}

bool PatchLineSelected(const EdPoly& patch, const PatchLine& line)
{
    for (int32_t i = 0; i < line.length; ++i)
        if (!patch.verts[line.first + i * line.stride].IsSelected())
            return false;
    return true;
}

void SelectPatchLine(EdPoly& patch, const PatchLine& line, bool select)
{
    for (int32_t i = 0; i < line.length; ++i) {
        EdVertex& v = patch.verts[line.first + i * line.stride];
        if (select)
            v.flags = uint16_t(v.flags | EV_SELECTED);
        else
            v.Deselect();
    }
}

constexpr int32_t kNoFullLine = -1;
constexpr int32_t kSeveralFullLines = -2;

// The one fully selected line among count lines, kNoFullLine or kSeveralFullLines.
template <typename LineOf>
int32_t SingleFullLine(const EdPoly& patch, int32_t count, LineOf lineOf)
{
    int32_t found = kNoFullLine;
    for (int32_t i = 0; i < count; ++i) {
        if (!PatchLineSelected(patch, lineOf(patch, i)))
            continue;
        if (found != kNoFullLine)
            return kSeveralFullLines;
        found = i;
    }
    return found;
}

// Re-picking selected vertex g of a patch with "add": a single vertex or a
// full row becomes g's column, a full column becomes g's row.
void WalkPatchRowAndColumn(EdPoly& patch, int32_t g)
{
    const int32_t width = patch.patchWidth;
    const int32_t height = patch.verts.count / width;
    if (g >= width * height)
        return;
    int32_t fullRow = SingleFullLine(patch, height, PatchRow);
    const int32_t fullColumn = SingleFullLine(patch, width, PatchColumn);
    int32_t selected = 0;
    for (const EdVertex& v : patch.verts)
        selected += v.IsSelected() ? 1 : 0;
    if (fullColumn == kNoFullLine) {
        if (fullRow == kNoFullLine && selected == 1)
            fullRow = g / width;
        if (fullRow >= 0) {
            SelectPatchLine(patch, PatchRow(patch, fullRow), false);
            SelectPatchLine(patch, PatchColumn(patch, g % width), true);
        }
    } else if (fullColumn >= 0 && fullRow == kNoFullLine) {
        SelectPatchLine(patch, PatchColumn(patch, fullColumn), false);
        SelectPatchLine(patch, PatchRow(patch, g / width), true);
    }
}

}  // namespace

void EdMap::PickVertices(const Geom::Ray3& ray, float tmin, float tmax, float radius, bool add, bool toggle)
{
    if (!add && !toggle)
        DeselectAllVertices();
    const bool edges = editState.mode == EdMapEditState::kModeEdges;
    for (const auto& entry : selection) {
        if (!IsValidRef(entry.key))
            continue;
        EdPoly& poly = Poly(entry.key);
        if (poly.verts.IsEmpty() || (poly.flags & PF_CSG) != 0)
            continue;
        int32_t repicked = -1;
        for (int32_t n = 0; n < poly.verts.count; ++n) {
            if (!PickRayHits(ray, tmin, tmax, radius, PickPointOf(poly, n, edges)))
                continue;
            EdVertex& v = poly.verts[n];
            if (toggle) {
                v.flags = uint16_t(v.flags ^ EV_SELECTED);
                continue;
            }
            if (poly.IsPatch() && add && v.IsSelected())
                repicked = n;
            v.flags = uint16_t(v.flags | EV_SELECTED);
        }
        if (repicked >= 0)
            WalkPatchRowAndColumn(poly, repicked);
    }
}

bool EdMap::HitsVertex(const Geom::Ray3& ray, float tmin, float tmax, float radius, bool anyVertex) const
{
    const bool edges = editState.mode == EdMapEditState::kModeEdges;
    for (const auto& entry : selection) {
        if (!IsValidRef(entry.key))
            continue;
        const EdPoly& poly = groups[entry.key.group]->polys[entry.key.poly];
        for (int32_t n = 0; n < poly.verts.count; ++n) {
            const bool counts = anyVertex || poly.verts[n].IsSelected();
            if (counts && PickRayHits(ray, tmin, tmax, radius, PickPointOf(poly, n, edges)))
                return true;
        }
    }
    return false;
}
