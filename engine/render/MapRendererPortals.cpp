// r_drawportals: the visportals of a leaf as world debug primitives, a
// translucent green fill under an opaque red outline.
#include "app/render/RenderTypes.h"
#include "core/system/CVarTable.h"
#include "engine/render/MapRenderer.h"
#include "engine/render/Renderer.h"
#include "engine/resources/map/MapFile.h"

namespace {

constexpr uint32_t kPortalFillColour = 0x6020FF20;      // bytes r 0x20, g 0xff, b 0x20, a 0x60
constexpr uint32_t kPortalOutlineColour = 0xFF2020FF;   // bytes r 0xff, g 0x20, b 0x20, a 0xff

}  // namespace

void MapRenderer::DrawLeafPortals(int32_t leaf)
{
    if (CVars::r_drawportals.value == 0 || !renderer || !mapFile)
        return;
    const MapFile& map = *mapFile;
    const MapLeaf& record = map.leafs[leaf];
    Array<Geom::Vec3> winding;
    // All fills first, so that no outline is covered by a later fill.
    for (const bool outline : {false, true})
        for (int32_t v = record.firstVisPortal; v < record.firstVisPortal + record.visPortalCount; ++v) {
            const MapVisPortal& visPortal = map.visPortals[v];
            const MapPortal& portal = map.portals[visPortal.portal];
            if (portal.pointCount <= 2)
                continue;
            winding.Clear();
            for (int32_t k = 0; k < portal.pointCount; ++k)
                winding.Add(map.positions[map.indices[portal.firstPoint + k]]);
            if (visPortal.side != 0)
                winding.Reverse();
            if (outline) {
                winding.Add(winding[0]);
                renderer->AddDebugPrimitive(Render::kLineStrip, winding.items, winding.count, kPortalOutlineColour);
            } else {
                renderer->AddDebugPrimitive(Render::kTriangleFan, winding.items, winding.count, kPortalFillColour);
            }
        }
}
