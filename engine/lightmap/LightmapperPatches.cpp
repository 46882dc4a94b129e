// Curved patches: the welded grid, one chart of triangles per patch, and the
// write-back of the bake's results into the grid.
#include "core/system/Log.h"
#include "engine/lightmap/LightmapPlaneNormal.h"
#include "engine/lightmap/Lightmapper.h"

namespace {

// The corners of half 0 (A B D) and half 1 (B C D) of a cell as grid offsets
// (row, column) from its top-left vertex.
constexpr int32_t kPatchHalfCorners[2][3][2] = {{{0, 0}, {0, 1}, {1, 0}}, {{0, 1}, {1, 1}, {1, 0}}};

}  // namespace

// Returns the index of the new patch, or -1 for a rejected grid. Both checks come before
// AddMaterial and the welding, so a rejected grid leaves nothing behind in the shared tables.
int32_t Lightmapper::AddPatch(const LightmapInputPatch& input)
{
    // Closure and line lengths read the first and last vertex of every row
    // and column: a grid needs at least one of each.
    if (input.width <= 0 || input.height <= 0) {
        LogLine::Printf("AddPatch: a %d x %d grid has no vertices", int(input.width), int(input.height));
        return -1;
    }
    // The product is taken in 64 bits so that large dimensions cannot wrap round to a matching
    // count. Every r * w + c lookup below relies on this equality.
    if (int64_t(input.width) * input.height != input.vertices.count) {
        LogLine::Printf("AddPatch: %d vertices do not make a %d x %d grid", int(input.vertices.count),
                        int(input.width), int(input.height));
        return -1;
    }
    LightmapPatch patch;
    patch.width = input.width;
    patch.height = input.height;
    patch.group = input.group;
    patch.id = input.id;
    patch.material = AddMaterial(input.material, input.flags);
    patch.flags = input.flags & ~kLightmapLit;          // the bake marks lit triangles itself
    patch.vertices.Reserve(input.vertices.count);
    // Position and uv are stored as welded indices, the layout coordinate as given; AddPatchGroups
    // welds that one per triangle. The normal stays -1 until WritePatchLightmapCoords fills it in.
    for (const LightmapInputPatchVertex& vertex : input.vertices)
        patch.vertices.Add({WeldPosition(vertex.position), -1, WeldUv(vertex.uv), vertex.layoutCoord,
                            Geom::Vec2(0, 0), Geom::Vec4(0, 0, 0, 0), vertex.edgeFlag});

    const int32_t w = patch.width, h = patch.height;
    auto at = [&](int32_t r, int32_t c) -> const LightmapPatchVertex& { return patch.vertices[r * w + c]; };
    // Closed in U means that in each row the first and last vertex welded to the same position
    // index, so one open row is enough to clear it. FinishCharts then averages the chart's first
    // and last texel columns. A grid one vertex wide compares each vertex with itself and counts
    // as closed.
    patch.closedU = true;
    for (int32_t r = 0; r < h; ++r)
        patch.closedU = patch.closedU && at(r, 0).position == at(r, w - 1).position;
    // The same test between the first and last row, for the chart's top and bottom texel rows.
    patch.closedV = true;
    for (int32_t c = 0; c < w; ++c)
        patch.closedV = patch.closedV && at(0, c).position == at(h - 1, c).position;

    // Lengths are summed vertex to vertex along the welded positions: rows of 3, 5 and 4 units
    // give a longestRow of 5.
    float longest = 0.0f;
    for (int32_t r = 0; r < h; ++r) {
        float length = 0.0f;
        for (int32_t c = 1; c < w; ++c)
            length += (positions[at(r, c).position] - positions[at(r, c - 1).position]).Length();
        // With >= even a row of length 0, such as that of a grid one vertex wide, sets longestRow.
        if (length >= longest) {
            longest = length;
            patch.longestRow = length;
        }
    }
    longest = 0.0f;
    for (int32_t c = 0; c < w; ++c) {
        float length = 0.0f;
        for (int32_t r = 1; r < h; ++r)
            length += (positions[at(r, c).position] - positions[at(r - 1, c).position]).Length();
        if (length >= longest) {
            longest = length;
            patch.longestColumn = length;
        }
    }
    return patches.Add(std::move(patch));
}

