#include <algorithm>
#include <bit>
#include <iterator>

#include "core/containers/Hash.h"
#include "core/containers/StackArray.h"
#include "core/system/Profiler.h"
#include "engine/objects/Actor.h"
#include "engine/objects/Model.h"
#include "engine/objects/ZoneInfo.h"
#include "geom/Mat3.h"
#include "geom/Vec4.h"

namespace Engine {

namespace {

// The floats of the transform hash in its order: origin, scale and angles,
// then the local box.
constexpr int32_t kPlacementFloats = 7;
constexpr int32_t kBoxFloats = 6;
constexpr int32_t kFirstTurnFloat = 3;             // scale, then the three angles
constexpr int32_t kTurnFloats = 4;

struct ActorPlacement {
    float placement[kPlacementFloats];
    float box[kBoxFloats];
};

ActorPlacement PlacementOf(const Actor& actor)
{
    const Geom::Box3& box = actor.renderInfo.localBox;
    return {{actor.origin.x, actor.origin.y, actor.origin.z, actor.scale, actor.angles.x, actor.angles.y,
             actor.angles.z},
            {box.minv.x, box.minv.y, box.minv.z, box.maxv.x, box.maxv.y, box.maxv.z}};
}

uint32_t PlacementHash(const ActorPlacement& p)
{
    return HashCombine(HashBytes(p.placement, sizeof p.placement), HashBytes(p.box, sizeof p.box));
}

// Bytes, not values: -0 against 0 or a NaN is a change, as it is to the hash.
bool SameBytes(const float* a, const float* b, int32_t count)
{
    uint32_t differing = 0;
    for (int32_t i = 0; i < count; ++i)
        differing |= std::bit_cast<uint32_t>(a[i]) ^ std::bit_cast<uint32_t>(b[i]);
    return differing == 0;
}

Geom::Vec3 ActorTransformRow(const Geom::Vec3& v, float w, const Geom::Mat4& m)
{
    return Geom::Vec4(v.x, v.y, v.z, w).MulMat4(m).Xyz();
}

}  // namespace

void Actor::UpdateRenderTransform()
{
    ProfileScope scope("Actor::UpdateRenderTransform", 3);
    // Equal bytes hash alike, so comparing with the bytes last hashed answers
    // as the hash would, without hashing an actor that did not change.
    const ActorPlacement current = PlacementOf(*this);
    Geom::Box3& hashedBox = renderInfo.hashedLocalBox;
    if (transformHash != 0 && SameBytes(current.placement, hashedPlacement_, kPlacementFloats) &&
        SameBytes(current.box, &hashedBox.minv.x, kBoxFloats)) {
        ForEachChildActor([](Actor* child) { child->UpdateRenderTransform(); });
        return;
    }
    const bool turnKept = scaledRotationValid_ && SameBytes(current.placement + kFirstTurnFloat,
                                                            hashedPlacement_ + kFirstTurnFloat, kTurnFloats);
    transformHash = PlacementHash(current);
    std::copy(std::begin(current.placement), std::end(current.placement), hashedPlacement_);
    std::copy(std::begin(current.box), std::end(current.box), &hashedBox.minv.x);

    if (!turnKept) {
        const bool unrotated = angles.x * angles.x + angles.y * angles.y + angles.z * angles.z == 0.0f;
        const Geom::Mat3 rotation =
            unrotated ? Geom::Mat3::Identity : Geom::Mat3::FromAngles(angles.x, angles.y, angles.z);
        scaledRotation_ = rotation.Scaled(scale);
        scaledRotationValid_ = true;
    }
    localToWorld = Geom::Mat4::FromMat3(scaledRotation_);
    localToWorld.SetTranslation(origin);
    if (outer != nullptr && outer->IsA(Actor::StaticClass()))
        localToWorld = localToWorld.Mul(static_cast<const Actor*>(outer)->localToWorld);
    worldToLocal = scale == 0.0f ? localToWorld : localToWorld.Inverted();

    ActorWorld* world = ActorWorld::Current();
    ZoneInfo* zone = world ? world->GetZoneAt(localToWorld.GetTranslation()) : nullptr;
    ZoneInfo* previousZone = renderInfo.zone;
    renderInfo.zone = zone;
    if (zone != previousZone) {
        if (previousZone != nullptr)
            previousZone->CallOnExit(this);
        if (zone != nullptr)
            zone->CallOnEnter(this);
    }

    ForEachChildActor([](Actor* child) {
        child->transformHash = 0;
        child->UpdateRenderTransform();
    });

    // The registration box goes with the leaves: a box that comes back in
    // the same place must register again.
    if (renderInfo.localBox.IsEmpty()) {
        if (world != nullptr)
            for (int32_t leaf : renderInfo.leaves)
                world->RemoveActorFromLeaf(leaf, this);
        renderInfo.leaves.Free();
        renderInfo.registrationBox = Geom::Box3();
        return;
    }

    const bool animatedBounds = (flags & kFlagAnimatedBounds) != 0 && IsA(Model::StaticClass());
    if (animatedBounds) {
        renderInfo.box = static_cast<const Model*>(this)->ComputeWorldBounds();
    } else {
        renderInfo.box = renderInfo.localBox;
        renderInfo.box.Transform(localToWorld);
    }
    if (renderInfo.registrationBox.ContainsBox(renderInfo.box))
        return;
    renderInfo.registrationBox = renderInfo.box;
    if (!animatedBounds)
        renderInfo.registrationBox.Inflate(0.5f);
    RegisterInLeaves(world);
}

// The collector walks the tree front child first, which is not ascending:
// the list is sorted so that the merge with the stored (ascending) list sees
// every leaf left and every leaf entered.
void Actor::RegisterInLeaves(ActorWorld* world)
{
    StackArray<int32_t, 4096> collected;
    if (world != nullptr)
        world->CollectLeavesInBox(renderInfo.registrationBox, collected);
    std::sort(collected.begin(), collected.end());
    const int32_t last = int32_t(std::unique(collected.begin(), collected.end()) - collected.begin());
    collected.Resize(last);

    const Array<int32_t>& old = renderInfo.leaves;
    int32_t i = 0;
    int32_t j = 0;
    while (world != nullptr && (i < old.count || j < collected.count)) {
        if (j == collected.count || (i < old.count && old[i] < collected[j])) {
            world->RemoveActorFromLeaf(old[i++], this);
        } else if (i == old.count || collected[j] < old[i]) {
            world->AddActorToLeaf(collected[j++], this);
        } else {
            ++i;
            ++j;
        }
    }
    renderInfo.leaves.Resize(collected.count);
    std::copy(collected.begin(), collected.end(), renderInfo.leaves.begin());
}

Geom::Vec3 Actor::WorldToLocal(const Geom::Vec3& point) const
{
    return ActorTransformRow(point, 1.0f, worldToLocal);
}

Geom::Vec3 Actor::WorldToLocalVector(const Geom::Vec3& vector) const
{
    return ActorTransformRow(vector, 0.0f, worldToLocal);
}

Geom::Vec3 Actor::LocalToWorld(const Geom::Vec3& point) const
{
    return ActorTransformRow(point, 1.0f, localToWorld);
}

Geom::Vec3 Actor::LocalToWorldVector(const Geom::Vec3& vector) const
{
    return ActorTransformRow(vector, 0.0f, localToWorld);
}

Geom::Vec3 Actor::GetForwardVector(bool yawOnly) const
{
    return Geom::Mat3::FromAngles(angles.x, yawOnly ? 0.0f : angles.y, 0.0f).rows[0];
}

Geom::Vec3 Actor::GetLeftVector(bool yawOnly) const
{
    return Geom::Mat3::FromAngles(angles.x, yawOnly ? 0.0f : angles.y, 0.0f).rows[1];
}

Geom::Vec3 Actor::GetUpVector(bool yawOnly) const
{
    return Geom::Mat3::FromAngles(angles.x, yawOnly ? 0.0f : angles.y, 0.0f).rows[2];
}

}  // namespace Engine
