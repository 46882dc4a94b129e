// Visportals: each leaf portal seen from either side, the units of the flow
// and visibility stages. They are grouped by their from-leaf in leaf order,
// and a leaf's k-th visportal crosses its k-th portal.
#include <utility>

#include "core/system/Log.h"
#include "engine/compiler/BspTree.h"

namespace {

// The side bit of portal at its first place in leaf's portals (0 when absent).
uint8_t BspPortalSideIn(const BspLeaf& leaf, int32_t portal)
{
    const int32_t at = leaf.portals.IndexOf(portal);
    return at >= 0 && at < leaf.portalSides.BitCount() && leaf.portalSides.Test(at) ? 1 : 0;
}

}  // namespace

void BspTree::FindVisportals()
{
    if (IsCancelled())
        return;
    visportals.Clear();
    visportals.Reserve(2 * portals.count);
    for (BspLeaf& leaf : leafs)
        leaf.visportals.Clear();
    for (int32_t p = 0; p < portals.count; ++p) {
        const BspPortal& portal = portals[p];
        if (portal.leafA < 0 || portal.leafB < 0)
            continue;   // a zone-portal winding joins no leafs
        for (int32_t s = 0; s < 2; ++s) {
            BspVisPortal visportal;
            visportal.portal = p;
            visportal.fromLeaf = s == 0 ? portal.leafA : portal.leafB;
            visportal.toLeaf = s == 0 ? portal.leafB : portal.leafA;
            visportal.vis.Resize(leafs.count);
            visportal.flow.Resize(leafs.count);
            visportal.side = BspPortalSideIn(leafs[visportal.fromLeaf], p);
            const int32_t from = visportal.fromLeaf;
            const int32_t index = visportals.Add(std::move(visportal));
            if (index >= 0)
                leafs[from].visportals.Add(index);
        }
    }
    RenumberVisportals();
    for (BspLeaf& leaf : leafs) {
        leaf.portals.SetCount(leaf.visportals.count);
        leaf.portalSides.Resize(leaf.visportals.count);
        for (int32_t i = 0; i < leaf.visportals.count; ++i) {
            const BspVisPortal& visportal = visportals[leaf.visportals[i]];
            leaf.portals[i] = visportal.portal;
            if (visportal.side)
                leaf.portalSides.Set(i);
            else
                leaf.portalSides.Clear(i);
        }
    }
    LogLine::Printf("%d visportals found", visportals.count);
}

// Gives the visportals new indices leaf by leaf, in each leaf's order, and
// moves them there. False (nothing moved) when the leafs do not list every
// visportal once.
bool BspTree::RenumberVisportals()
{
    int32_t listed = 0;
    for (const BspLeaf& leaf : leafs)
        listed += leaf.visportals.count;
    if (listed != visportals.count) {
        LogLine::Print("ERROR: # of visportals in leafs != total visportals!");
        return false;
    }
    Array<BspVisPortal> moved;
    if (!moved.Reserve(visportals.count))
        return false;
    for (BspLeaf& leaf : leafs) {
        for (int32_t& entry : leaf.visportals) {
            const int32_t index = moved.Add(std::move(visportals[entry]));
            entry = index;
        }
    }
    visportals = std::move(moved);
    return true;
}
