// Engine::Light at run time: the intensity of a light baked into the
// lightmaps, switched by triggers and restored on load.
#include "engine/objects/Light.h"

namespace Engine {

namespace {

bool BakedIndexWithin(int64_t index, size_t size)
{
    return index >= 0 && uint64_t(index) < size;
}

// Queues every lightmap cell the baked light touches. The tables come from
// the map file: an index outside its table is skipped, so that a damaged map
// or a light saved with another map reads and writes nothing out of range.
void MarkBakedLightCells(ActorWorld& world, const ActorWorld::BakedLights& baked,
                         const ActorWorld::BakedLightRecord& light)
{
    for (int32_t i = 0; i < light.count; ++i) {
        const int64_t at = int64_t(light.first) + i;
        if (!BakedIndexWithin(at, baked.indices.size()))
            continue;
        const uint32_t cellLight = baked.indices[size_t(at)];
        if (cellLight >= uint32_t(baked.cellLightCount))
            continue;
        const int32_t cell = world.GetCellLightCell(int32_t(cellLight));
        if (BakedIndexWithin(cell, size_t(baked.cellCount)))
            world.MarkCellDirty(cell);
    }
}

}  // namespace

void Light::SetDynamicIntensity(float intensity)
{
    if (mapLight < 0 || dynamicIntensity == intensity)
        return;
    dynamicIntensity = intensity;
    ActorWorld* world = ActorWorld::Current();
    if (world == nullptr)
        return;
    const ActorWorld::BakedLights baked = world->GetBakedLights();
    if (!BakedIndexWithin(mapLight, baked.lights.size()))
        return;
    ActorWorld::BakedLightRecord& light = baked.lights[size_t(mapLight)];
    light.intensity = intensity;
    MarkBakedLightCells(*world, baked, light);
}

void Light::Trigger(Actor*)
{
    SetDynamicIntensity(dynamicIntensity == 0.0f ? 1.0f : 0.0f);
}

// A saved factor equal to -1 is then requested as -1 and changes nothing.
void Light::Loaded()
{
    Actor::Loaded();
    if (mapLight < 0)
        return;
    const float saved = dynamicIntensity;
    dynamicIntensity = -1.0f;
    SetDynamicIntensity(saved);
}

}  // namespace Engine
