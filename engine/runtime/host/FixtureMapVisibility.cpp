// The fixture map's BSP, portals, zones and visibility sets.
#include <functional>

#include "core/containers/BitSet.h"
#include "engine/compiler/PvsRuns.h"
#include "engine/runtime/host/FixtureAxes.h"
#include "engine/runtime/host/FixtureMapBuilder.h"

using namespace FixtureAxes;

namespace {

// The children start at -1 and the caller links them later, since a child needs its parent's index
// to be made.
int32_t AddNode(MapFile& map, int32_t parent, int32_t plane, int32_t leaf)
{
    return map.bspNodes.Add(MapBspNode{parent, -1, -1, leaf, plane});
}

// Room r carved out of solid space: its six inward planes in a row, each
// front child the next, each back child solid; the last front the leaf.
int32_t CarveRoom(MapFile& map, const Geom::Box3& box, int32_t room, int32_t parent)
{
    int32_t first = -1;
    int32_t previous = parent;
    for (int32_t face = 0; face < FixtureMapBuilder::kFaceCount; ++face) {
        // Faces run +x, -x, +y, -y, +z, -z: face 3 is odd with axis 1, so the minimum y side with
        // a normal along +y.
        const int32_t axis = face / 2;
        const bool maxSide = face % 2 == 0;
        const Geom::Vec3 inward = UnitAxis(axis, maxSide ? -1.0f : 1.0f);
        const float at = Axis(maxSide ? box.maxv : box.minv, axis);
        // The distance puts the plane on the wall: a maximum x of 256 gives normal -x and distance
        // 256, so x = 0 comes to +256, in front, and x = 300 to -44, in solid.
        const int32_t plane = map.AddPlane(Geom::Plane3(inward, maxSide ? at : -at));
        const int32_t node = AddNode(map, previous, plane, -1);
        if (previous != parent)
            map.bspNodes[previous].front = node;
        else
            first = node;
        previous = node;
    }
    // The room's number doubles as its leaf index, which holds because AddVisibility adds one leaf
    // per room in the same order.
    const int32_t leaf = AddNode(map, previous, 0, room);
    map.bspNodes[previous].front = leaf;
    return first;
}

// The rooms split by an axis plane at a room boundary until one is left,
// which is carved; -2 when no plane separates them.
int32_t SplitRooms(MapFile& map, const std::vector<Geom::Box3>& boxes, const std::vector<int32_t>& set, int32_t parent)
{
    if (set.size() == 1)
        return CarveRoom(map, boxes[size_t(set[0])], set[0], parent);
    for (int32_t axis = 0; axis < 3; ++axis)
        for (int32_t candidate : set) {
            // Maximum sides are enough, as a separating plane can slide down to the highest
            // maximum of the rooms behind it. In the "rooms" fixture room 0 gives x = 256, with
            // itself behind and rooms 1 to 3 in front.
            const float at = Axis(boxes[size_t(candidate)].maxv, axis);
            std::vector<int32_t> front, back;
            for (int32_t r : set) {
                if (Axis(boxes[size_t(r)].minv, axis) >= at)
                    front.push_back(r);
                else if (Axis(boxes[size_t(r)].maxv, axis) <= at)
                    back.push_back(r);
                else
                    break;
            }
            // A room that crosses the plane ends the loop above early, so the two counts fall
            // short of the set. With an empty side the recursion would get the same set again.
            if (front.empty() || back.empty() || front.size() + back.size() != set.size())
                continue;
            const int32_t node = AddNode(map, parent, map.AddPlane(Geom::Plane3(UnitAxis(axis, 1.0f), -at)), -1);
            const int32_t frontChild = SplitRooms(map, boxes, front, node);
            // A failure below is final: if this set can be split down to single rooms, so can both
            // halves, and another plane would not help.
            const int32_t backChild = frontChild < 0 ? -2 : SplitRooms(map, boxes, back, node);
            if (backChild < 0)
                return -2;
            map.bspNodes[node].front = frontChild;
            map.bspNodes[node].back = backChild;
            return node;
        }
    return -2;
}

}  // namespace