// Appends the triangles of each patch as one contiguous run, which firstTriangle and triangleCount
// describe for the write-back.
void Lightmapper::AddPatchGroups()
{
    for (int32_t patchIndex = 0; patchIndex < patches.count; ++patchIndex) {
        LightmapPatch& patch = patches[patchIndex];
        LightmapGroup* chart = new LightmapGroup();
        chart->chartKey = -1;
        chart->patchIndex = patchIndex;
        // Four bits of the flags choose the scale, so the table index stays within 0 to 15.
        chart->texelSizeU = TexelScaleTable[(patch.flags >> kLightmapTexelScaleShift) & 15] * texelSize;
        chart->texelSizeV = chart->texelSizeU;
        patch.chart = charts.Add(chart);
        patch.firstTriangle = triangles.count;
        patch.triangleCount = 0;

        // A grid with a single row or column has no cells: its chart is still made, but holds no
        // triangles.
        for (int32_t r = 0; r + 1 < patch.height; ++r) {
            for (int32_t c = 0; c + 1 < patch.width; ++c) {
                // Both halves share the diagonal B D and wind the same way. In a grid 4 wide, half
                // 1 of the cell at row 1, column 2 takes vertices 7, 11 and 10.
                for (int32_t half = 0; half < 2; ++half) {
                    const LightmapPatchVertex* corners[3];
                    for (int32_t k = 0; k < 3; ++k)
                        corners[k] = &patch.vertices[(r + kPatchHalfCorners[half][k][0]) * patch.width + c +
                                                     kPatchHalfCorners[half][k][1]];
                    const Geom::Vec3 points[3] = {positions[corners[0]->position], positions[corners[1]->position],
                                                  positions[corners[2]->position]};
                    Geom::Vec3 normal;
                    // A half without a plane normal is skipped before anything is registered for
                    // it, so a triangle's place in the run does not tell its cell; patchCell does.
                    if (!LightmapPlaneNormal(points, normal))
                        continue;

                    // The edges and the box tree are given this index before the triangle is
                    // stored, so nothing may be added to triangles until the Add below.
                    const int32_t index = triangles.count;
                    LightmapTriangle triangle;
                    const int32_t welded = WeldNormal(normal);
                    Geom::Box3 bounds;
                    for (int32_t k = 0; k < 3; ++k) {
                        triangle.positions[k] = corners[k]->position;
                        triangle.normals[k] = welded;
                        triangle.uvs[k] = corners[k]->uv;
                        triangle.layoutCoords[k] = WeldUv(corners[k]->layoutCoord);
                        triangle.neighbours[k] = -1;
                        triangle.lightmapCoords[k] = Geom::Vec2(0, 0);
                        triangle.tangents[k] = Geom::Vec4(0, 0, 0, 0);
                        triangle.edgeFlags[k] = corners[k]->edgeFlag;
                        // The boxes lie in the layout plane at z = 0, so the tree is searched by
                        // layout coordinate and not by world position.
                        Geom::Vec3 point(corners[k]->layoutCoord.x, corners[k]->layoutCoord.y, 0.0f);
                        bounds = k == 0 ? Geom::Box3(point, point) : Geom::Box3(Min(bounds.minv, point), Max(bounds.maxv, point));
                    }
                    // Edge k runs from corner k to the next, the last one back to corner 0.
                    for (int32_t k = 0; k < 3; ++k)
                        triangle.edges[k] = edgeChains.AddTriangle(edges, triangle.positions[k],
                                                                   triangle.positions[(k + 1) % 3], patch.group, index);
                    triangle.planeNormal = welded;
                    triangle.chartKey = -1;
                    triangle.group = patch.group;
                    triangle.id = -1;
                    triangle.page = -1;
                    triangle.chart = patch.chart;
                    triangle.material = patch.material;
                    triangle.flags = patch.flags;
                    triangle.owner = patchIndex;
                    // Cell and half in one number: width 4, row 1, column 2, half 1 gives (4 + 2)
                    // * 2 + 1 = 13. The write-back undoes it: 13 / 2 = cell 6, 13 % 2 = half 1,
                    // then 6 / 4 = row 1 and 6 % 4 = column 2.
                    triangle.patchCell = (r * patch.width + c) * 2 + half;
                    chart->boxTree.Add(bounds, index);
                    triangles.Add(triangle);
                    chart->triangles.Add(index);
                    ++patch.triangleCount;
                }
            }
        }
        chart->boxTree.Build(2);
    }
}

// Must follow the final PlaceCharts, which sets the triangles' pages and reaches them through the
// index lists of the charts; the patch triangles are gone afterwards.
void Lightmapper::WritePatchLightmapCoords()
{
    for (int32_t patchIndex = 0; patchIndex < patches.count; ++patchIndex) {
        LightmapPatch& patch = patches[patchIndex];
        // The chart's page serves a patch that has no triangles; otherwise the triangles' page
        // replaces it below.
        if (patch.chart >= 0 && patch.chart < charts.count)
            patch.page = charts[patch.chart]->page;
        const int32_t end = patch.firstTriangle + patch.triangleCount;
        for (int32_t t = patch.firstTriangle; t < end && t < triangles.count; ++t) {
            const LightmapTriangle& triangle = triangles[t];
            if (triangle.owner != patchIndex)
                continue;
            patch.page = triangle.page;
            const int32_t cell = triangle.patchCell / 2, half = triangle.patchCell % 2;
            const int32_t r = cell / patch.width, c = cell % patch.width;
            const int32_t cellVertices[4] = {r * patch.width + c, r * patch.width + c + 1,
                                             (r + 1) * patch.width + c, (r + 1) * patch.width + c + 1};
            for (int32_t k = 0; k < 3; ++k) {
                const int32_t from = (r + kPatchHalfCorners[half][k][0]) * patch.width + c + kPatchHalfCorners[half][k][1];
                const int32_t position = patch.vertices[from].position;
                // A corner's results also go to the cell's other vertices at the same welded
                // position. If A and B coincide, half 0 has no area and no triangle, and A, which
                // half 1 does not use, gets its values from B.
                for (int32_t vertex : cellVertices) {
                    LightmapPatchVertex& target = patch.vertices[vertex];
                    if (vertex != from && target.position != position)
                        continue;
                    // A vertex shared by several triangles keeps what the last one wrote.
                    target.normal = triangle.normals[k];
                    target.lightmapCoord = triangle.lightmapCoords[k];
                    target.tangent = triangle.tangents[k];
                }
            }
        }
    }
    // Cuts the array at the first triangle owned by a patch. Everything behind it goes too, so the
    // patch triangles have to be the last ones added.
    for (int32_t t = 0; t < triangles.count; ++t) {
        if (triangles[t].owner >= 0) {
            triangles.Resize(t);
            break;
        }
    }
}
