// The tree record of the editor map file. Little-endian; every list is a
// uint32 count and that many elements:
//   1 nodes      plane, leaf, front, back, parent
//   2 leafs      portals, portalSides, polys, node, zone, bounds, volumeVerts,
//                volumePlanes, visportals, pvs
//   3 portals    leafA, leafB, winding (Polygon3 record), bounds, zonePortal
//   4 visportals portal, fromLeaf, toLeaf, vis, side (u8)
//   5 zone portals  portal, zone, otherZone, reversed (u8), damping (u8)
//   6 zones      leafs, zonePortals
//   7 bounds, 8 polyCount (u32)
// Bit sets use the BitSet stream form, which reads back with the bit count
// raised to a multiple of 32.
//
// A stored count is checked before anything is sized: each element takes at
// least its fixed part, so a count that the bytes left in the stream cannot
// hold fails the read; from a stream that cannot tell its size the lists grow
// only as elements arrive. A read tree must also hold together (indices in
// range, a proper tree), so that no query walks off an array, round in a
// circle or down one subtree twice.
#include <cstdint>
#include <utility>

#include "core/io/Stream.h"
#include "engine/compiler/BspTree.h"

namespace {

// Fixed parts of the stored elements, in bytes.
constexpr int32_t kBspNodeRecordBytes = 32;
constexpr int32_t kBspLeafMinBytes = 68;
constexpr int32_t kBspPortalMinBytes = 68;
constexpr int32_t kBspPortalMinBytesOlder = 64;       // 4-byte second user field
constexpr int32_t kBspVisPortalMinBytes = 21;
constexpr int32_t kBspZonePortalBytes = 14;
constexpr int32_t kBspZonePortalBytesOlder = 13;      // no damping
constexpr int32_t kBspZoneMinBytes = 12;

bool WriteBspCount(Stream& stream, int32_t count)
{
    return stream.WriteValue(uint32_t(count));
}

// The stored count, when the stream can hold that many elements of at least
// minBytes each. sized: the stream knows how much it holds.
bool ReadBspCount(Stream& stream, int32_t minBytes, int32_t& count, bool& sized)
{
    uint32_t stored = 0;
    if (!stream.ReadValue(stored) || stored > uint32_t(INT32_MAX))
        return false;
    const int64_t left = stream.BytesLeft();
    sized = left >= 0;
    if (sized && int64_t(stored) * minBytes > left)
        return false;
    count = int32_t(stored);
    return true;
}

template <typename T, typename WriteOne>
bool WriteBspList(Stream& stream, const Array<T>& list, WriteOne writeOne)
{
    if (!WriteBspCount(stream, list.count))
        return false;
    for (const T& element : list)
        if (!writeOne(element))
            return false;
    return true;
}

template <typename T, typename ReadOne>
bool ReadBspList(Stream& stream, Array<T>& list, int32_t minBytes, ReadOne readOne)
{
    int32_t count = 0;
    bool sized = false;
    if (!ReadBspCount(stream, minBytes, count, sized))
        return false;
    list.Clear();
    if (sized && !list.Reserve(count))
        return false;
    for (int32_t i = 0; i < count; ++i) {
        T element;
        if (!readOne(element) || list.Add(std::move(element)) < 0)
            return false;
    }
    return true;
}

// Lists of plain values (indices, points, planes) as raw little-endian bytes.
template <typename T>
bool WriteBspValues(Stream& stream, const Array<T>& list)
{
    static_assert(kElementKind<T> == ElementKind::Plain);
    return WriteBspCount(stream, list.count) && stream.WriteAll(list.items, int32_t(sizeof(T)) * list.count);
}

template <typename T>
bool ReadBspValues(Stream& stream, Array<T>& list)
{
    static_assert(kElementKind<T> == ElementKind::Plain);
    int32_t count = 0;
    bool sized = false;
    if (!ReadBspCount(stream, int32_t(sizeof(T)), count, sized) || int64_t(count) * int64_t(sizeof(T)) > INT32_MAX)
        return false;
    if (sized)
        return list.Resize(count) && stream.ReadExact(list.items, int32_t(sizeof(T)) * count);
    list.Clear();
    for (int32_t i = 0; i < count; ++i) {
        T value;
        if (!stream.ReadExact(&value, int32_t(sizeof(T))) || list.Add(value) < 0)
            return false;
    }
    return true;
}

bool WriteBspByte(Stream& stream, uint8_t value)
{
    return stream.WriteAll(&value, 1);
}

bool ReadBspByte(Stream& stream, uint8_t& value)
{
    return stream.ReadExact(&value, 1);
}

bool BspIndexIn(int32_t index, int32_t count)
{
    return index >= -1 && index < count;
}

bool BspIndicesIn(const Array<int32_t>& indices, int32_t count)
{
    for (int32_t index : indices)
        if (!BspIndexIn(index, count))
            return false;
    return true;
}

// A child comes after its parent in the pre-order numbering and names it as
// its parent, so every node has at most one parent and no chain of children
// leads back to a node: each walk down the tree ends, and each node is
// reached once.
bool BspChildIn(const Array<BspNode>& nodes, int32_t child, int32_t parent)
{
    return child == -1 || (child > parent && child < nodes.count && nodes[child].parent == parent);
}

}  // namespace

