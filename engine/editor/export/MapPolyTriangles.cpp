// The triangles of one compiled polygon: a patch's tessellated grid, or fans
// over the convex pieces of a plain polygon's outline.
#include <cmath>
#include <cstddef>
#include <cstring>

#include "core/system/Log.h"
#include "engine/editor/export/MapGroupBuild.h"

namespace {

// A vertex this close to collinear is where SplitAtCollinearVertices cuts the outline; the pieces
// still index the polygon's own vertices.
constexpr float kCollinearTolerance = 1.0f / 1152.0f;
// The cosine 0.9 allows a lean of about 25.8 degrees from the plane, and the absolute value
// accepts a normal pointing either way.
constexpr float kLeastPlaneAgreement = 0.9f;    // |triangle normal · plane normal| below this is degenerate
constexpr uint32_t kColourAlphaShift = 24;
constexpr int32_t kPackedExtra = -1;

// The unit normal of a triangle wound like the editor's polygons (clockwise
// seen from the front), or zero for a triangle without area.
Geom::Vec3 TriangleNormal(const Geom::Vec3& a, const Geom::Vec3& b, const Geom::Vec3& c)
{
    // The operands stand in this order because of the clockwise winding: a = (0,0,0), b = (0,1,0),
    // c = (1,0,0) is clockwise seen from +z and gives (0,0,1).
    Geom::Vec3 n = Geom::Cross(c - a, b - a);
    n.Normalize();
    return n;
}

bool IsZero(const Geom::Vec3& v)
{
    return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f;
}

// Looks at the floats that come before the colour in MapCornerValues, so a new float member has to
// be placed ahead of colour to be checked.
bool HasNaN(const MapCornerValues& values)
{
    constexpr int32_t kFloats = int32_t(offsetof(MapCornerValues, colour) / sizeof(float));
    float components[kFloats];
    std::memcpy(components, &values, sizeof(components));
    for (float component : components)
        if (component != component)
            return true;
    return false;
}

// Spreads the corners over the slots; equality is decided by the bytes.
uint32_t SlotHash(const MapCornerValues& values)
{
    // The bytes are hashed as they are, so 0.0 and -0.0 differ here just as they do in the memcmp
    // of AddPackedCorner.
    uint32_t words[5];
    std::memcpy(words, &values, sizeof(words));  // position and the normal's x and y
    return HashInt(HashCombine4(words[0], words[1], words[2], HashCombine(words[3], words[4])));
}

}  // namespace

// Cuts each grid cell into two triangles and returns how many were added, which is below two per
// cell when some have no area. Each triangle gets a normal of its own, since a patch has no common
// plane.
int32_t MapGroupBuild::AddPatchTriangles(const EdPoly& poly, int32_t compiledIndex)
{
    const int32_t width = poly.tessWidth;
    const int32_t rows = width > 0 ? poly.patchVerts.count / width : 0;
    const EdVertex* vertices = poly.patchVerts.items;
    cornerPacked_.Resize(poly.patchVerts.count);
    // Corner indices are relative to one polygon, so the packed vertices of the polygon before
    // must be forgotten here; -1 marks a corner not packed yet.
    cornerPacked_.Fill(-1);
    const int32_t first = map_.triangles.count;
    for (int32_t r = 0; r + 1 < rows; ++r) {
        for (int32_t c = 0; c + 1 < width; ++c) {
            // With width 3, the cell at r = 1, c = 0 has a = 3, b = 4, d = 6, e = 7 and gives the
            // triangles 3 4 6 and 4 7 6, both wound the same way and sharing the edge 4 to 6.
            const int32_t a = r * width + c, b = a + 1, d = a + width, e = d + 1;
            const int32_t cell[2][3] = {{a, b, d}, {b, e, d}};
            for (const int32_t(&corners)[3] : cell) {
                const Geom::Vec3 n =
                    TriangleNormal(vertices[corners[0]].pos, vertices[corners[1]].pos, vertices[corners[2]].pos);
                if (!IsZero(n))
                    AddTriangle(vertices, corners, compiledIndex, map_.AddNormal(n));
            }
        }
    }
    return map_.triangles.count - first;
}