void FixtureMapBuilder::AddBsp()
{
    if (rooms_.empty())
        return;
    std::vector<Geom::Box3> boxes;
    std::vector<int32_t> all;
    for (size_t r = 0; r < rooms_.size(); ++r) {
        boxes.push_back(rooms_[r].box);
        all.push_back(int32_t(r));
    }
    // A failed split leaves the nodes it had already added, so all are dropped rather than kept as
    // a partial tree.
    if (SplitRooms(map_, boxes, all, -1) < 0)
        map_.bspNodes.Clear();
}

// Turns each doorway into one portal and a pair of zone portals. It must run before AddVisibility,
// which uses the doorway's number as the portal's and searches the finished zone portals.
void FixtureMapBuilder::AddPortals()
{
    for (Doorway& doorway : doorways_) {
        const int32_t axis = doorway.axis;
        const float at = Axis(doorway.rect.minv, axis);
        // The portal's plane faces into room a.
        const bool aBelow = Axis(rooms_[size_t(doorway.rooms[0])].box.maxv, axis) == at;
        // The test for a's side compares exactly, so doorway and wall must share the very same
        // coordinate. Room 0 ending at x = 256 gives a normal of -x there.
        const Geom::Vec3 normal = UnitAxis(axis, aBelow ? -1.0f : 1.0f);
        MapPortal portal{};
        portal.firstPoint = map_.indices.count;
        portal.pointCount = 4;
        // Cyclic order keeps u, v and the axis right-handed, which the corner order below relies
        // on: axis 1 gives u = 2 and v = 0.
        const int32_t u = (axis + 1) % 3;
        const int32_t v = (axis + 2) % 3;
        const float us[4] = {Axis(doorway.rect.minv, u), Axis(doorway.rect.maxv, u), Axis(doorway.rect.maxv, u),
                             Axis(doorway.rect.minv, u)};
        const float vs[4] = {Axis(doorway.rect.minv, v), Axis(doorway.rect.minv, v), Axis(doorway.rect.maxv, v),
                             Axis(doorway.rect.maxv, v)};
        // Counter-clockwise about the axis: clockwise seen from the plane's
        // front, as the engine's windings are, when the plane faces down the axis.
        for (int32_t k = 0; k < 4; ++k) {
            const int32_t corner = aBelow ? k : 3 - k;
            map_.indices.Add(uint32_t(map_.AddPosition(WallPoint(axis, at, us[corner], vs[corner]))));
        }
        portal.plane = map_.AddPlane(Geom::Plane3(normal, -Geom::Dot(normal, doorway.rect.minv)));
        portal.zonePortal = map_.zonePortals.count;
        portal.bounds = doorway.rect;
        const int32_t portalIndex = map_.portals.Add(portal);
        for (int32_t side = 0; side < 2; ++side) {
            MapZonePortal zonePortal{};
            zonePortal.portal = portalIndex;
            zonePortal.zone = doorway.rooms[side];
            zonePortal.otherZone = doorway.rooms[1 - side];
            // The plane faces into rooms[0], so the zone portal of rooms[1] is the reversed one.
            zonePortal.reversed = uint8_t(side);
            zonePortal.spare[0] = doorway.blockable ? 1 : 0;   // byte 14: blockable
            map_.zonePortals.Add(zonePortal);
        }
    }
}

