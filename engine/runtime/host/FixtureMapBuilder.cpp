/*
 * Collects the parts of a small test map and turns them into map data in one pass. The Add calls
 * store their input, the geometry and page calls mostly after checking it, and return indices that
 * later calls and the built map share. Build then writes the polys of the world and the movers,
 * the group trees, the BSP, portals, visibility, lightmaps and navigation meshes, each step using
 * what earlier ones left in map_. Build appends to map_, so everything is added first and one
 * builder makes one map, which Save writes to disk.
 */
#include "engine/runtime/host/FixtureMapBuilder.h"

#include <algorithm>
#include <cmath>

#include "core/io/File.h"
#include "core/reflect/ClassDesc.h"
#include "engine/editor/export/MapGroupTreeBuild.h"
#include "engine/objects/Brush.h"
#include "engine/runtime/host/FixtureAxes.h"
#include "script/module/ScriptModule.h"

using namespace FixtureAxes;

namespace {

// All four bytes are 255, so the order of the colour channels does not matter.
constexpr uint32_t kWhiteOpaque = 0xFFFFFFFFu;

// A point is on the plane when Dot(normal, p) + d is 0, hence the minus sign. With normal (-1, 0,
// 0) through x = 128, d is 128, and x = 100 gives 28, in front of the plane.
Geom::Plane3 PlaneThrough(const Geom::Vec3& normal, const Geom::Vec3& point)
{
    return Geom::Plane3(normal, -Geom::Dot(normal, point));
}

// Fetches the script module when the hook runs, not when it is bound.
void InstallHooks(SerializeContext* context)
{
    ScriptModule::InstallSerializerHooks(ScriptModule::Get(), context);
}

}  // namespace

FixtureMapBuilder::FixtureMapBuilder()
{
    // The hook is bound before the heaps are created, and the MapInfo object is created before
    // FindMapInfo looks for it.
    map_.objectHook.BindFunction(&InstallHooks);
    map_.CreateObjectHeaps();
    map_.metaHeap->CreateObject(Engine::MapInfo::StaticClass()->className, false);
    map_.FindMapInfo();
}

// The faces' lightmap pages are not checked here, because pages may be added after rooms; Build
// checks them.
int32_t FixtureMapBuilder::AddRoom(const Geom::Box3& interior, const FixtureFace (&faces)[kFaceCount])
{
    Room room;
    room.box = interior;
    std::copy(std::begin(faces), std::end(faces), room.faces);
    rooms_.push_back(room);
    return int32_t(rooms_.size()) - 1;
}

// Finds the wall from the axis on which rect has no thickness, then requires the two rooms to meet
// there from opposite sides. Rooms spanning x 0 to 128 and 128 to 256 with a rect at x = 128 give
// axis 0. Only that coordinate is compared, so the caller keeps rect within the wall.
int32_t FixtureMapBuilder::AddDoorway(int32_t roomA, int32_t roomB, const Geom::Box3& rect, bool blockable)
{
    const int32_t count = int32_t(rooms_.size());
    if (roomA < 0 || roomA >= count || roomB < 0 || roomB >= count || roomA == roomB)
        return -1;
    const Geom::Box3& a = rooms_[size_t(roomA)].box;
    const Geom::Box3& b = rooms_[size_t(roomB)].box;
    for (int32_t axis = 0; axis < 3; ++axis) {
        const float at = Axis(rect.minv, axis);
        // Coordinates are compared exactly, so rect and both rooms must carry the very same float
        // for the wall.
        if (at != Axis(rect.maxv, axis))
            continue;
        const bool aBelow = Axis(a.maxv, axis) == at && Axis(b.minv, axis) == at;
        const bool aAbove = Axis(a.minv, axis) == at && Axis(b.maxv, axis) == at;
        if (!aBelow && !aAbove)
            return -1;
        Doorway doorway;
        doorway.rooms[0] = roomA;
        doorway.rooms[1] = roomB;
        doorway.rect = rect;
        doorway.axis = axis;
        doorway.blockable = blockable;
        doorways_.push_back(doorway);
        return int32_t(doorways_.size()) - 1;
    }
    return -1;
}

int32_t FixtureMapBuilder::AddMover(const Geom::Box3& box, const String& material)
{
    movers_.push_back(Mover{box, material});
    // Taken after the push, so the first mover gets 1. Build keeps this true by adding the world
    // group first and then the movers in this order.
    const int32_t group = int32_t(movers_.size());   // group 0 is the world
    auto* brush = static_cast<Engine::Brush*>(
        map_.mapHeap->CreateObject(Engine::Brush::StaticClass()->className, false));
    // The group index is returned even when no brush object could be created, since the geometry
    // does not depend on it.
    if (brush)
        brush->mapBrush = group;
    return group;
}

