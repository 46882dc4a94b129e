#pragma once
// A world for physics actor tests: the trace service answers from queues the
// test fills (one per operation, taken in call order) and otherwise from a
// floor rule (the plane z = floorZ under every point with x < floorEndX;
// nothing else to hit); every call is recorded. Safe on job workers: each
// operation runs under one lock.
#include <algorithm>
#include <cmath>
#include <deque>
#include <mutex>
#include <vector>

#include "engine/objects/ActorWorld.h"
#include "engine/objects/ZoneInfo.h"

class ScriptedTraceWorld : public Engine::ActorWorld {
public:
    struct TraceCall {
        Geom::Box3 box;
        Geom::Ray3 ray;
        float maxFraction;
        uint32_t flags;
        Engine::Actor* ignore;
    };
    struct SweepCall {
        Geom::Box3 box;
        Geom::Ray3 ray;
        Geom::Vec3 velocity;                          // as given
        float dt;
        uint32_t flags;
        Engine::Actor* actor;
        bool ladderAsked;
    };
    // A queued sweep answer: the end point, the velocity handed back, and a ladder normal (zero: none).
    struct SweepAnswer {
        Geom::Vec3 end;
        Geom::Vec3 velocity;
        Geom::Vec3 ladder{0.0f, 0.0f, 0.0f};
    };

    ScriptedTraceWorld() { SetCurrent(this); }
    ~ScriptedTraceWorld() override { SetCurrent(nullptr); }

    BoxHit TraceBox(const Geom::Box3& box, const Geom::Ray3& ray, float maxFraction, uint32_t flags,
                    Engine::Actor* ignore) override
    {
        std::lock_guard<std::mutex> hold(lock);
        traces.push_back({box, ray, maxFraction, flags, ignore});
        if (!traceAnswers.empty()) {
            BoxHit answer = traceAnswers.front();
            traceAnswers.pop_front();
            return answer;
        }
        return FloorTrace(box, ray, maxFraction);
    }

    Geom::Vec3 SweepAndTouch(const Geom::Box3& box, const Geom::Ray3& ray, Geom::Vec3& velocity, float dt,
                             uint32_t flags, Engine::Actor* actor, Geom::Vec3* ladderNormal) override
    {
        std::lock_guard<std::mutex> hold(lock);
        sweeps.push_back({box, ray, velocity, dt, flags, actor, ladderNormal != nullptr});
        if (!sweepAnswers.empty()) {
            const SweepAnswer answer = sweepAnswers.front();
            sweepAnswers.pop_front();
            velocity = answer.velocity;
            if (ladderNormal)
                *ladderNormal = answer.ladder;
            return answer.end;
        }
        Geom::Vec3 end = ray.At(dt);
        const float lowest = floorZ - box.minv.z;     // the box rests on the floor there
        if (end.x < floorEndX && end.z < lowest) {
            end.z = lowest;
            velocity.z = std::max(velocity.z, 0.0f);
        }
        return end;
    }

    void UpdateActorBounds(int32_t treeSlot, const Geom::Box3& box) override
    {
        std::lock_guard<std::mutex> hold(lock);
        boundsUpdates.push_back({treeSlot, box});
    }
    void RemoveActor(int32_t treeSlot) override
    {
        std::lock_guard<std::mutex> hold(lock);
        removedSlots.push_back(treeSlot);
    }
    float GetPhysicsInterpolation() override { return interpolation; }
    Engine::ZoneInfo* GetZoneAt(const Geom::Vec3& point) override { return point.z < waterLevel ? water : nullptr; }

    // The floor rule: a box moving down meets the plane when its bottom does.
    BoxHit FloorTrace(const Geom::Box3& box, const Geom::Ray3& ray, float maxFraction) const
    {
        BoxHit result;
        result.fraction = maxFraction;
        if (ray.d.z >= 0.0f || ray.c.x >= floorEndX)
            return result;
        const float t = std::max((ray.c.z + box.minv.z - floorZ) / -ray.d.z, 0.0f);
        if (t > maxFraction)
            return result;
        result.hit = true;
        result.fraction = t;
        result.normal = Geom::Vec3(0.0f, 0.0f, 1.0f);
        result.surface = 0;
        result.actor = floorActor;
        return result;
    }

    std::mutex lock;
    std::deque<BoxHit> traceAnswers;
    std::deque<SweepAnswer> sweepAnswers;
    std::vector<TraceCall> traces;
    std::vector<SweepCall> sweeps;
    struct BoundsUpdate {
        int32_t slot;
        Geom::Box3 box;
    };
    std::vector<BoundsUpdate> boundsUpdates;
    std::vector<int32_t> removedSlots;
    float floorZ = 0.0f;
    float floorEndX = 1e30f;
    Ref<Core::Object> floorActor;                     // the actor the floor belongs to, or null
    float interpolation = 0.0f;
    float waterLevel = -1e30f;                        // points below it lie in the water zone
    Engine::ZoneInfo* water = nullptr;
};
