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
