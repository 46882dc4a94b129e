#include "engine/render/Renderer.h"

#include "core/text/String.h"
#include "engine/runtime/StandInJournal.h"

void Renderer::Init(RenderDevice* newDevice, CommandBufferBase* newCommandBuffer, MapFile* map)
{
    device = newDevice;
    commandBuffer = newCommandBuffer;
    mapFile = map;
    StandInJournal::Note("Renderer::Init");
}

void Renderer::ClearMap(bool keepResources)
{
    StandInJournal::Note("Renderer::ClearMap %d", int(keepResources));
}

void Renderer::SetupMap(bool skipJobWait, bool sameMap)
{
    StandInJournal::Note("Renderer::SetupMap %d %d", int(skipJobWait), int(sameMap));
}

void Renderer::PostSetupMap(bool skipJobWait, bool sameMap)
{
    StandInJournal::Note("Renderer::PostSetupMap %d %d", int(skipJobWait), int(sameMap));
}

void Renderer::PrecacheMaterial(const String& name)
{
    StandInJournal::Note("Renderer::PrecacheMaterial %s", name.CStr());
}

bool Renderer::PrecacheModel(const String& name)
{
    StandInJournal::Note("Renderer::PrecacheModel %s", name.CStr());
    return false;
}

void Renderer::PrecacheParticleEffect(const String& name)
{
    StandInJournal::Note("Renderer::PrecacheParticleEffect %s", name.CStr());
}

void Renderer::Tick(float seconds)
{
    StandInJournal::Note("Renderer::Tick %g", double(seconds));
}

void Renderer::TickDecals(float seconds)
{
    StandInJournal::Note("Renderer::TickDecals %g", double(seconds));
}

void Renderer::SetView(const RenderCamera&, const Rect&)
{
    StandInJournal::Note("Renderer::SetView");
}

void Renderer::RenderScene(const RenderCamera&, const Rect&, int32_t flags)
{
    StandInJournal::Note("Renderer::RenderScene %d", int(flags));
}

void Renderer::CollectFrameStats()
{
    StandInJournal::Note("Renderer::CollectFrameStats");
}

void Renderer::ResetFrameStats()
{
    frameStats = RenderFrameStats{};
}

void Renderer::EndFrame()
{
    StandInJournal::Note("Renderer::EndFrame");
}
