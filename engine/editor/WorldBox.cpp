// The world box: the solid that the CSG build carves rooms from, always the
// first six polygons of group 1.
#include "engine/editor/EdGeometry.h"
#include "engine/editor/EdMap.h"

namespace {

// Corners of each face, wound clockwise seen from outside. Corner i takes
// the minimum x when bit 0 is set, the minimum y with bit 1, the minimum z
// with bit 2, else the maximum.
constexpr int32_t kBoxFaceCorners[kWorldBoxFaceCount][4] = {
    {5, 4, 0, 1},  // +y
    {3, 2, 6, 7},  // -y
    {6, 2, 0, 4},  // +x
    {3, 7, 5, 1},  // -x
    {2, 3, 1, 0},  // +z
    {7, 6, 4, 5},  // -z
};

Geom::Vec3 BoxCorner(const Geom::Vec3& minv, const Geom::Vec3& maxv, int32_t corner)
{
    return {(corner & 1) ? minv.x : maxv.x, (corner & 2) ? minv.y : maxv.y, (corner & 4) ? minv.z : maxv.z};
}

}  // namespace

void EdMap::AddBoxFaces(EdBrush& group, const Geom::Vec3& halfExtent, const Geom::Vec3& centre,
                        const String& material, uint32_t flags)
{
    const Geom::Vec3 minv = centre - halfExtent;
    const Geom::Vec3 maxv = centre + halfExtent;
    for (const auto& corners : kBoxFaceCorners) {
        const int32_t index = group.polys.Resize(group.polys.count + 1) ? group.polys.count - 1 : -1;
        if (index < 0)
            return;
        EdPoly& face = group.polys[index];
        face.flags |= flags;
        face.material = FindOrAddMaterial(material);
        for (int32_t corner : corners) {
            EdVertex vertex;
            vertex.Clear();
            vertex.pos = BoxCorner(minv, maxv, corner);
            face.verts.Add(vertex);
        }
        face.flags |= PF_UV_MATRIX;
        face.FitPlane(PLANE_EPSILON);
        face.ApplyTexOp(TexOp::ResetAxial, 0.0f, 0.0f);
        face.UpdateBounds();
        face.ComputeTexCoords();
        group.TouchPolys();
    }
}

void EdMap::ResetCsgWorld()
{
    if (groups.count < 3) {
        groups.Resize(3);
        groups[1] = Ref<EdBrush>(new EdBrush(kBrushCsgWorld));
        groups[2] = Ref<EdBrush>(new EdBrush(kBrushReserved));
    }
    EdBrush& world = *groups[1];
    world.polys.Clear();
    world.TouchPolys();
    const Geom::Vec3 extent(kWorldBoxHalfExtent, kWorldBoxHalfExtent, kWorldBoxHalfExtent);
    AddBoxFaces(world, extent, Geom::Vec3(0.0f, 0.0f, 0.0f), String(), kWorldBoxFlags);
    world.ComputeBounds();
    world.UpdateBounds();
}

void EdMap::AddRoomBox(int32_t group)
{
    EdBrush& room = *groups[group];
    const Geom::Vec3 extent(kWorldBoxHalfExtent, kWorldBoxHalfExtent, kWorldBoxHalfExtent);
    AddBoxFaces(room, extent, Geom::Vec3(0.0f, 0.0f, 0.0f), String(), kWorldBoxFlags);
    for (EdPoly& poly : room.polys)
        poly.Flip();
    room.TouchPolys();
    room.ComputeBounds();
    room.UpdateBounds();
}