// Fans each convex piece from its first vertex and returns the number of triangles kept. A piece
// of five vertices gives the corners 0 1 2, 0 2 3 and 0 3 4.
int32_t MapGroupBuild::AddFanTriangles(const EdPoly& poly, int32_t compiledIndex)
{
    poly.GetBspInput(outline_);
    pieces_.Clear();
    outline_.SplitAtCollinearVertices(pieces_, kCollinearTolerance);
    const EdVertex* vertices = poly.verts.items;
    cornerPacked_.Resize(poly.verts.count);
    cornerPacked_.Fill(-1);
    const int32_t first = map_.triangles.count;
    int32_t skipped = 0;
    int32_t planeNormal = -1;                    // entered at the first kept triangle
    for (const Geom::PolygonPiece& piece : pieces_) {
        for (int32_t k = 2; k < piece.count; ++k) {
            const int32_t corners[3] = {piece[0], piece[k - 1], piece[k]};
            const Geom::Vec3& a = vertices[corners[0]].pos;
            const Geom::Vec3& b = vertices[corners[1]].pos;
            const Geom::Vec3& c = vertices[corners[2]].pos;
            const Geom::Vec3 n = TriangleNormal(a, b, c);
            if (a == b || b == c || a == c || IsZero(n)) {
                ++skipped;
                continue;
            }
            if (std::fabs(Geom::Dot(n, poly.plane.n)) < kLeastPlaneAgreement) {
                LogLine::Print("tri_norm doesn't match poly plane => assuming degenerate");
                ++skipped;
                continue;
            }
            // The kept triangles share the plane's normal instead of their own, and a polygon
            // whose triangles are all skipped enters no normal.
            if (planeNormal < 0)
                planeNormal = map_.AddNormal(poly.plane.n);
            AddTriangle(vertices, corners, compiledIndex, planeNormal);
        }
    }
    if (skipped > 0)
        LogLine::Printf("warning: %d degenerate tris skipped", skipped);
    return map_.triangles.count - first;
}

void MapGroupBuild::AddTriangle(const EdVertex* vertices, const int32_t corners[3], int32_t compiledIndex,
                                int32_t normal)
{
    MapTriangle triangle{{}, compiledIndex, normal};
    for (int32_t k = 0; k < 3; ++k) {
        int32_t& packed = cornerPacked_[corners[k]];
        // The reference writes the index back into cornerPacked_, so later triangles of the
        // polygon reuse it; a negative result leaves the corner open for another try.
        if (packed < 0)
            packed = AddPackedCorner(vertices[corners[k]]);
        triangle.vertices[k] = packed;
    }
    map_.triangles.Add(triangle);
}

// A packed vertex is shared only within its vertex buffer; its components
// are shared across the whole group.
int32_t MapGroupBuild::AddPackedCorner(const EdVertex& vertex)
{
    const MapCornerValues values{vertex.pos - pivot_, vertex.normal,     vertex.tangent,
                                 vertex.uv,           vertex.lightmapUv, uint32_t(vertex.alpha >> 8) << kColourAlphaShift};
    // Corners with a NaN, and all corners when the slots can't be had, are packed without looking
    // in the cache or changing it.
    if (HasNaN(values) || !packedCorners_.Resize(kPackedCornerSlots))
        return map_.AddPackedVertex(PackVertex(values));
    // The mask picks a slot only if kPackedCornerSlots is a power of two. Each hash has a single
    // slot, so a colliding corner replaces the one before, which costs sharing but not correctness
    // because the full values are compared.
    MapPackedCorner& corner = packedCorners_[int32_t(SlotHash(values) & uint32_t(kPackedCornerSlots - 1))];
    const bool known = corner.buffer >= 0 && std::memcmp(&corner.values, &values, sizeof(values)) == 0;
    if (known && corner.buffer == map_.vertexBufferIndex)
        return corner.index;
    // A corner known from another vertex buffer keeps its component indices and only needs a new
    // packed vertex in the current one.
    const MapPackedVertex packed = known ? corner.packed : PackVertex(values);
    const int32_t index = map_.AddPackedVertex(packed);
    const bool stored = index >= 0 && packed.position >= 0 && packed.normal >= 0 && packed.tangent >= 0 &&
                        packed.uv >= 0 && packed.lightmapUv >= 0;
    // A failed add empties the slot, so that an equal corner later tries again instead of reusing
    // a negative index. The buffer index is read after the vertex has been added.
    corner = stored ? MapPackedCorner{values, packed, index, map_.vertexBufferIndex} : MapPackedCorner{};
    return index;
}

MapPackedVertex MapGroupBuild::PackVertex(const MapCornerValues& values)
{
    return MapPackedVertex{map_.AddPosition(values.position),
                           map_.AddNormal(values.normal),
                           map_.AddTangent(values.tangent),
                           map_.AddUV(values.uv),
                           map_.AddUV(values.lightmapUv),
                           values.colour,
                           kPackedExtra,
                           0};
}
