// The map render frame. Until the frame's passes are built RenderMap draws
// nothing and notes its call in the StandInJournal.
#include "engine/render/MapRenderer.h"
#include "engine/runtime/StandInJournal.h"

void MapRenderer::RenderMap(const RenderView& view)
{
    StandInJournal::Note("MapRenderer::RenderMap %d", int(view.flags));
}
