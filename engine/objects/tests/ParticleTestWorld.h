#pragma once
// A world for particle effect tests: particle definitions the test fills, a
// floor (the plane z = floorZ, normal +z) for the bounce traces, and a record
// of the scheduled actors and of the last trace's settings. Safe on job
// workers: every operation runs under one lock.
#include <cstring>
#include <mutex>
#include <vector>

#include "engine/objects/Actor.h"
#include "engine/objects/ActorWorld.h"
#include "engine/runtime/ParticleDefs.h"

class ParticleTestWorld : public Engine::ActorWorld {
public:
    ParticleTestWorld() { SetCurrent(this); }
    ~ParticleTestWorld() override { SetCurrent(nullptr); }

    Ref<ParticleEffectDef> FindParticleDef(const String& name) override
    {
        std::lock_guard<std::mutex> hold(lock);
        return defs.Find(HashedName(name.CStr(), name.Length()));
    }
    void AddAsyncTickActor(Ref<Engine::Actor> actor) override
    {
        std::lock_guard<std::mutex> hold(lock);
        scheduled.push_back(actor);
    }
    HitRecord Raycast(const Geom::Vec3& from, const Geom::Vec3& direction, float fractionLimit, uint32_t mask,
                      Engine::Actor* ignore) override
    {
        std::lock_guard<std::mutex> hold(lock);
        ++traceCount;
        traceLimit = fractionLimit;
        traceMask = mask;
        traceIgnore = ignore;
        HitRecord hit;
        const float end = from.z + direction.z;
        if (from.z >= floorZ && end < floorZ) {
            hit.hit = true;
            hit.fraction = (from.z - floorZ) / (from.z - end);
            hit.normal = Geom::Vec3(0.0f, 0.0f, 1.0f);
        }
        return hit;
    }

    // The effect of that name, made when absent; its next emitter, with a
    // plain direction (no direction_angle range) unless the test sets one;
    // the reference holds until the next emitter of the same effect.
    ParticleEmitterDef& AddEmitter(const char* effectName)
    {
        Ref<ParticleEffectDef> effect = defs.Find(HashedName(effectName, int32_t(std::strlen(effectName))));
        ParticleEffectDef* def = effect ? effect.Get() : defs.AddEffect(String(effectName));
        ParticleEmitterDef& emitter = def->emitters[def->emitters.Add(ParticleEmitterDef())];
        emitter.directionAngle = ParticleRange{0.0f, 0.0f};
        return emitter;
    }

    std::mutex lock;
    ParticleDefs defs;
    float floorZ = 0.0f;
    std::vector<Ref<Engine::Actor>> scheduled;
    int32_t traceCount = 0;
    float traceLimit = 0.0f;
    uint32_t traceMask = 0;
    Engine::Actor* traceIgnore = nullptr;
};
