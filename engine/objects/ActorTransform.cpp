#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/containers/Hash.h"
#include "core/containers/StackArray.h"
#include "core/system/Profiler.h"
#include "engine/objects/Actor.h"
#include "engine/objects/HeldWhileInScope.h"
#include "engine/objects/Model.h"
#include "engine/objects/ZoneInfo.h"
#include "geom/Mat3.h"
#include "geom/Vec4.h"

namespace Engine {

namespace {

// The hash's two blocks: origin, scale and angles as seven consecutive
// floats, then the six floats of the local box.
uint32_t PlacementHash(const Geom::Vec3& origin, float scale, const Geom::Vec3& angles, const Geom::Box3& box)
{
    const float placement[] = {origin.x, origin.y, origin.z, scale, angles.x, angles.y, angles.z};
    const float boxFloats[] = {box.minv.x, box.minv.y, box.minv.z, box.maxv.x, box.maxv.y, box.maxv.z};
    return HashCombine(HashBytes(placement, sizeof placement), HashBytes(boxFloats, sizeof boxFloats));
}

// Bytes, not values: -0 against 0 or a NaN is a change, as it is to the hash.
template <typename T>
bool SameBytes(const T& a, const T& b)
{
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

Geom::Vec3 ActorTransformRow(const Geom::Vec3& v, float w, const Geom::Mat4& m)
{
    return Geom::Vec4(v.x, v.y, v.z, w).MulMat4(m).Xyz();
}

}  // namespace

void Actor::UpdateRenderTransform()
{
    ProfileScope scope("Actor::UpdateRenderTransform", 3);
    if (transformHash != 0 && PlacementAsHashed())
        ForEachChildActor([](Actor* child) { child->UpdateRenderTransform(); });
    else
        ApplyChangedPlacement();
}

// Equal bytes hash alike, so comparing with the bytes last hashed answers as
// the hash would, without hashing an actor that did not change.
bool Actor::PlacementAsHashed() const
{
    return SameBytes(origin, hashedPlacement_.origin) && SameBytes(scale, hashedPlacement_.scale) &&
           SameBytes(angles, hashedPlacement_.angles) && SameBytes(renderInfo.localBox, hashedPlacement_.localBox);
}

void Actor::ApplyChangedPlacement()
{
    const bool turnKept = scaledRotationValid_ && SameBytes(scale, hashedPlacement_.scale) &&
                          SameBytes(angles, hashedPlacement_.angles);
    transformHash = PlacementHash(origin, scale, angles, renderInfo.localBox);
    hashedPlacement_ = {origin, scale, angles, renderInfo.localBox};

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
    // A zero scale, the actor's own or one taken from a parent, leaves the
    // matrix singular, as does a scale whose determinant no float holds:
    // its inverse comes out of infinities and NaNs, and the matrix is
    // copied instead. Any of them makes the sum of the elements not finite.
    const Geom::Mat4 inverse = localToWorld.Inverted();
    const Geom::Vec4 sum = inverse.rows[0] + inverse.rows[1] + inverse.rows[2] + inverse.rows[3];
    worldToLocal = std::isfinite(sum.x + sum.y + sum.z + sum.w) ? inverse : localToWorld;

    ActorWorld* world = ActorWorld::Current();
    ZoneInfo* zone = world ? world->GetZoneAt(localToWorld.GetTranslation()) : nullptr;
    ZoneInfo* previousZone = renderInfo.zone;
    renderInfo.zone = zone;
    // A zone's script may destroy the actor leaving or entering it: the
    // update still ends on live memory, and the destruction, after it, takes
    // the actor out of the leaves it registers in.
    const HeldWhileInScope held(zone != previousZone ? this : nullptr);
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
