// Engine::Brush at run time: its compiled brush record, zone portals,
// navigation area and bounds.
#include "engine/objects/ActorWorld.h"
#include "engine/objects/Brush.h"
#include "engine/resources/map/MapFile.h"
#include "engine/resources/map/MapGroup.h"
#include "geom/Mat3.h"

namespace Engine {

namespace {

// Swept bounds leave this margin so that touching brushes still overlap.
constexpr float kSweptBoundsMargin = 1.0f / 1152.0f;

constexpr Geom::Vec3 kNoRotation{0.0f, 0.0f, 0.0f};

// Takes the box by value, so the record's own bounds stay as they are when a caller passes them
// in.
Geom::Box3 Rotated(Geom::Box3 box, const Geom::Vec3& angles)
{
    box.Transform(Geom::Mat4::FromMat3(Geom::Mat3::FromAngles(angles.x, angles.y, angles.z)));
    return box;
}

}  // namespace

MapGroup* Brush::FindRecord() const
{
    ActorWorld* world = ActorWorld::Current();
    MapFile* map = world ? world->GetLoadedMap() : nullptr;
    // An index equal to the count is already outside: with 10 groups the last valid mapBrush is 9.
    if (!map || mapBrush < 0 || mapBrush >= map->groups.count)
        return nullptr;
    return &map->groups[mapBrush];
}

void Brush::AddToZonePortals(int32_t brushes, int32_t open)
{
    ActorWorld* world = ActorWorld::Current();
    if (!world)
        return;
    for (int32_t portal : initialZonePortals)
        world->AddToZonePortalCounts(portal, brushes, open);
}

bool Brush::IsVisibleNonCsg() const
{
    return csgType == CSG_NONE && mapBrush >= 0 && !brushHidden;
}

void Brush::BlockPortalVisibility(bool block)
{
    if (block == portalsBlocked)
        return;
    // The counts change by differences, so the state is remembered to keep a repeated call from
    // counting twice. With two open brushes on a portal, blocking one takes its open count from 2
    // to 1, and reopening brings it back to 2.
    portalsBlocked = block;
    AddToZonePortals(0, block ? -1 : 1);
}

void Brush::BlockNavArea(bool block)
{
    if (navMeshArea < 0)
        return;
    // Stored even when there is no current world, so that Loaded can still apply it later.
    navAreaBlocked = block;
    if (ActorWorld* world = ActorWorld::Current())
        world->SetNavAreaEnabled(navMeshArea, !block);
}

void Brush::Loaded()
{
    // Counts this brush once as present and once as open, which matches portalsBlocked starting
    // false; later blocking changes only the open count.
    AddToZonePortals(1, 1);
    if (IsVisibleNonCsg()) {
        if (const MapGroup* record = FindRecord()) {
            renderInfo.localBox = record->bounds;
            UpdateRenderTransform();
            // The world cannot be null here, since FindRecord found the record through it.
            ActorWorld::Current()->UpdateBrushTransform(localToWorld, mapBrush);
        }
    }
    PhysActor::Loaded();
    if (navAreaBlocked && navMeshArea >= 0)
        if (ActorWorld* world = ActorWorld::Current())
            world->SetNavAreaEnabled(navMeshArea, false);
}

void Brush::UpdateRenderTransform()
{
    if (MapGroup* record = FindRecord()) {
        // The record keeps one owner, so if two brushes name the same record, the last to update
        // holds it.
        record->owner = this;
        renderInfo.localBox = brushHidden ? Geom::Box3() : record->bounds;
        ActorWorld::Current()->MarkBrushForRefresh(mapBrush);
    }
    Actor::UpdateRenderTransform();
}

void Brush::TickPhysics(float) {}

void Brush::Step(float) {}

Geom::Box3 Brush::GetSweptBounds()
{
    const MapGroup* record = collision.shape == CS_BRUSH ? FindRecord() : nullptr;
    if (!record)
        return PhysActor::GetSweptBounds();
    Geom::Box3 box = record->bounds;
    // With both rotations zero the record's bounds are enough. Otherwise the boxes at the previous
    // and current angles are added to the unrotated one, so the result covers all three. Rotation
    // comes before the translation because it turns about the record's local origin, not the
    // world's.
    if (!(movement.angles == kNoRotation) || !(movement.prevAngles == kNoRotation)) {
        box.AddBox(Rotated(record->bounds, movement.prevAngles));
        box.AddBox(Rotated(record->bounds, movement.angles));
    }
    box.Translate(movement.origin);
    box.Inflate(kSweptBoundsMargin);
    return box;
}

Geom::Box3 Brush::GetMoveBounds(float)
{
    return GetSweptBounds();
}

}  // namespace Engine
