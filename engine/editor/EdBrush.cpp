/*
 * Refreshes a group's bounds from its polygons on demand and copies its other fields between
 * groups.
 */
#include "engine/editor/EdBrush.h"

void EdBrush::ComputeBounds()
{
    bounds = Geom::Box3();
    for (const EdPoly& poly : polys)
        bounds.AddBox(poly.bounds);
}

void EdBrush::UpdateBounds()
{
    if (!(flags & kBrushBoundsStale))
        return;
    flags &= ~kBrushBoundsStale;
    ComputeBounds();
}

void EdBrush::CopyHeader(const EdBrush& from)
{
    bounds = from.bounds;
    vector1 = from.vector1;
    vector2 = from.vector2;
    origin = from.origin;
    records = from.records;
    // Carries the stale bit too, so outdated bounds copied above still get recomputed by
    // UpdateBounds.
    flags = from.flags;
}