bool BspNode::Write(Stream& stream) const
{
    return plane.Write(stream) && stream.WriteValue(leaf) && stream.WriteValue(front) && stream.WriteValue(back) &&
           stream.WriteValue(parent);
}

bool BspNode::Read(Stream& stream)
{
    return plane.Read(stream) && stream.ReadValue(leaf) && stream.ReadValue(front) && stream.ReadValue(back) &&
           stream.ReadValue(parent);
}

bool BspLeaf::Write(Stream& stream) const
{
    return WriteBspValues(stream, portals) && portalSides.Write(stream) && WriteBspValues(stream, polys) &&
           stream.WriteValue(node) && stream.WriteValue(zone) && bounds.Write(stream) &&
           WriteBspValues(stream, volumeVerts) && WriteBspValues(stream, volumePlanes) &&
           WriteBspValues(stream, visportals) && pvs.Write(stream);
}

bool BspLeaf::Read(Stream& stream)
{
    return ReadBspValues(stream, portals) && portalSides.Read(stream) && ReadBspValues(stream, polys) &&
           stream.ReadValue(node) && stream.ReadValue(zone) && bounds.Read(stream) &&
           ReadBspValues(stream, volumeVerts) && ReadBspValues(stream, volumePlanes) &&
           ReadBspValues(stream, visportals) && pvs.Read(stream);
}

bool BspPortal::Write(Stream& stream) const
{
    return stream.WriteValue(leafA) && stream.WriteValue(leafB) && winding.Write(stream) && bounds.Write(stream) &&
           stream.WriteValue(zonePortal);
}

bool BspPortal::Read(Stream& stream, bool olderFormat)
{
    return stream.ReadValue(leafA) && stream.ReadValue(leafB) && winding.Read(stream, olderFormat) &&
           bounds.Read(stream) && stream.ReadValue(zonePortal);
}

bool BspVisPortal::Write(Stream& stream) const
{
    return stream.WriteValue(portal) && stream.WriteValue(fromLeaf) && stream.WriteValue(toLeaf) &&
           vis.Write(stream) && WriteBspByte(stream, side);
}

bool BspVisPortal::Read(Stream& stream)
{
    return stream.ReadValue(portal) && stream.ReadValue(fromLeaf) && stream.ReadValue(toLeaf) && vis.Read(stream) &&
           ReadBspByte(stream, side);
}

bool BspZonePortal::Write(Stream& stream) const
{
    return stream.WriteValue(portal) && stream.WriteValue(zone) && stream.WriteValue(otherZone) &&
           WriteBspByte(stream, reversed) && WriteBspByte(stream, damping);
}

