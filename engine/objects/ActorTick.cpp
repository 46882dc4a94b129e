/*
 * Advances an actor by one frame and sets it up after loading. Tick runs script first (due timers,
 * then the current state), then eases the values behind sound and corona, and only then copies the
 * placement to the model and particle effect, so that these follow moves the scripts made. Timer
 * fills the slots that Tick counts down. Loaded creates the attached objects and registers the
 * actor's bounds before it turns to the children.
 */
#include <algorithm>
#include <cmath>

#include "core/system/Profiler.h"
#include "engine/objects/Actor.h"
#include "engine/objects/Model.h"
#include "engine/objects/ParticleEffect.h"
#include "engine/objects/PhysActor.h"
#include "script/module/ScriptModule.h"
#include "script/vm/ScriptContext.h"
#include "script/vm/ScriptEngine.h"

namespace Engine {

void Actor::Tick(float seconds)
{
    // A timer method may start timers, which can move the array: re-read
    // the entry by index after every script call, and leave new ones for
    // the next tick.
    const int32_t timerCount = timers.count;
    for (int32_t i = 0; i < timerCount; ++i) {
        if ((timers[i].flags & 1u) == 0)
            continue;
        timers[i].counter -= seconds;
        if (timers[i].counter > 0.0f)
            continue;
        // Time past zero is dropped and a timer fires at most once per tick: with period 1.0 and
        // ticks of 0.3 it fires on the fourth tick, at 1.2, and starts again from 1.0.
        timers[i].counter = timers[i].period;
        // A loops of 3 fires three times; 0 or less repeats without end. The slot is freed before
        // the call, so the method may take it again through Timer.
        if (timers[i].loops > 0 && --timers[i].loops == 0)
            timers[i].flags = 0;
        if (ScriptContext* context = GetDispatchContext(*this)) {
            const String method = timers[i].param;
            context->CallMethod(HashedName(method.CStr(), method.Length()), this);
        }
    }

    if (state_wait_counter >= 0.0f)
        state_wait_counter += seconds;

    if (current_state_delegate.object != nullptr) {
        ProfileScope scope("RunState", 9);
        if (ScriptContext* context = GetThreadScriptContext())
            context->CallMethodByPointer({current_state_delegate.object, current_state_delegate.function});
    }

    // The share of the gap closed grows with the frame time: 10% at 0.05 s, all of it from 0.5 s
    // up, and the clamp prevents overshoot. TickSounds below uses the result and sets the target
    // for the next tick.
    const float damping = std::clamp(seconds * 2.0f, 0.0f, 1.0f);
    audioDamping += damping * (targetAudioDamping - audioDamping);
    if (std::fabs(targetAudioDamping - audioDamping) < 0.0001f)
        audioDamping = targetAudioDamping;

    if (ActorWorld* world = ActorWorld::Current())
        if (HighLevelAudio* audio = world->GetAudio())
            TickSounds(*audio, *world);

    if (!corona.material.IsEmpty()) {
        // Rises by 8 and falls by 4 per second: 0 to 1 takes 0.125 s, the way back 0.25 s.
        if (corona.fadeTo > corona.fadeOut)
            corona.fadeOut = std::min(corona.fadeTo, corona.fadeOut + 8.0f * seconds);
        else if (corona.fadeTo < corona.fadeOut)
            corona.fadeOut = std::max(corona.fadeTo, corona.fadeOut - 4.0f * seconds);
        // The target holds for one tick: unless it is set again before the next, the corona fades
        // towards 0.
        corona.fadeTo = 0.0f;
    }

    if (renderInfo.model)
        SyncModel();
    if (ParticleEffect* effect = renderInfo.particleEffect.Get()) {
        effect->origin = origin;
        effect->angles = angles;
        effect->UpdateRenderTransform();
    }

    if (children.count > 0)
        ForEachChildActor([seconds](Actor* child) { child->CallTick(seconds); });
}

void Actor::TickAsync(float seconds)
{
    ForEachChildActor([seconds](Actor* child) { child->CallTickAsync(seconds); });
}

void Actor::PostTickAsync(float seconds)
{
    ForEachChildActor([seconds](Actor* child) { child->CallPostTickAsync(seconds); });
}

void Actor::Loaded()
{
    ActorWorld* world = ActorWorld::Current();
    if (!corona.material.IsEmpty()) {
        const float r = std::max(corona.farSize, corona.nearSize);
        // Two opposite corners add a cube around the local origin, 64 on a side for sizes 8 and
        // 32. This has to precede UpdateRenderTransform, which takes an actor with an empty box
        // out of its leaves.
        renderInfo.localBox.AddPoint(Geom::Vec3(r, r, r));
        renderInfo.localBox.AddPoint(Geom::Vec3(-r, -r, -r));
        if (world != nullptr)
            world->PrecacheMaterial(corona.material);
    }
    if (!ambientSound.sound.IsEmpty() && world != nullptr)
        world->PrecacheSound(ambientSound.sound);
    if (!renderInfo.model && !renderInfo.modelName.IsEmpty()) {
        CreateModel();
        // CreateModel can return without a model, and SyncModel dereferences it unchecked.
        if (renderInfo.model)
            SyncModel();
    }
    if (!renderInfo.particleEffect && !renderInfo.particleEffectName.IsEmpty())
        UpdateParticleEffect();
    // Comes before the children load, since their matrices are multiplied by this actor's.
    UpdateRenderTransform();
    // Children are restored with their parent: a saved game holds them as
    // they were, and a fresh load's set-up (a mover's keyframes made
    // absolute) would move them a second time. Each child's load clears
    // the flag again, and may destroy the child.
    const bool restoring = (flags & kFlagRestoring) != 0;
    ForEachChildActor([restoring](Actor* child) { child->CallLoaded(restoring); });
}

void Actor::MigrateFrom(Actor*) {}
void Actor::Trigger(Actor*) {}
void Actor::Use(Actor*) {}
void Actor::RenderHUD(Core::Object*) {}
void Actor::TextMessage(Actor*, const String&, float) {}

Geom::Vec3 Actor::GetEyePos()
{
    return origin;
}

int32_t Actor::Timer(float period, const ScriptDelegate& function, int32_t loops)
{
    int32_t index = 0;
    // The first slot with bit 0 clear is reused, so finished timers do not make the array grow.
    while (index < timers.count && (timers[index].flags & 1u) != 0)
        ++index;
    if (index == timers.count)
        timers.Add(TimerInfo());
    TimerInfo& timer = timers[index];
    timer.flags |= 1u;
    timer.period = period;
    timer.counter = period;
    const ScriptModule* module = ScriptModule::Get();
    const ScriptEngine* engine = module ? module->engine.Get() : nullptr;
    // The method is kept by name, because Tick looks it up by name on each firing; without an
    // engine the name is empty.
    timer.param = engine ? engine->GetDelegateFunctionName(function.object, function.function) : String();
    timer.loops = loops;
    return index;
}

void Actor::SyncModel()
{
    Model* model = renderInfo.model.Get();
    model->origin = origin;
    model->scale = scale;
    model->angles = angles;
    model->renderInfo.lightmapIndex = renderInfo.lightmapIndex;
    model->renderInfo.lightmapOffset = renderInfo.lightmapOffset;
    // Applied after the origin is copied, and along world z whatever the angles: height 64 and
    // offset 0.5 raise the model by 32.
    if (IsA(PhysActor::StaticClass()))
        model->origin.z += static_cast<const PhysActor*>(this)->collision.height * model->GetVerticalOffset();
}

}  // namespace Engine