Core::Object* FixtureMapBuilder::AddActor(const char* className)
{
    return map_.mapHeap->CreateObject(Name(className), false);
}

// The leaf must be the index of a room already added. The flag records that a set was given, even
// an empty one.
void FixtureMapBuilder::SetLeafPvs(int32_t leaf, const std::vector<int32_t>& visible)
{
    rooms_[size_t(leaf)].pvs = visible;
    rooms_[size_t(leaf)].customPvs = true;
}

void FixtureMapBuilder::SetVisportalPvs(int32_t doorway, bool fromRoomA, const std::vector<int32_t>& visible)
{
    Doorway& d = doorways_[size_t(doorway)];
    // Slot 0 belongs to the visportal whose source is the doorway's first room, slot 1 to the
    // second's.
    d.pvs[fromRoomA ? 0 : 1] = visible;
    d.customPvs[fromRoomA ? 0 : 1] = true;
}

int32_t FixtureMapBuilder::AddLightmapPage(const FixtureLightmapPage& page)
{
    // A negative size counts as 0 and is refused with the empty page.
    const size_t texels = size_t(std::max(page.width, 0)) * size_t(std::max(page.height, 0));
    if (texels == 0 || page.layer0.size() != texels || (!page.layer1.empty() && page.layer1.size() != texels))
        return -1;
    const int32_t cellsPerRow = page.width / kMapCellSize;
    // A cell must end within the page's height. On a 64 x 32 page with 8 cells per row, cell 31 is
    // in row 3 and ends at 32, which fits; cell 32 would end at 40. Testing cellsPerRow for 0
    // first keeps a page narrower than a cell from dividing by zero.
    for (const int32_t cell : page.cells)
        if (cell < 0 || cellsPerRow == 0 || (cell / cellsPerRow + 1) * kMapCellSize > page.height)
            return -1;
    lightmapPages_.push_back(page);
    return int32_t(lightmapPages_.size()) - 1;
}

int32_t FixtureMapBuilder::AddNavMesh(const FixtureNavMesh& mesh)
{
    const int32_t vertices = int32_t(mesh.vertices.size());
    for (const auto& triangle : mesh.triangles)
        for (const int32_t vertex : triangle)
            if (vertex < 0 || vertex >= vertices)
                return -1;
    navMeshes_.push_back(mesh);
    return int32_t(navMeshes_.size()) - 1;
}

bool FixtureMapBuilder::Build()
{
    // Checked before anything is written, so a bad page index leaves the map untouched.
    if (!FacesNameKnownPages())
        return false;
    // AddWorldGroup indexes this by room, so it needs its full size first.
    roomPolys_.assign(rooms_.size(), {});
    AddWorldGroup();
    for (size_t m = 0; m < movers_.size(); ++m)
        AddMoverGroup(movers_[m]);
    // The trees are built once every group has its final poly range.
    for (int32_t group = 0; group < map_.groups.count; ++group)
        MapGroupTreeBuild::Build(map_, group);
    AddBsp();
    // A map without rooms may have no BSP nodes; with rooms, an empty tree is a failure.
    if (map_.bspNodes.IsEmpty() && !rooms_.empty())
        return false;
    AddPortals();
    AddVisibility();
    AddLightmaps();
    AddNavMeshes();
    return true;
}

bool FixtureMapBuilder::Save(const String& path, bool compress)
{
    File file;
    return file.OpenWrite(path, File::ShareRead) && map_.Save(file, compress);
}

void FixtureMapBuilder::AddWorldGroup()
{
    map_.ResetBuilder();
    MapGroup& group = map_.groups[map_.groups.Add(MapGroup())];
    group.firstPoly = map_.polys.count;
    const Geom::Vec3 origin(0.0f, 0.0f, 0.0f);
    for (size_t r = 0; r < rooms_.size(); ++r) {
        // With a value of 2 and five rooms, the buffer is broken before rooms 2 and 4.
        if (roomsPerVertexBuffer_ > 0 && r > 0 && r % size_t(roomsPerVertexBuffer_) == 0)
            BreakVertexBuffer();
        const Room& room = rooms_[r];
        for (int32_t face = 0; face < kFaceCount; ++face) {
            const int32_t axis = face / 2;
            // Faces come in pairs per axis, the maximum side first: face 3 is axis 1 on the
            // minimum side, so its inward normal is +y.
            const bool maxSide = face % 2 == 0;
            const float at = Axis(maxSide ? room.box.maxv : room.box.minv, axis);
            const Geom::Vec3 inward = UnitAxis(axis, maxSide ? -1.0f : 1.0f);
            const int32_t u = (axis + 1) % 3;
            const int32_t v = (axis + 2) % 3;
            // The whole wall is passed along with each piece, so lightmap uvs run on across pieces
            // and tiles.
            const Rect2 wall{Axis(room.box.minv, u), Axis(room.box.minv, v), Axis(room.box.maxv, u),
                             Axis(room.box.maxv, v)};
            for (const Rect2& rect : Tiles(WallRectangles(int32_t(r), face)))
                roomPolys_[r].push_back(AddRectangle(axis, at, rect, wall, inward, origin, room.faces[face]));
        }
    }
    MapGroup& world = map_.groups[0];
    world.polyCount = map_.polys.count - world.firstPoly;
    for (const Room& room : rooms_)
        world.bounds.AddBox(room.box);
    BreakVertexBuffer();
}

