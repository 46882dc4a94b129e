/*
 * Stores the map pointer as given, null included; a pick answers null whatever the viewer or
 * range.
 */
#include "engine/runtime/Trace.h"

#include "engine/objects/Actor.h"

void Trace::SetMap(MapFile* newMap)
{
    map = newMap;
}

void Trace::Setup() {}
void Trace::RegisterModelCallbacks() {}
void Trace::UpdateTree() {}

Ref<Engine::Actor> Trace::PickActor(Engine::Actor*, float, const Geom::Vec3*)
{
    return nullptr;
}
