/*
 * Gives the answers of a world that has no map, sound or renderer: look-ups return null or empty
 * values, traces hit nothing and commands do nothing. Callers rely on these values to skip work;
 * Actor::Tick, for one, leaves out its sounds when GetAudio returns null. Where a function has an
 * output argument, it is either left alone or set to a defined empty result.
 */
#include "engine/objects/ActorWorld.h"

#include "engine/objects/Actor.h"
#include "engine/runtime/ParticleDefs.h"

namespace Engine {

// PlaceSound scales volume by 1 - audioDamping, so a target of 0 leads to undamped sound.
float ActorWorld::GetZoneValueAt(const Geom::Vec3&)
{
    return 0.0f;
}

void ActorWorld::AddAsyncTickActor(Ref<Actor>) {}
void ActorWorld::PrecacheMaterial(const String&) {}
void ActorWorld::PrecacheSound(const String&) {}
void ActorWorld::PrecacheModel(const String&) {}
void ActorWorld::PrecacheParticle(const String&) {}

// On a null definition UpdateParticleEffect returns before it creates an effect.
Ref<ParticleEffectDef> ActorWorld::FindParticleDef(const String&)
{
    return Ref<ParticleEffectDef>();
}

ActorWorld::SoundDefInfo* ActorWorld::FindSoundDef(const String&)
{
    return nullptr;
}

HighLevelAudio* ActorWorld::GetAudio()
{
    return nullptr;
}

Core::Package* ActorWorld::GetLevelPackage()
{
    return nullptr;
}

MapInfo* ActorWorld::GetMapInfo()
{
    return nullptr;
}

void ActorWorld::AddActorToLeaf(int32_t, Actor*) {}
void ActorWorld::RemoveActorFromLeaf(int32_t, Actor*) {}
// RegisterInLeaves passes an empty list and gets it back empty, so the actor ends up in no leaf.
void ActorWorld::CollectLeavesInBox(const Geom::Box3&, Array<int32_t>&) {}

MapFile* ActorWorld::GetLoadedMap()
{
    return nullptr;
}

void ActorWorld::AddToZonePortalCounts(int32_t, int32_t, int32_t) {}

void ActorWorld::MarkBrushForRefresh(int32_t) {}
void ActorWorld::UpdateBrushTransform(const Geom::Mat4&, int32_t) {}
void ActorWorld::SetNavAreaEnabled(int32_t, bool) {}

ModelLightmapCallback ActorWorld::GetModelLightmapCallback()
{
    return {};
}

void ActorWorld::CreateModelRenderData(ModelFile&) {}

// Null at every point means an actor's zone does not change from null, so no enter or exit call is
// made.
ZoneInfo* ActorWorld::GetZoneAt(const Geom::Vec3&)
{
    return nullptr;
}

void ActorWorld::PlaceDecal(const String&, const Geom::Vec3&, const Geom::Vec3&, float, float, float, float) {}
void ActorWorld::LoadGame(const String&) {}
void ActorWorld::SaveGame(const String&) {}

bool ActorWorld::FindRoute(int32_t, const Geom::Vec3&, const Geom::Vec3&, Array<Geom::Vec3>& route, int32_t, int32_t)
{
    // Cleared on failure too, so points of an earlier route cannot be taken for this one.
    route.Clear();
    return false;
}

Geom::Vec3 ActorWorld::PickRandomNavPoint(int32_t, const Geom::Vec3& centre, float, bool)
{
    return centre;
}

void ActorWorld::DebugLine(const Geom::Vec3&, const Geom::Vec3&, Image::Color) {}
void ActorWorld::DebugBox(const Geom::Box3&, Image::Color) {}

ActorWorld::BakedLights ActorWorld::GetBakedLights()
{
    return BakedLights();
}

int32_t ActorWorld::GetCellLightCell(int32_t)
{
    // -1 rather than 0, which could be a real cell's index.
    return -1;
}

void ActorWorld::MarkCellDirty(int32_t) {}

bool ActorWorld::AssignZone(ZoneInfo*)
{
    return false;
}

bool ActorWorld::TestBox(const Geom::Box3&, const Geom::Vec3&, uint32_t, Actor*)
{
    return false;
}

// Results are appended, so doing nothing keeps what the caller already collected.
void ActorWorld::GetActorsInBox(const Geom::Box3&, Array<Ref<Core::Object>>&, Actor*) {}
void ActorWorld::GetActorsInRadius(const Geom::Vec4&, Array<Ref<Core::Object>>&, Actor*) {}

Ref<Actor> ActorWorld::CanSee(Name, const Geom::Vec3&, const Geom::Vec3&, float, Actor*)
{
    return Ref<Actor>();
}

ActorWorld::HitRecord ActorWorld::Raycast(const Geom::Vec3&, const Geom::Vec3&, float, uint32_t, Actor*)
{
    return HitRecord();
}

ActorWorld::BoxHit ActorWorld::TraceBox(const Geom::Box3&, const Geom::Ray3&, float maxFraction, uint32_t, Actor*)
{
    BoxHit none;
    // The record's default of 1 would overstate a shorter sweep: one limited to 0.25 must report
    // 0.25, or an end point computed from it would lie beyond the limit.
    none.fraction = maxFraction;
    return none;
}

Geom::Vec3 ActorWorld::SweepAndTouch(const Geom::Box3&, const Geom::Ray3& ray, Geom::Vec3&, float dt, uint32_t,
                                     Actor*, Geom::Vec3*)
{
    // The free path, with velocity and ladderNormal left untouched: from (0, 0, 0) along (10, 0,
    // 0) with dt 0.5 it ends at (5, 0, 0).
    return ray.At(dt);
}

void ActorWorld::UpdateActorBounds(int32_t, const Geom::Box3&) {}
void ActorWorld::RemoveActor(int32_t) {}

float ActorWorld::GetPhysicsInterpolation()
{
    return 0.0f;
}

ModelDefs* ActorWorld::GetModelDefs()
{
    return nullptr;
}

RenderDevice* ActorWorld::GetRenderDevice()
{
    return nullptr;
}

MaterialCache* ActorWorld::GetMaterialCache()
{
    return nullptr;
}

void ActorWorld::RaycastLightmap(float (&result)[kLightmapSampleValues], const Geom::Ray3&, float, uint32_t)
{
    // The parameter is a reference to the whole array, so the loop covers all nine values and the
    // caller need not clear them first.
    for (float& value : result)
        value = 0.0f;
}

std::span<const ActorWorld::LightmapPageSize> ActorWorld::GetLightmapPages()
{
    return {};
}

std::span<const int32_t> ActorWorld::GetDynamicLightmapCells()
{
    return {};
}

}  // namespace Engine
