// The slide move with its touch calls: each physics actor met is woken at
// once and gets its Bump (and the toucher its BumpInto) later on the main
// thread, never on the querying thread.
#include "core/containers/StackArray.h"
#include "engine/objects/PhysActorEvents.h"
#include "engine/runtime/Trace.h"

namespace {

using Engine::PhysActor;

inline constexpr int32_t kInlineTouches = 64;

}  // namespace

Geom::Vec3 Trace::SweepAndTouch(Geom::Vec3& end, const Geom::Box3& box, const Geom::Ray3& ray, Geom::Vec3& velocity,
                                float timeScale, uint32_t flags, Engine::Actor* self, Geom::Vec3* groundNormal)
{
    StackArray<Ref<PhysActor>, kInlineTouches> touched;
    SlideMove(end, touched, box, ray, velocity, timeScale, flags, self, groundNormal);
    if ((flags & kTraceNoTouch) == 0) {
        PhysActor* toucher = PhysActor::FromObject(self);
        for (const Ref<PhysActor>& actor : touched) {
            if (!actor)
                continue;
            actor->sleeping = false;
            Engine::PostPhysicsEvent(Engine::TouchEvent{Ref<PhysActor>(toucher), actor});
        }
    }
    return end;
}