void FixtureMapBuilder::AddVisibility()
{
    for (size_t r = 0; r < rooms_.size(); ++r) {
        const int32_t room = int32_t(r);
        MapLeaf leaf{};
        leaf.zone = room;
        leaf.firstVisPortal = map_.visPortals.count;
        for (size_t d = 0; d < doorways_.size(); ++d) {
            const Doorway& doorway = doorways_[d];
            const int32_t side = doorway.rooms[0] == room ? 0 : doorway.rooms[1] == room ? 1 : -1;
            if (side < 0)
                continue;
            const int32_t other = doorway.rooms[1 - side];
            MapVisPortal visPortal{};
            visPortal.portal = int32_t(d);
            visPortal.fromLeaf = room;
            visPortal.toLeaf = other;
            visPortal.side = side;                       // the flip: 1 negates the portal's plane
            // Without a custom set this is what lies beyond the doorway without going back through
            // it. In a chain 0-1-2, leaving room 1 for room 2 gives only room 2; a loop of
            // doorways can bring the starting room back in.
            visPortal.pvsOffset = AddPvs(doorway.customPvs[side] ? doorway.pvs[side] : ConnectedRooms(other, int32_t(d)),
                                         visPortal.pvsLength);
            map_.visPortals.Add(visPortal);
        }
        leaf.visPortalCount = map_.visPortals.count - leaf.firstVisPortal;
        if (leaf.visPortalCount == 0)
            leaf.firstVisPortal = 0;
        const Room& source = rooms_[r];
        leaf.pvsOffset = AddPvs(source.customPvs ? source.pvs : ConnectedRooms(room, -1), leaf.pvsLength);
        leaf.bounds = source.box;
        // Portal corners, polygon lists and zone portal lists share map_.indices, so each run has
        // to be written whole before the next starts.
        leaf.firstPoly = leaf.polyListFirst = map_.indices.count;
        for (int32_t poly : roomPolys_[r])
            map_.indices.Add(uint32_t(poly));
        leaf.polyCount = int32_t(roomPolys_[r].size());
        map_.leafs.Add(leaf);

        MapZone zone{};
        zone.firstZonePortal = map_.indices.count;
        for (int32_t z = 0; z < map_.zonePortals.count; ++z)
            if (map_.zonePortals[z].zone == room)
                map_.indices.Add(uint32_t(z));
        zone.zonePortalCount = map_.indices.count - zone.firstZonePortal;
        // The zone's set follows the doorways even where the leaf has a custom one.
        zone.pvsOffset = AddPvs(ConnectedRooms(room, -1), zone.pvsLength);
        map_.zones.Add(zone);
    }
}

// Appends the set to pvsData as packed runs, one bit per room before packing. Returns the byte
// offset of its start; length receives the packed size in bytes.
int32_t FixtureMapBuilder::AddPvs(const std::vector<int32_t>& visible, int32_t& length)
{
    BitSet bits;
    bits.Resize(int32_t(rooms_.size()));
    for (int32_t room : visible)
        bits.Set(room);
    Array<uint8_t> packed;
    PackPvsRuns(bits, packed);
    const int32_t offset = map_.pvsData.count;
    for (uint8_t byte : packed)
        map_.pvsData.Add(byte);
    length = packed.count;
    return offset;
}

// The rooms reachable from room through doorways, skipping one doorway (-1: none); room itself first.
std::vector<int32_t> FixtureMapBuilder::ConnectedRooms(int32_t room, int32_t skippedDoorway) const
{
    std::vector<bool> seen(rooms_.size(), false);
    std::vector<int32_t> found{room};
    seen[size_t(room)] = true;
    // found is both result and queue. It grows while it is walked, hence the index, and marking
    // rooms when they are added keeps two doorways from adding one twice.
    for (size_t next = 0; next < found.size(); ++next)
        for (size_t d = 0; d < doorways_.size(); ++d) {
            const Doorway& doorway = doorways_[d];
            if (int32_t(d) == skippedDoorway)
                continue;
            for (int32_t side = 0; side < 2; ++side)
                if (doorway.rooms[side] == found[next] && !seen[size_t(doorway.rooms[1 - side])]) {
                    seen[size_t(doorway.rooms[1 - side])] = true;
                    found.push_back(doorway.rooms[1 - side]);
                }
        }
    return found;
}
