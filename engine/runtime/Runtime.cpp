/*
 * Ends the Runtime's life in a fixed order and answers the actors' and the host's calls by handing
 * them to the member that does the work: the renderer and its map renderer, the trace, the
 * navigation, the sound definitions or the loaded map. What happens here is mostly translation:
 * strings become hashed names, colours become packed words, and trace results are copied into the
 * records that ActorWorld declares. Actors found by a trace leave as counted references, so
 * callers can keep them. Zone portal counts and brush dirty marks are written straight into the
 * loaded map's tables, after a range check on the index.
 */
#include "engine/runtime/Runtime.h"

#include <algorithm>
#include <cstring>

#include "audio/HighLevelAudio.h"
#include "core/object/Object.h"
#include "core/containers/StackArray.h"
#include "core/threads/Job.h"
#include "engine/objects/Actor.h"
#include "engine/objects/Game.h"
#include "engine/runtime/Console.h"
#include "engine/runtime/ProfilerView.h"
#include "script/module/ScriptModule.h"

// The mixer thread and the job workers are stopped from reaching the
// Runtime before anything is released: a job still queued or running (the
// end-of-frame job after the last DeleteObjects, the background job after
// a BeginFrame without a tick, a checkpoint) would otherwise run on freed
// members. The members then go in reverse order of declaration.
Runtime::~Runtime()
{
    // Another world may have been installed since Init; it stays current, as just this object's
    // own entry is withdrawn.
    if (ActorWorld::Current() == this)
        ActorWorld::SetCurrent(nullptr);
    if (audio)
        audio->ClearPostMixDelegate();
    // A null entry is a job that was never made. All three are waited for before the loop further
    // down gives up the first reference.
    for (Job* job : {backgroundJob, endFrameJob, checkpointJob})
        if (job)
            job->Wait();
    renderer.mapRenderer.ResetVisibility();         // its job reads mapFile, which goes first
    for (Job* job : {backgroundJob, checkpointJob, endFrameJob})
        if (job)
            job->Release();
    // The list holds plain pointers with one counted reference each, so destroying the array would
    // not give them back.
    for (Engine::Actor* actor : asyncTickActors)
        if (actor) {
            // The flag goes first because Release may destroy the actor. One that lives on through
            // other references must not stay marked as listed here.
            actor->flags &= ~Core::Object::kFlagAsyncTickScheduled;
            actor->Release();
        }
}

Engine::Game* Runtime::GetGame() const
{
    ScriptModule* module = ScriptModule::Get();
    Core::Object* object = module ? module->gameObject.Get() : nullptr;
    // Null comes back without a script module, without a game object, before the Game class is
    // registered, or for an object of another class. The class is tested before IsA uses it, and
    // this check is what makes the static_cast below valid.
    if (!object || !Engine::Game::StaticClass() || !object->IsA(Engine::Game::StaticClass()))
        return nullptr;
    return static_cast<Engine::Game*>(object);
}

void Runtime::MarkBrushForRefresh(int32_t mapBrush)
{
    // With 10 groups, 0 to 9 pass and -1 or 10 is ignored.
    if (mapBrush >= 0 && mapBrush < mapFile.groups.count)
        mapFile.groups[mapBrush].dirty = 1;
}

bool Runtime::IsGamePaused() const
{
    const Engine::Game* game = GetGame();
    // Both bytes must be set: a game that is paused but not playing does not count, nor does
    // having no game object.
    return game && game->paused && game->playing;
}

void Runtime::SetView(const Geom::Vec3& eye, const Geom::Mat4& view, const Geom::Mat4& projection,
                      const Rect& viewport, float nearPlane, float farPlane)
{
    // The braces fill RenderCamera by position. The fourth value is the extra matrix that
    // RenderScene takes from its caller; here it is the identity.
    renderer.SetView(RenderCamera{eye, view, projection, Geom::Mat4::Identity, nearPlane, farPlane}, viewport);
}

void Runtime::RenderScene(const Geom::Vec3& eye, const Geom::Mat4& view, const Geom::Mat4& projection,
                          const Geom::Mat4& extra, const Rect& viewport, float nearPlane, float farPlane,
                          int32_t flags)
{
    renderer.RenderScene(RenderCamera{eye, view, projection, extra, nearPlane, farPlane}, viewport, flags);
}