void FixtureMapBuilder::AddMoverGroup(const Mover& mover)
{
    map_.ResetBuilder();
    const Geom::Vec3 origin = mover.box.Center();
    const int32_t firstPoly = map_.polys.count;
    FixtureFace face{mover.material, 0};
    for (int32_t k = 0; k < kFaceCount; ++k) {
        const int32_t axis = k / 2;
        const bool maxSide = k % 2 == 0;
        const float at = Axis(maxSide ? mover.box.maxv : mover.box.minv, axis);
        const int32_t u = (axis + 1) % 3;
        const int32_t v = (axis + 2) % 3;
        const Rect2 rect{Axis(mover.box.minv, u), Axis(mover.box.minv, v), Axis(mover.box.maxv, u),
                         Axis(mover.box.maxv, v)};
        // Normals point outward here, the reverse of a room's walls. The rectangle is its own
        // span, as a mover's face is never cut.
        AddRectangle(axis, at, rect, rect, UnitAxis(axis, maxSide ? 1.0f : -1.0f), origin, face);
    }
    MapGroup& added = map_.groups[map_.groups.Add(MapGroup())];
    added.firstPoly = firstPoly;
    added.polyCount = map_.polys.count - firstPoly;
    added.bounds = mover.box;
    // Bounds are stored relative to the origin: a box from 0 to 64 has its centre at 32 and is
    // stored as -32 to 32.
    added.bounds.Translate(-origin);
    added.origin = origin;
    BreakVertexBuffer();
}

// The export's forced break after each group: the next group starts a buffer.
void FixtureMapBuilder::BreakVertexBuffer()
{
    // A buffer that has no vertices yet is kept, so two breaks in a row do not leave an empty one.
    if (map_.packedVertices.count != map_.vertexBufferStart)
        map_.NewVertexBuffer();
}

int32_t FixtureMapBuilder::AddRectangle(int32_t axis, float at, const Rect2& rect, const Rect2& span,
                                        const Geom::Vec3& normal, const Geom::Vec3& origin, const FixtureFace& face)
{
    // In this order the cross product tested below points along the negative axis. A face with a
    // positive normal therefore gets corners 1 and 3 swapped, which reverses the winding but keeps
    // the diagonal from corner 0 to corner 2.
    Geom::Vec3 corners[4] = {WallPoint(axis, at, rect.u0, rect.v0), WallPoint(axis, at, rect.u1, rect.v0),
                             WallPoint(axis, at, rect.u1, rect.v1), WallPoint(axis, at, rect.u0, rect.v1)};
    // The load's check takes (p2 - p0) x (p1 - p0) as the face normal.
    if (Geom::Dot(Geom::Cross(corners[2] - corners[0], corners[1] - corners[0]), normal) < 0.0f)
        std::swap(corners[1], corners[3]);
    const int32_t uAxis = (axis + 1) % 3;
    const int32_t vAxis = (axis + 2) % 3;
    const int32_t normalIndex = map_.AddNormal(normal);
    const int32_t tangent = map_.AddTangent(Geom::Vec4(uAxis == 0 ? 1.0f : 0.0f, uAxis == 1 ? 1.0f : 0.0f, uAxis == 2 ? 1.0f : 0.0f, 1.0f));
    // Asked for all four vertices before the first is added, because the poly names a single
    // buffer.
    const int32_t buffer = map_.BeginVertexRange(4);
    int32_t packed[4];
    Geom::Box3 bounds;
    for (int32_t k = 0; k < 4; ++k) {
        const Geom::Vec3& p = corners[k];
        bounds.AddPoint(p - origin);
        // Uvs come from the world position, not the origin-relative one, so textures line up
        // across groups. A coordinate of 128 gives 2.
        const int32_t uv = map_.AddUV(Geom::Vec2(Axis(p, uAxis) * kUvScale, Axis(p, vAxis) * kUvScale));
        // The corner's fraction of the whole wall: on a wall from 0 to 256, a piece starting at 64
        // starts at 0.25. The span must not be zero wide.
        const int32_t lightmapUv =
            face.lightmapPage < 0 ? -1
                                  : map_.AddUV(Geom::Vec2((Axis(p, uAxis) - span.u0) / (span.u1 - span.u0),
                                                          (Axis(p, vAxis) - span.v0) / (span.v1 - span.v0)));
        packed[k] = map_.AddPackedVertex(
            MapPackedVertex{map_.AddPosition(p - origin), normalIndex, tangent, uv, lightmapUv, kWhiteOpaque, -1, 0});
    }
    // The index is read before the poly is added, since its triangles must name it.
    const int32_t poly = map_.polys.count;
    const int32_t firstTriangle = map_.triangles.count;
    map_.triangles.Add(MapTriangle{{packed[0], packed[1], packed[2]}, poly, normalIndex});
    map_.triangles.Add(MapTriangle{{packed[0], packed[2], packed[3]}, poly, normalIndex});
    map_.polys.Add(MapPoly{firstTriangle, map_.AddPlane(PlaneThrough(normal, corners[0] - origin)), 2,
                           uint16_t(map_.AddString(face.material)), int16_t(face.lightmapPage), uint16_t(buffer),
                           face.polyFlags, 0, bounds});
    return poly;
}

