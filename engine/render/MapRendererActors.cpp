// MapRenderer's leaf and zone tables and the pass over a freshly loaded
// map's actors.
#include "core/containers/StackArray.h"
#include "core/object/ObjectTree.h"
#include "core/object/Package.h"
#include "core/object/RefCounted.h"
#include "core/system/Log.h"
#include "engine/objects/Actor.h"
#include "engine/objects/Light.h"
#include "engine/objects/PhysActor.h"
#include "engine/objects/ZoneInfo.h"
#include "engine/render/MapRenderer.h"
#include "engine/resources/map/MapFile.h"
#include "geom/PlaneSide.h"

namespace {

using ObjectList = Array<Ref<Core::Object>>;

// The actor the link points to when it is one of the listed objects: the
// pointer is a script's, so it is compared before it is followed.
Engine::Actor* FindListedActor(const ObjectList& objects, const Core::Object* target)
{
    for (const Ref<Core::Object>& object : objects)
        if (object.Get() == target)
            return Engine::AsActor(object.Get());
    return nullptr;
}

// The named actor becomes a child of the attaching one and keeps its place
// in the world: its origin is taken into the new parent's space.
void Adopt(Engine::Actor& parent, Engine::Actor& child)
{
    child.origin = parent.WorldToLocal(child.origin);
    if (child.IsA(Engine::PhysActor::StaticClass())) {
        Engine::PhysActor::Movement& movement = static_cast<Engine::PhysActor&>(child).movement;
        movement.origin = movement.prevOrigin = child.origin;
        movement.angles = movement.prevAngles = child.angles;
    }
    parent.AddChild(&child);                         // detaches it from its previous parent
    child.transformHash = 0;                         // the same placement under a new parent
    child.UpdateRenderTransform();
}

void AttachLinkedActors(const ObjectList& objects)
{
    for (const Ref<Core::Object>& object : objects) {
        Engine::Actor* actor = Engine::AsActor(object.Get());
        if (!actor || !actor->attachToActor)
            continue;
        const Core::Object* target = actor->attachToActor;
        actor->attachToActor = nullptr;
        Engine::Actor* child = FindListedActor(objects, target);
        if (!child)
            LogLine::Printf("can't attach: couldn't find actor named %s", target->name.ToString().CStr());
        else if (Core::IsSelfOrAncestor(child, actor))
            LogLine::Printf("can't attach: %s would become its own ancestor", child->name.ToString().CStr());
        else
            Adopt(*actor, *child);
    }
}

}  // namespace

void MapRenderer::AddActorToLeaf(Engine::Actor* actor, int32_t leaf)
{
    if (leaf >= 0 && leaf < leafActors.count)
        leafActors[leaf].Add(actor);
}

bool MapRenderer::RemoveActorFromLeaf(Engine::Actor* actor, int32_t leaf)
{
    if (leaf < 0 || leaf >= leafActors.count)
        return false;
    Array<Engine::Actor*>& actors = leafActors[leaf];
    const int32_t at = actors.IndexOf(actor);
    if (at < 0)
        return false;
    actors[at] = actors.Last();
    actors.RemoveAt(actors.count - 1);
    return true;
}

// Front before back as a recursive walk would go; the back children of the
// nodes the box straddles wait on a stack, so a deep tree needs no deep
// recursion.
void MapRenderer::CollectLeavesInBox(const Geom::Box3& box, Array<int32_t>& leaves) const
{
    leaves.Clear();
    if (!mapFile || mapFile->bspNodes.IsEmpty())
        return;
    StackArray<int32_t, 64> pendingBacks;
    int32_t node = 0;
    for (;;) {
        while (node >= 0) {
            const MapBspNode& record = mapFile->bspNodes[node];
            if (record.leaf >= 0) {
                leaves.AddUnique(record.leaf);
                break;
            }
            const Geom::PlaneSide side = box.ClassifyPlane(mapFile->planes[record.plane], 0.0f);
            if (side == Geom::SideOn)
                pendingBacks.Add(record.back);
            node = side == Geom::SideBack ? record.back : record.front;
        }
        if (pendingBacks.IsEmpty())
            return;
        node = pendingBacks.Last();
        pendingBacks.RemoveAt(pendingBacks.count - 1);
    }
}

Engine::ZoneInfo* MapRenderer::GetZoneAt(const Geom::Vec3& point) const
{
    if (!mapFile)
        return nullptr;
    const int32_t leaf = mapFile->FindLeaf(point);
    const int32_t zone = leaf >= 0 ? mapFile->leafs[leaf].zone : -1;
    return zone >= 0 && zone < zoneActors.count ? zoneActors[zone] : nullptr;
}

bool MapRenderer::AssignZone(Engine::ZoneInfo* zoneActor)
{
    if (!zoneActor || !mapFile)
        return false;
    const int32_t leaf = mapFile->FindLeaf(zoneActor->origin);
    const int32_t zone = leaf >= 0 ? mapFile->leafs[leaf].zone : -1;
    if (zone < 0 || zone >= zoneActors.count)
        return false;
    Engine::ZoneInfo* previous = zoneActors[zone];
    if (previous == zoneActor)
        return true;
    zoneActor->AddRef();
    zoneActors[zone] = zoneActor;
    if (previous)
        previous->Release();
    return true;
}

void MapRenderer::AttachActors(bool fromSaveGame)
{
    for (Engine::ZoneInfo*& entry : zoneActors) {
        Engine::ZoneInfo* zone = entry;
        entry = nullptr;
        if (zone)
            zone->Release();
    }
    backdropActor = nullptr;
    if (!mapFile)
        return;
    // Brushes block their portals again in their Loaded hooks.
    for (MapZonePortal& portal : mapFile->zonePortals)
        portal.spare[0] = portal.spare[1] = 0;
    Core::Package* heap = mapFile->mapHeap.Get();
    if (!heap)
        return;

    // Held: a Loaded hook may delete, spawn or move objects.
    ObjectList objects;
    objects.Reserve(heap->children.count);
    for (Core::Object* object : heap->children)
        if (object)
            objects.Add(Ref<Core::Object>(object));

    for (const Ref<Core::Object>& object : objects) {
        Engine::Actor* actor = Engine::AsActor(object.Get());
        if (!actor)
            continue;
        actor->CallLoaded(fromSaveGame);
        if (actor->IsA(Engine::Backdrop::StaticClass())) {
            LogLine::Printf("found backdrop!");
            backdropActor = static_cast<Engine::Backdrop*>(actor);
        }
    }
    if (!fromSaveGame)
        AttachLinkedActors(objects);
}
