// The mover's physics step against Bullet's kinematic bodies: 1,000 movers
// travelling between two keyframes with easing (no riders, a trace service
// that answers at once), then 1,000 kinematic Bullet boxes moved to the same
// positions (motion state set, one stepSimulation of 1/60 s without
// substeps per step), then, for information, the movers again with four
// riders each. Counters: microseconds per mover and step of each, and the
// largest distance between a mover and its Bullet box at the end (0 when
// both moved alike). The goal: the mover's step no slower than Bullet's
// kinematic update, which also updates its broad phase.
#include <benchmark/benchmark.h>

#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "core/object/WeakRef.h"
#include "core/reflect/ClassDesc.h"
#include "engine/objects/Mover.h"
#include "engine/objects/bench/EngineBenchModules.h"

namespace {

constexpr float kPhysicsStep = 1.0f / 60.0f;
constexpr int32_t kGridSide = 32;                         // movers on a square grid
constexpr float kGridSpacing = 4.0f;
constexpr Geom::Vec3 kLiftTravel{0.0f, 0.0f, 8.0f};

// A trace service with nothing in it: every query answers at once.
class InstantTraceWorld : public Engine::ActorWorld {};

std::vector<Ref<Engine::Mover>> MakeMovers(int32_t count)
{
    std::vector<Ref<Engine::Mover>> movers;
    for (int32_t i = 0; i < count; ++i) {
        Ref<Engine::Mover> mover(static_cast<Engine::Mover*>(ClassDesc::CreateInstance(Engine::Mover::staticClass)));
        const Geom::Vec3 at(float(i % kGridSide) * kGridSpacing, float(i / kGridSide) * kGridSpacing, 0.0f);
        mover->renderInfo.localBox = Geom::Box3(Geom::Vec3(-1.0f, -1.0f, -1.0f), Geom::Vec3(1.0f, 1.0f, 1.0f));
        mover->numKeyframes = 2;
        mover->keyframes[0].origin = at;
        mover->keyframes[1].origin = at + kLiftTravel;
        mover->moveTime = 20.0f;                      // the run ends halfway: every step moves
        mover->moveCurvePower = 2.0f;
        mover->movement.origin = mover->movement.prevOrigin = at;
        mover->StartOpening();
        movers.push_back(mover);
    }
    return movers;
}

// Seconds to step every mover ticks times, as the runtime's serial pass
// does, after one step untimed (as Bullet's first step is).
double StepMovers(std::vector<Ref<Engine::Mover>>& movers, int32_t ticks)
{
    for (Ref<Engine::Mover>& mover : movers)
        mover->CallTickPhysics(kPhysicsStep);
    const auto start = std::chrono::steady_clock::now();
    for (int32_t tick = 1; tick < ticks; ++tick)
        for (Ref<Engine::Mover>& mover : movers)
            mover->CallTickPhysics(kPhysicsStep);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct BulletScene {
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration};
    btBoxShape shape{btVector3(1.0f, 1.0f, 1.0f)};
    std::vector<std::unique_ptr<btDefaultMotionState>> motions;
    std::vector<std::unique_ptr<btRigidBody>> bodies;

    ~BulletScene()
    {
        for (std::unique_ptr<btRigidBody>& body : bodies)
            world.removeRigidBody(body.get());
    }
    void AddKinematicBox(const btVector3& at)
    {
        btTransform place;
        place.setIdentity();
        place.setOrigin(at);
        motions.push_back(std::make_unique<btDefaultMotionState>(place));
        bodies.push_back(std::make_unique<btRigidBody>(
            btRigidBody::btRigidBodyConstructionInfo(0.0f, motions.back().get(), &shape)));
        btRigidBody& body = *bodies.back();
        body.setCollisionFlags(body.getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
        body.setActivationState(DISABLE_DEACTIVATION);
        world.addRigidBody(&body);
    }
};

void MoverStepAgainstBulletKinematic(benchmark::State& state)
{
    StartEngineBenchModules();
    const int32_t count = int32_t(state.range(0));
    const int32_t ticks = int32_t(state.range(1));
    for (auto _ : state) {
        InstantTraceWorld world;
        Engine::ActorWorld::SetCurrent(&world);

        // The path of one mover, relative to its start, for Bullet's boxes.
        std::vector<Ref<Engine::Mover>> probe = MakeMovers(1);
        std::vector<Geom::Vec3> path;
        for (int32_t tick = 0; tick < ticks; ++tick) {
            probe[0]->TickPhysics(kPhysicsStep);
            path.push_back(probe[0]->movement.origin - probe[0]->keyframes[0].origin);
        }

        std::vector<Ref<Engine::Mover>> movers = MakeMovers(count);
        const double engineSeconds = StepMovers(movers, ticks);

        BulletScene bullet;
        for (Ref<Engine::Mover>& mover : movers) {
            const Geom::Vec3& at = mover->keyframes[0].origin;
            bullet.AddKinematicBox(btVector3(at.x, at.y, at.z));
        }
        auto bulletStart = std::chrono::steady_clock::now();
        for (int32_t tick = 0; tick < ticks; ++tick) {
            if (tick == 1)
                bulletStart = std::chrono::steady_clock::now();
            const Geom::Vec3& offset = path[size_t(tick)];
            for (int32_t i = 0; i < count; ++i) {
                const Geom::Vec3 at = movers[size_t(i)]->keyframes[0].origin + offset;
                btTransform place;
                place.setIdentity();
                place.setOrigin(btVector3(at.x, at.y, at.z));
                bullet.motions[size_t(i)]->setWorldTransform(place);
            }
            bullet.world.stepSimulation(kPhysicsStep, 0);
        }
        const double bulletSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - bulletStart).count();
        float gap = 0.0f;
        for (int32_t i = 0; i < count; ++i) {
            const btVector3& b = bullet.bodies[size_t(i)]->getWorldTransform().getOrigin();
            const Geom::Vec3 d = movers[size_t(i)]->movement.origin - Geom::Vec3(b.x(), b.y(), b.z());
            gap = std::max(gap, d.Length());
        }

        // For information: the same movers carrying four capsules each.
        std::vector<Ref<Engine::Mover>> lifts = MakeMovers(count);
        std::vector<Ref<Engine::PhysActor>> riders;
        for (Ref<Engine::Mover>& lift : lifts) {
            for (int32_t k = 0; k < 4; ++k) {
                Ref<Engine::PhysActor> rider(
                    static_cast<Engine::PhysActor*>(ClassDesc::CreateInstance(Engine::PhysActor::staticClass)));
                rider->movement.origin = lift->movement.origin + Geom::Vec3(float(k % 2) - 0.5f, float(k / 2) - 0.5f, 2.0f);
                lift->basedActors.Add(WeakRef<Engine::PhysActor>(rider.Get()));
                riders.push_back(rider);
            }
        }
        const double ridersSeconds = StepMovers(lifts, ticks);
        Engine::ActorWorld::SetCurrent(nullptr);

        const double moverSteps = double(count) * double(ticks - 1) / 1e6;
        state.counters["engine_us_per_mover_step"] = engineSeconds / moverSteps;
        state.counters["bullet_us_per_mover_step"] = bulletSeconds / moverSteps;
        state.counters["engine_over_bullet"] = engineSeconds / bulletSeconds;
        state.counters["engine_4_riders_us_per_mover_step"] = ridersSeconds / moverSteps;
        state.counters["max_position_gap"] = gap;
    }
}
BENCHMARK(MoverStepAgainstBulletKinematic)->Args({1000, 600})->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
