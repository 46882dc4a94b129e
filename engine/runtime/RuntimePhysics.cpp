// The physics step: the map's physics actors collected, their islands
// formed (RuntimeIslands.cpp), each island stepped on a job worker against
// a private tree of its members, the shared actor tree refreshed for the
// moved actors, and the calls posted meanwhile run on the main thread.
#include "core/object/Package.h"
#include "core/system/Profiler.h"
#include "core/threads/JobSystem.h"
#include "engine/objects/PhysActor.h"
#include "engine/runtime/Runtime.h"

namespace {

bool SamePosition(const Geom::Vec3& a, const Geom::Vec3& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;    // NaN never matches
}

// Heap order; the simulated actors' islandIndex their position in the list.
void CollectPhysicsActors(Core::Package& heap, IslandMembers& simulated, IslandMembers& callbacks)
{
    for (Core::Object* object : heap.children) {
        Engine::PhysActor* actor = Engine::PhysActor::FromObject(object);
        if (!actor)
            continue;
        actor->flags &= ~Core::Object::kFlagMovedByMover;
        if (actor->collision.shape != Engine::PhysActor::CS_NONE) {
            actor->islandIndex = simulated.count;
            simulated.Add(actor);
        }
        if (actor->flags & Core::Object::kFlagSerialPhysics)
            callbacks.Add(actor);
    }
}

}  // namespace

void Runtime::TickPhysics(float dt)
{
    ProfileScope scope("Runtime::TickPhysics");
    const Ref<Core::Package> heap = mapFile.mapHeap;
    if (!heap || IsInMenu())
        return;
    {
        ProfileScope collect("TickPhysics callback");
        IslandMembers callbacks;
        physicsActors.Clear();
        CollectPhysicsActors(*heap, physicsActors, callbacks);
        for (Engine::PhysActor* actor : callbacks)
            actor->CallTickPhysics(dt);
    }
    AssignIslands(dt);

    // One island per work item, largest first. The calls the islands post
    // are held per island and handed on in island order afterwards.
    threadTrees.Resize(JobSystem::Global()->GetThreadCount());
    physicsDt = dt;
    islandCalls.Begin(islands.count);
    JobSystem::RangeBody body;
    body.BindMethod(this, &Runtime::SimIslandJob);
    JobSystem::ParallelForRange(body, islandOrder.count, 1);
    islandCalls.End();
    {
        ProfileScope update("partial tree update");
        for (Engine::PhysActor* actor : physicsActors)
            actor->UpdateTreeBounds();
    }
    ProfileScope fire("fire callbacks");
    RunDeferredCalls.Invoke();
}

// While the thread's tree override is set, the members' traces meet their
// island-mates in it, and their bounds updates address their nodes there.
void Runtime::SimIslandJob(int32_t first, int32_t end, int32_t worker)
{
    ProfileScope scope("sim island");
    MapTrace::ActorTree& tree = threadTrees[worker];
    MapTrace::SetThreadTree(&tree);
    for (int32_t k = first; k < end; ++k) {
        const int32_t island = islandOrder[k];
        IslandMembers& members = islands[island];
        for (Engine::PhysActor* member : members)
            tree.Add(member->GetSweptBounds(), member);
        tree.Build(2);
        for (int32_t node = 0; node < tree.nodes.count; ++node)
            if (const int32_t payload = tree.nodes[node].payloadIndex; payload >= 0)
                tree.payloads[payload]->islandTreeSlot = node;

        islandCalls.Enter(island);
        bool moved = false;
        for (Engine::PhysActor* member : members) {
            const Geom::Vec3 before = member->movement.origin;
            member->Step(physicsDt);
            moved |= !SamePosition(member->movement.origin, before);
        }
        IslandCallRouter::Leave();
        if (moved)
            for (Engine::PhysActor* member : members)
                member->sleeping = false;
        tree.Clear();
        members.Clear();
    }
    MapTrace::SetThreadTree(nullptr);
}