// The wall's rectangle less the doorways in it, each hole cutting every
// piece it overlaps into up to four.
std::vector<FixtureMapBuilder::Rect2> FixtureMapBuilder::WallRectangles(int32_t room, int32_t face) const
{
    const Geom::Box3& box = rooms_[size_t(room)].box;
    const int32_t axis = face / 2;
    const float at = Axis(face % 2 == 0 ? box.maxv : box.minv, axis);
    const int32_t u = (axis + 1) % 3;
    const int32_t v = (axis + 2) % 3;
    std::vector<Rect2> pieces{Rect2{Axis(box.minv, u), Axis(box.minv, v), Axis(box.maxv, u), Axis(box.maxv, v)}};
    for (const Doorway& doorway : doorways_) {
        // The exact comparison holds because AddDoorway accepted the rect only at this coordinate.
        // Both rooms of a doorway pass, so each side's wall gets the hole.
        if (doorway.axis != axis || Axis(doorway.rect.minv, axis) != at ||
            (doorway.rooms[0] != room && doorway.rooms[1] != room))
            continue;
        const Rect2 hole{Axis(doorway.rect.minv, u), Axis(doorway.rect.minv, v), Axis(doorway.rect.maxv, u),
                         Axis(doorway.rect.maxv, v)};
        std::vector<Rect2> cut;
        for (const Rect2& p : pieces) {
            const float u0 = std::max(p.u0, hole.u0), u1 = std::min(p.u1, hole.u1);
            const float v0 = std::max(p.v0, hole.v0), v1 = std::min(p.v1, hole.v1);
            // A hole that misses the piece or only touches its edge leaves it whole.
            if (u0 >= u1 || v0 >= v1) {
                cut.push_back(p);
                continue;
            }
            // The strips below and above take the piece's full width, those beside the hole only
            // its height, so none overlap. A 256 x 128 wall with a hole at u 96 to 160, v 0 to 96
            // gives three pieces: one above and one on each side.
            if (p.v0 < v0)
                cut.push_back(Rect2{p.u0, p.v0, p.u1, v0});
            if (v1 < p.v1)
                cut.push_back(Rect2{p.u0, v1, p.u1, p.v1});
            if (p.u0 < u0)
                cut.push_back(Rect2{p.u0, v0, u0, v1});
            if (u1 < p.u1)
                cut.push_back(Rect2{u1, v0, p.u1, v1});
        }
        pieces = std::move(cut);
    }
    return pieces;
}

// Each piece cut evenly into the fewest tiles of at most the tile size.
std::vector<FixtureMapBuilder::Rect2> FixtureMapBuilder::Tiles(const std::vector<Rect2>& pieces) const
{
    if (tileSize_ <= 0.0f)
        return pieces;
    std::vector<Rect2> tiles;
    for (const Rect2& p : pieces) {
        // A piece 256 wide with tile size 100 gives 3 tiles of about 85.3, not two of 100 and a
        // remainder.
        const int32_t nu = std::max(1, int32_t(std::ceil((p.u1 - p.u0) / tileSize_)));
        const int32_t nv = std::max(1, int32_t(std::ceil((p.v1 - p.v0) / tileSize_)));
        const auto at = [](float from, float to, int32_t k, int32_t n) {
            // The last edge returns the end itself, so rounding cannot open a gap to the next
            // piece.
            return k == n ? to : from + (to - from) * float(k) / float(n);
        };
        for (int32_t j = 0; j < nv; ++j)
            for (int32_t i = 0; i < nu; ++i)
                tiles.push_back(Rect2{at(p.u0, p.u1, i, nu), at(p.v0, p.v1, j, nv), at(p.u0, p.u1, i + 1, nu),
                                      at(p.v0, p.v1, j + 1, nv)});
    }
    return tiles;
}