bool BspZonePortal::Read(Stream& stream, uint32_t version)
{
    damping = 0;
    return stream.ReadValue(portal) && stream.ReadValue(zone) && stream.ReadValue(otherZone) &&
           ReadBspByte(stream, reversed) && (version < kBspFileVersionDamping || ReadBspByte(stream, damping));
}

bool BspZone::Write(Stream& stream) const
{
    return leafs.Write(stream) && WriteBspValues(stream, zonePortals);
}

bool BspZone::Read(Stream& stream)
{
    return leafs.Read(stream) && ReadBspValues(stream, zonePortals);
}

bool BspTree::Write(Stream& stream) const
{
    return WriteBspList(stream, nodes, [&](const BspNode& e) { return e.Write(stream); }) &&
           WriteBspList(stream, leafs, [&](const BspLeaf& e) { return e.Write(stream); }) &&
           WriteBspList(stream, portals, [&](const BspPortal& e) { return e.Write(stream); }) &&
           WriteBspList(stream, visportals, [&](const BspVisPortal& e) { return e.Write(stream); }) &&
           WriteBspList(stream, zonePortals, [&](const BspZonePortal& e) { return e.Write(stream); }) &&
           WriteBspList(stream, zones, [&](const BspZone& e) { return e.Write(stream); }) && bounds.Write(stream) &&
           stream.WriteValue(polyCount);
}

bool BspTree::Read(Stream& stream, uint32_t version)
{
    const bool olderWindings = version < kBspFileVersionWideUserField;
    if (!ReadBspList(stream, nodes, kBspNodeRecordBytes, [&](BspNode& e) { return e.Read(stream); }) ||
        !ReadBspList(stream, leafs, kBspLeafMinBytes, [&](BspLeaf& e) { return e.Read(stream); }) ||
        !ReadBspList(stream, portals, olderWindings ? kBspPortalMinBytesOlder : kBspPortalMinBytes,
                     [&](BspPortal& e) { return e.Read(stream, olderWindings); }) ||
        !ReadBspList(stream, visportals, kBspVisPortalMinBytes, [&](BspVisPortal& e) { return e.Read(stream); }))
        return false;
    zonePortals.Clear();
    zones.Clear();
    if (version >= kBspFileVersionZones) {
        const int32_t zonePortalBytes =
            version < kBspFileVersionDamping ? kBspZonePortalBytesOlder : kBspZonePortalBytes;
        if (!ReadBspList(stream, zonePortals, zonePortalBytes,
                         [&](BspZonePortal& e) { return e.Read(stream, version); }) ||
            !ReadBspList(stream, zones, kBspZoneMinBytes, [&](BspZone& e) { return e.Read(stream); }))
            return false;
    }
    return bounds.Read(stream) && stream.ReadValue(polyCount) && HasValidLinks();
}

bool BspTree::HasValidLinks() const
{
    for (int32_t i = 0; i < nodes.count; ++i) {
        const BspNode& node = nodes[i];
        if (!BspIndexIn(node.leaf, leafs.count) || !BspChildIn(nodes, node.front, i) ||
            !BspChildIn(nodes, node.back, i) || (node.front >= 0 && node.front == node.back) ||
            !(node.parent >= -1 && node.parent < i))
            return false;
    }
    for (const BspLeaf& leaf : leafs)
        if (!BspIndexIn(leaf.node, nodes.count) || !BspIndicesIn(leaf.portals, portals.count) ||
            !BspIndicesIn(leaf.visportals, visportals.count))
            return false;
    for (const BspPortal& portal : portals)
        if (!BspIndexIn(portal.leafA, leafs.count) || !BspIndexIn(portal.leafB, leafs.count))
            return false;
    for (const BspVisPortal& visportal : visportals)
        if (!BspIndexIn(visportal.portal, portals.count) || !BspIndexIn(visportal.fromLeaf, leafs.count) ||
            !BspIndexIn(visportal.toLeaf, leafs.count))
            return false;
    return true;
}