void Runtime::OnResize(int32_t width, int32_t height)
{
    if (Console* console = Console::Get())
        console->SetSize(width, height);
    if (ProfilerView* view = ProfilerView::Get())
        view->OnResize(width, height);
}

Ref<Engine::Actor> Runtime::PickActor(Engine::Actor* viewer, float range, const Geom::Vec3* start)
{
    return trace.PickActor(viewer, range, start);
}

void Runtime::CollectFrameStats()
{
    renderer.CollectFrameStats();
}

const RenderFrameStats& Runtime::GetFrameStats() const
{
    return renderer.GetFrameStats();
}

void Runtime::ResetFrameStats()
{
    renderer.ResetFrameStats();
}

Ref<ParticleEffectDef> Runtime::FindParticleDef(const String& name)
{
    return renderer.particleDefs.Find(HashedName(name.CStr(), name.Length()));
}

// The registry keeps its definitions until the Runtime goes.
Engine::ActorWorld::SoundDefInfo* Runtime::FindSoundDef(const String& name)
{
    // A plain pointer, unlike FindParticleDef's counted one: the caller holds no reference to the
    // definition.
    return soundDefs.Find(HashedName(name.CStr(), name.Length())).Get();
}

namespace {

uint32_t ColourWord(Image::Color color)
{
    // Red 255, green 128, blue 0, alpha 255 gives 0xFF0080FF. Each channel is widened before its
    // shift, so an alpha of 128 or more cannot run into the sign bit of an int.
    return uint32_t(color.r) | uint32_t(color.g) << 8 | uint32_t(color.b) << 16 | uint32_t(color.a) << 24;
}

}  // namespace

void Runtime::DebugLine(const Geom::Vec3& from, const Geom::Vec3& to, Image::Color color)
{
    renderer.DebugLine(from, to, ColourWord(color));
}

void Runtime::DebugBox(const Geom::Box3& box, Image::Color color)
{
    renderer.DebugBox(box, ColourWord(color));
}

void Runtime::AddActorToLeaf(int32_t leaf, Engine::Actor* actor)
{
    // The map renderer takes the actor first and the leaf second, the reverse of this entry.
    renderer.mapRenderer.AddActorToLeaf(actor, leaf);
}

void Runtime::RemoveActorFromLeaf(int32_t leaf, Engine::Actor* actor)
{
    renderer.mapRenderer.RemoveActorFromLeaf(actor, leaf);
}

void Runtime::CollectLeavesInBox(const Geom::Box3& box, Array<int32_t>& leaves)
{
    renderer.mapRenderer.CollectLeavesInBox(box, leaves);
}

Engine::ZoneInfo* Runtime::GetZoneAt(const Geom::Vec3& point)
{
    return renderer.mapRenderer.GetZoneAt(point);
}

bool Runtime::AssignZone(Engine::ZoneInfo* zone)
{
    return renderer.mapRenderer.AssignZone(zone);
}

void Runtime::AddToZonePortalCounts(int32_t zonePortal, int32_t brushes, int32_t open)
{
    if (zonePortal < 0 || zonePortal >= mapFile.zonePortals.count)
        return;
    uint8_t* counts = mapFile.zonePortals[zonePortal].spare;
    // The arguments are changes, not new totals, and may be negative. The sum is formed as an int
    // and clamped before narrowing: 250 + 10 stores 255 where a bare cast would wrap to 4, and 3 -
    // 5 stores 0.
    counts[0] = uint8_t(std::clamp(counts[0] + brushes, 0, 255));
    counts[1] = uint8_t(std::clamp(counts[1] + open, 0, 255));
}

bool Runtime::FindRoute(int32_t hullIndex, const Geom::Vec3& start, const Geom::Vec3& goal, Array<Geom::Vec3>& route,
                        int32_t startTriangle, int32_t endTriangle)
{
    return nav.FindRoute(hullIndex, start, goal, route, startTriangle, endTriangle);
}

Geom::Vec3 Runtime::PickRandomNavPoint(int32_t hullIndex, const Geom::Vec3& centre, float radius, bool option)
{
    return nav.PickRandomPoint(hullIndex, centre, radius, option);
}

void Runtime::SetNavAreaEnabled(int32_t area, bool enabled)
{
    nav.SetAreaEnabled(area, enabled);
}

