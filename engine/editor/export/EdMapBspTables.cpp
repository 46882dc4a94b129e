// The editor map's BSP tree in the compiled map's compact form: nodes,
// portals with their windings as position indices, directed portals and leafs
// with shared packed visibility sets, zone portals and zones. Runs right
// after the world group's build, whose exportMap translates the leafs' world
// polygon numbers into compiled polygons.
#include "core/system/Log.h"
#include "engine/compiler/BspVisGeometry.h"
#include "engine/editor/EdMap.h"
#include "engine/editor/export/MapPvsStrings.h"
#include "engine/objects/Brush.h"
#include "engine/resources/map/MapFile.h"

namespace {

bool ClosedBoxesOverlap(const Geom::Box3& a, const Geom::Box3& b)
{
    return !a.IsEmpty() && !b.IsEmpty() && BoxesOverlap(a, b);
}

Engine::Brush* AsBrush(Core::Object* object)
{
    return object && object->IsA(Engine::Brush::StaticClass()) ? static_cast<Engine::Brush*>(object) : nullptr;
}

// A brush that may close zone portals: drawn on its own, with its group's
// bounds and the bounds of the group's polygons.
struct ZonePortalBrush {
    Engine::Brush* brush;
    Geom::Box3 groupBounds;
    Geom::Box3 polyBounds;
};

void ExportNodes(const BspTree& tree, MapFile& map)
{
    for (const BspNode& node : tree.nodes)
        map.bspNodes.Add(MapBspNode{node.parent, node.front, node.back, node.leaf, map.AddPlane(node.plane)});
}

void ExportPortals(const BspTree& tree, MapFile& map)
{
    for (const BspPortal& portal : tree.portals) {
        const int32_t plane = map.AddPlane(portal.winding.plane);
        const int32_t start = map.indices.count;
        for (const Geom::Vec3& point : portal.winding.points)
            map.indices.Add(uint32_t(map.AddPosition(point)));
        map.portals.Add(MapPortal{start, portal.winding.points.count, plane, portal.zonePortal, portal.bounds});
    }
}

void ExportVisPortals(const BspTree& tree, MapFile& map, MapPvsStrings& strings)
{
    for (const BspVisPortal& visportal : tree.visportals) {
        MapVisPortal record{visportal.portal, visportal.fromLeaf, visportal.toLeaf, visportal.side, 0, 0};
        strings.Store(visportal.vis, record.pvsOffset, record.pvsLength);
        map.visPortals.Add(record);
    }
}

void ExportZones(const BspTree& tree, MapFile& map, MapPvsStrings& strings)
{
    for (const BspZone& zone : tree.zones) {
        MapZone record{map.indices.count, zone.zonePortals.count, 0, 0};
        for (int32_t zonePortal : zone.zonePortals)
            map.indices.Add(uint32_t(zonePortal));
        strings.Append(zone.leafs, record.pvsOffset, record.pvsLength);
        map.zones.Add(record);
    }
}

// A world polygon that produced no compiled polygon (a hint, one under three
// vertices, or one skipped for its material or vertex count) has no entry in
// exportMap and is left out.
void ExportLeafs(EdMap& edMap, MapFile& map, MapPvsStrings& strings)
{
    HashSet<int32_t> listed;
    for (const BspLeaf& leaf : edMap.bsp.leafs) {
        const int32_t start = map.indices.count;
        listed.Clear();
        for (int32_t poly : leaf.polys) {
            const int32_t* compiled = edMap.exportMap.FindValue(poly);
            const int32_t before = listed.Count();
            if (compiled && listed.Add(*compiled) >= 0 && listed.Count() > before)
                map.indices.Add(uint32_t(*compiled));
        }
        MapLeaf record{};
        record.zone = leaf.zone;
        record.firstVisPortal = leaf.visportals.IsEmpty() ? 0 : leaf.visportals[0];
        record.visPortalCount = leaf.visportals.count;
        record.firstPoly = start;
        strings.Store(leaf.pvs, record.pvsOffset, record.pvsLength);
        record.bounds = leaf.bounds;
        record.polyListFirst = start;
        record.polyCount = map.indices.count - start;
        map.leafs.Add(record);
    }
}

// Every brush's zone portals are found anew: a visible brush of its own
// (no CSG role) gets each zone portal whose portal's bounds both its group's
// bounds and its polygons' bounds overlap.
void ExportZonePortals(EdMap& edMap, MapFile& map)
{
    const BspTree& bsp = edMap.bsp;
    Array<ZonePortalBrush> brushes;
    for (Core::Object* object : edMap.mapPackage->children) {
        Engine::Brush* brush = AsBrush(object);
        if (!brush)
            continue;
        brush->initialZonePortals.Clear();
        // mapBrush comes from object data: a group that is not there has no bounds.
        if (!brush->IsVisibleNonCsg() || brush->mapBrush >= edMap.groups.count || !edMap.groups[brush->mapBrush])
            continue;
        const EdBrush& group = *edMap.groups[brush->mapBrush];
        Geom::Box3 polyBounds;
        for (const EdPoly& poly : group.polys)
            polyBounds.AddBox(poly.bounds);
        brushes.Add(ZonePortalBrush{brush, group.bounds, polyBounds});
    }
    for (int32_t z = 0; z < bsp.zonePortals.count; ++z) {
        const BspZonePortal& zonePortal = bsp.zonePortals[z];
        map.zonePortals.Add(MapZonePortal{zonePortal.portal, zonePortal.zone, zonePortal.otherZone,
                                          zonePortal.reversed, zonePortal.damping, {0, 0}});
        if (zonePortal.portal < 0 || zonePortal.portal >= bsp.portals.count)
            continue;
        const Geom::Box3& portalBounds = bsp.portals[zonePortal.portal].bounds;
        for (const ZonePortalBrush& entry : brushes)
            if (ClosedBoxesOverlap(entry.groupBounds, portalBounds) && ClosedBoxesOverlap(entry.polyBounds, portalBounds))
                entry.brush->initialZonePortals.Add(z);
    }
}

}  // namespace

void EdMap::ExportBspTables(MapFile& map)
{
    ExportNodes(bsp, map);
    ExportPortals(bsp, map);
    MapPvsStrings strings(map.pvsData);
    ExportVisPortals(bsp, map, strings);
    ExportLeafs(*this, map, strings);
    LogLine::Printf("%d/%d pvs sets merged (%0.1lf%%)", strings.merged, strings.total,
                    strings.merged * 100.0 / (strings.total > 0 ? strings.total : 1));
    ExportZonePortals(*this, map);
    ExportZones(bsp, map, strings);
}

