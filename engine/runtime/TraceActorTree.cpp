// The trace's actor tree: the bulk rebuild at the end of a frame, the growth
// of boxes between rebuilds, and the collection queries over it.
#include "core/containers/StackArray.h"
#include "core/system/Profiler.h"
#include "engine/objects/PhysActor.h"
#include "engine/resources/map/MapFile.h"
#include "engine/runtime/Trace.h"

namespace {

using Engine::PhysActor;

bool BoxesOverlap(const Geom::Box3& a, const Geom::Box3& b)
{
    return a.minv.x <= b.maxv.x && b.minv.x <= a.maxv.x && a.minv.y <= b.maxv.y && b.minv.y <= a.maxv.y &&
           a.minv.z <= b.maxv.z && b.minv.z <= a.maxv.z;
}

// Whether some part of the box may lie inside the frustum: its corner
// furthest behind each plane is not in front of it.
bool BoxMeetsFrustum(const Geom::Box3& box, const Geom::Frustum& frustum)
{
    if (!BoxesOverlap(box, frustum.bounds))
        return false;
    for (int32_t i = 0; i < frustum.planeCount; ++i) {
        const Geom::Plane3& plane = frustum.planes[i];
        const Geom::Vec3 back(plane.n.x > 0.0f ? box.minv.x : box.maxv.x, plane.n.y > 0.0f ? box.minv.y : box.maxv.y,
                              plane.n.z > 0.0f ? box.minv.z : box.maxv.z);
        if (Dot(plane.n, back) + plane.d > 0.0f)
            return false;
    }
    return true;
}

// Depth first over the nodes whose boxes pass, the root included (a tree of
// one actor must not report it for every query), then the excluded actor
// taken out wherever it occurs.
template <typename Passes>
void CollectActors(const MapTrace::ActorTree& tree, Trace::ActorList& out, const Engine::Actor* excluded,
                   Passes passes)
{
    out.Clear();
    if (tree.root < 0 || !passes(tree.nodes[tree.root].box))
        return;
    StackArray<int32_t, kBoxTreeInlineStack> stack;
    stack.Add(tree.root);
    while (stack.count > 0) {
        const MapTrace::ActorTree::Node& node = tree.nodes[stack.Last()];
        stack.SetCount(stack.count - 1);
        if (node.payloadIndex >= 0)
            out.Add(tree.payloads[node.payloadIndex]);
        for (int32_t child = node.firstChild; child >= 0 && child < node.firstChild + node.childCount; ++child)
            if (passes(tree.nodes[child].box))
                stack.Add(child);
    }
    for (int32_t i = out.count - 1; i >= 0; --i)
        if (out[i] == excluded) {
            out[i] = out.Last();
            out.SetCount(out.count - 1);
        }
}

}  // namespace

void Trace::UpdateTree()
{
    ProfileScope profile("MapTrace::UpdateTree");
    actorTree.Clear();
    if (!map || !map->mapHeap)
        return;
    for (Core::Object* object : map->mapHeap->children) {
        PhysActor* actor = PhysActor::FromObject(object);
        if (!actor)
            continue;
        actor->treeSlot = actor->islandTreeSlot = -1;
        if (actor->collision.shape != PhysActor::CS_NONE)
            actorTree.Add(actor->GetSweptBounds(), actor);
    }
    actorTree.Build(2);
    for (int32_t node = 0; node < actorTree.nodes.count; ++node)
        if (actorTree.nodes[node].payloadIndex >= 0)
            actorTree.payloads[actorTree.nodes[node].payloadIndex]->treeSlot = node;
}

void Trace::UpdateActorBounds(int32_t node, const Geom::Box3& box)
{
    ActorTree& tree = ThreadActorTree();
    while (node >= 0 && node < tree.nodes.count && !tree.nodes[node].box.ContainsBox(box)) {
        tree.nodes[node].box.AddBox(box);
        node = tree.nodes[node].parent;
    }
}

void Trace::RemoveActor(int32_t node)
{
    ActorTree& tree = ThreadActorTree();
    if (node >= 0 && node < tree.nodes.count)
        tree.nodes[node].payloadIndex = -1;
}

void Trace::GetActorsInBox(const Geom::Box3& box, ActorList& out, const Engine::Actor* excluded) const
{
    CollectActors(actorTree, out, excluded, [&box](const Geom::Box3& node) { return BoxesOverlap(node, box); });
}

void Trace::GetActorsInRadius(const Geom::Vec4& sphere, ActorList& out, const Engine::Actor* excluded) const
{
    CollectActors(actorTree, out, excluded,
                  [&sphere](const Geom::Box3& node) { return node.IntersectsSphere(sphere); });
}

void Trace::GetActorsInFrustum(const Geom::Frustum& frustum, ActorList& out, const Engine::Actor* excluded) const
{
    CollectActors(actorTree, out, excluded,
                  [&frustum](const Geom::Box3& node) { return BoxMeetsFrustum(node, frustum); });
}