Engine::ActorWorld::BoxHit Runtime::TraceBox(const Geom::Box3& box, const Geom::Ray3& ray, float maxFraction,
                                             uint32_t flags, Engine::Actor* ignore)
{
    TraceHit traced;
    trace.TraceBox(traced, box, ray, maxFraction, flags, ignore);
    BoxHit hit;
    hit.hit = traced.hit;
    hit.fraction = traced.fraction;
    hit.normal = traced.normal;
    hit.surface = traced.triangle;
    // flags fills the low 32 bits and flags2 the high ones, so 1 and 1 give 0x100000001. flags2
    // must be widened before the shift, since a 32-bit value cannot be shifted by 32.
    hit.surfaceFlags = uint64_t(traced.flags) | uint64_t(traced.flags2) << 32;
    hit.actor = Ref<Core::Object>(traced.actor.Get());
    return hit;
}

Geom::Vec3 Runtime::SweepAndTouch(const Geom::Box3& box, const Geom::Ray3& ray, Geom::Vec3& velocity, float dt,
                                  uint32_t flags, Engine::Actor* actor, Geom::Vec3* ladderNormal)
{
    // Receives the trace's first output, which this entry does not pass on; the caller gets the
    // return value, and whatever is written through velocity and ladderNormal.
    Geom::Vec3 end;
    return trace.SweepAndTouch(end, box, ray, velocity, dt, flags, actor, ladderNormal);
}

bool Runtime::TestBox(const Geom::Box3& box, const Geom::Vec3& position, uint32_t flags, Engine::Actor* ignore)
{
    return trace.TestBox(box, position, flags, ignore);
}

namespace {

using FoundActors = StackArray<Engine::PhysActor*, kBoxTreeInlineStack>;

// Turns the plain pointers of a query into counted references. Results are appended, so whatever
// out already holds stays in front of them.
void AppendActors(const FoundActors& found, Array<Ref<Core::Object>>& out)
{
    for (Engine::PhysActor* actor : found)
        out.Add(Ref<Core::Object>(actor));
}

}  // namespace

void Runtime::GetActorsInBox(const Geom::Box3& box, Array<Ref<Core::Object>>& out, Engine::Actor* leaveOut)
{
    // Starts in inline stack storage and holds no references; they are taken when the actors are
    // copied to out.
    FoundActors found;
    trace.GetActorsInBox(box, found, leaveOut);
    AppendActors(found, out);
}

void Runtime::GetActorsInRadius(const Geom::Vec4& sphere, Array<Ref<Core::Object>>& out, Engine::Actor* leaveOut)
{
    FoundActors found;
    trace.GetActorsInRadius(sphere, found, leaveOut);
    AppendActors(found, out);
}

Ref<Engine::Actor> Runtime::CanSee(Name className, const Geom::Vec3& eye, const Geom::Vec3& view, float fov,
                                   Engine::Actor* actor)
{
    return Ref<Engine::Actor>(trace.CanSee(className, eye, view, fov, actor));
}

Engine::ActorWorld::HitRecord Runtime::Raycast(const Geom::Vec3& from, const Geom::Vec3& direction,
                                               float fractionLimit, uint32_t mask, Engine::Actor* ignore)
{
    TraceHit traced;
    trace.Raycast(traced, Geom::Ray3(from, direction), fractionLimit, mask, ignore);
    HitRecord hit;
    hit.hit = traced.hit;
    hit.fraction = traced.fraction;
    // The fraction scales direction as given, without normalising: from the origin along (100, 0,
    // 0), a fraction of 0.25 gives (25, 0, 0). The point is filled in on a miss as well, so hit
    // has to be read first.
    hit.point = from + direction * traced.fraction;
    hit.normal = traced.normal;
    // The trigger and the actor are reported apart, each under its own reference.
    hit.object = Ref<Core::Object>(traced.trigger.Get());
    hit.actor = Ref<Core::Object>(traced.actor.Get());
    hit.surface = traced.triangle;
    hit.surfaceFlags = uint64_t(traced.flags) | uint64_t(traced.flags2) << 32;
    return hit;
}

void Runtime::RaycastLightmap(float (&result)[kLightmapSampleValues], const Geom::Ray3& ray, float length,
                              uint32_t flags)
{
    // The sample is copied out as raw bytes, so its size must equal the float array's; changing
    // one without the other stops the build here. sizeof sees the whole array because result is
    // passed by reference.
    static_assert(sizeof(LightmapSample) == sizeof(result));
    LightmapSample sample;
    trace.RaycastLightmap(sample, ray, length, flags);
    memcpy(result, &sample, sizeof(result));
}
