#pragma once
// The benchmark's trace service: a Bullet collision world holding a floor
// and boxes strewn over it, answering the physics actor's box traces with
// convex sweeps of a box shape (TraceBox) and a sweep-and-slide of at most
// four sweeps (SweepAndTouch). Actors do not collide with each other here:
// the same holds for Bullet's character controllers it is measured against.
#include <btBulletCollisionCommon.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/objects/ActorWorld.h"

class BulletTraceWorld : public Engine::ActorWorld {
public:
    // A floor at z 0 four times as wide as the square of half size halfWorld, in
    // which lie boxCount boxes of half size (1, 1, 0.25..1) standing on it.
    BulletTraceWorld(float halfWorld, int32_t boxCount);
    ~BulletTraceWorld() override;

    BoxHit TraceBox(const Geom::Box3& box, const Geom::Ray3& ray, float maxFraction, uint32_t flags,
                    Engine::Actor* ignore) override;
    Geom::Vec3 SweepAndTouch(const Geom::Box3& box, const Geom::Ray3& ray, Geom::Vec3& velocity, float dt,
                             uint32_t flags, Engine::Actor* actor, Geom::Vec3* ladderNormal) override;

    btCollisionWorld& World() { return *world_; }
    btBroadphaseInterface& Broadphase() { return *broadphase_; }
    int64_t Sweeps() const { return sweeps_; }

private:
    // One convex sweep of box from a to b: the hit fraction of the way (1: none) and the normal.
    float Sweep(const Geom::Box3& box, const btVector3& a, const btVector3& b, btVector3& normal);

    std::unique_ptr<btDefaultCollisionConfiguration> configuration_;
    std::unique_ptr<btCollisionDispatcher> dispatcher_;
    std::unique_ptr<btBroadphaseInterface> broadphase_;
    std::unique_ptr<btCollisionWorld> world_;
    std::vector<std::unique_ptr<btCollisionShape>> shapes_;
    std::vector<std::unique_ptr<btCollisionObject>> objects_;
    int64_t sweeps_ = 0;
};
