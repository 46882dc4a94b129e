// Zones: the leafs that reach each other through portals that no zone-portal
// polygon covers. Each zone then gets one zone portal per visportal leaving
// it through a marked portal: a copy of the portal winding facing the zone
// (user fields: the zone-portal polygon and its flags), its damping from
// those flags. Marked portals then name their zone portal.
#include <utility>

#include "core/containers/HashMap.h"
#include "core/system/Log.h"
#include "engine/compiler/BspOrders.h"
#include "engine/compiler/BspTree.h"

void BspTree::BuildZones()
{
    if (IsCancelled())
        return;
    FloodZones();
    const int32_t bad = UnmarkBadZonePortals();
    if (bad != 0)
        LogLine::Printf("%d bad zone portal fragments found", bad);
    MakeZonePortals();
    // Fragments of one zone-portal polygon are kept apart.
    LogLine::Printf("%d zone portal fragments merged", 0);
    LogLine::Printf("%d final zone portals found", zonePortals.count);
}

// Labels start as leaf indices; whole passes over the portals give both
// leafs of an unmarked portal the smaller label until nothing changes. The
// labels then become zone numbers in order of first occurrence, and zones
// one record per zone.
void BspTree::FloodZones()
{
    for (int32_t i = 0; i < leafs.count; ++i)
        leafs[i].zone = i;
    for (bool changed = true; changed;) {
        changed = false;
        for (const BspLeaf& leaf : leafs) {
            for (int32_t p : leaf.portals) {
                const BspPortal& portal = portals[p];
                if (portal.zonePortal != -1 || portal.leafA < 0 || portal.leafB < 0)
                    continue;
                int32_t& a = leafs[portal.leafA].zone;
                int32_t& b = leafs[portal.leafB].zone;
                const int32_t smaller = a < b ? a : b;
                changed = changed || a != smaller || b != smaller;
                a = b = smaller;
            }
        }
    }
    Array<int32_t> zoneOfLabel;
    zoneOfLabel.Resize(leafs.count, -1);
    int32_t zoneCount = 0;
    for (BspLeaf& leaf : leafs) {
        if (zoneOfLabel[leaf.zone] < 0)
            zoneOfLabel[leaf.zone] = zoneCount++;
        leaf.zone = zoneOfLabel[leaf.zone];
    }
    LogLine::Printf("%d zones found", zoneCount);

    zones.Clear();
    zones.Resize(zoneCount);
    for (BspZone& zone : zones)
        zone.leafs.Resize(leafs.count);
    for (int32_t i = 0; i < leafs.count; ++i)
        zones[leafs[i].zone].leafs.Set(i);
}

// A marked portal with one zone on both sides separates nothing.
int32_t BspTree::UnmarkBadZonePortals()
{
    int32_t bad = 0;
    for (BspPortal& portal : portals) {
        if (portal.zonePortal < 0 || portal.leafA < 0 || portal.leafB < 0)
            continue;
        if (leafs[portal.leafA].zone == leafs[portal.leafB].zone) {
            portal.zonePortal = -1;
            ++bad;
        }
    }
    return bad;
}

void BspTree::MakeZonePortals()
{
    // The visportals through marked portals, by the zone they leave, in index order.
    Array<Array<int32_t>> leaving;
    leaving.Resize(zones.count);
    for (int32_t v = 0; v < visportals.count; ++v)
        if (portals[visportals[v].portal].zonePortal >= 0)
            leaving[leafs[visportals[v].fromLeaf].zone].Add(v);

    HashMap<int32_t, int32_t> zonePortalOfPolygon;
    for (int32_t z = 0; z < zones.count; ++z) {
        Array<int32_t>& list = leaving[z];
        if (list.count > 1)
            SortVisPortalsByZone(list.items, 0, list.count - 1, *this);
        for (int32_t v : list) {
            const BspVisPortal& visportal = visportals[v];
            const BspPortal& source = portals[visportal.portal];
            BspPortal made;
            made.winding = source.winding;
            made.winding.user0 = uint32_t(source.zonePortal);
            SetBspSecondUserField(made.winding, int64_t(source.zoneFlags));
            if (visportal.side)
                made.winding.Flip();   // the zone's side in front
            for (const Geom::Vec3& p : made.winding.points)
                made.bounds.AddPoint(p);
            BspZonePortal zonePortal;
            zonePortal.zone = z;
            zonePortal.otherZone = leafs[visportal.toLeaf].zone;
            zonePortal.damping = uint8_t((source.zoneFlags & PF_PORTAL_DAMP_MASK) >> PF_PORTAL_DAMP_SHIFT);
            const int32_t polygon = source.zonePortal;
            zonePortal.portal = portals.Add(std::move(made));   // source dangles from here on
            const int32_t index = zonePortals.Add(zonePortal);
            zonePortalOfPolygon.FindOrAdd(polygon).Value() = index;
            zones[z].zonePortals.Add(index);
        }
    }
    for (BspPortal& portal : portals) {
        if (portal.zonePortal < 0)
            continue;
        const int32_t* made = zonePortalOfPolygon.FindValue(portal.zonePortal);
        portal.zonePortal = made ? *made : -1;
    }
}
