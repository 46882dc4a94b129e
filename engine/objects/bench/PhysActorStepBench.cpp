// The movement step against Bullet's kinematic character controller: as
// many walking and bouncing physics actors as the first argument says
// (half each), stepped for the second argument's ticks of 1/60 s over a
// floor strewn with boxes, through a trace service built on Bullet's
// collision world; then as many Bullet capsule characters (step height and
// gravity the same) walking in the same world. Counters: nanoseconds per
// character step of each, the engine's sweeps per step, and the actors
// that ended below the floor (0 when the traces hold). The goal: the
// engine's step within 1.5 times Bullet's controller.
#include <benchmark/benchmark.h>

#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <BulletDynamics/Character/btKinematicCharacterController.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "core/reflect/ClassDesc.h"
#include "engine/objects/PhysActor.h"
#include "engine/objects/bench/BulletTraceWorld.h"
#include "engine/objects/bench/EngineBenchModules.h"

namespace {

// The same step length goes to the engine's Step and to Bullet's updateAction, and it also turns
// the walking speed into a distance per tick.
constexpr float kTick = 1.0f / 60.0f;
constexpr float kHalfWorld = 60.0f;
constexpr int32_t kBoxes = 300;

// Centre of cell i of n equal cells across -55 to 55, which leaves 5 units to the world's edge.
// With n = 2 the results are -27.5 and 27.5. n must not be 0.
float Spread(int32_t i, int32_t n)
{
    return (float(i) + 0.5f) / float(n) * 2.0f * (kHalfWorld - 5.0f) - (kHalfWorld - 5.0f);
}

std::vector<Ref<Engine::PhysActor>> MakeActors(int32_t count)
{
    std::vector<Ref<Engine::PhysActor>> actors;
    // Smallest square grid that holds count: 2000 gives 45 (2025 cells) and 200 gives 15 (225
    // cells). Column i % side and row i / side therefore stay below side, and no two actors share
    // a cell.
    const int32_t side = int32_t(std::ceil(std::sqrt(float(count))));
    for (int32_t i = 0; i < count; ++i) {
        Ref<Engine::PhysActor> actor(
            static_cast<Engine::PhysActor*>(ClassDesc::CreateInstance(Engine::PhysActor::StaticClass())));
        const bool bouncing = i % 2 == 1;
        actor->movement.origin = Geom::Vec3(Spread(i % side, side), Spread(i / side, side), bouncing ? 4.0f : 3.0f);
        actor->movement.prevOrigin = actor->movement.origin;
        // 37 and 360 have no common factor, so a heading repeats only after 360 actors. The Bullet
        // characters use the same formula.
        actor->angles = Geom::Vec3(float(i * 37 % 360), 0.0f, 0.0f);
        if (bouncing) {
            actor->movement.type = Engine::PhysActor::MT_BOUNCING;
            actor->movement.restitution = 0.6f;
            actor->velocity = Geom::Vec3(float(i % 7) - 3.0f, float(i % 5) - 2.0f, 2.0f);
        } else {
            actor->controller.forward = 1.0f;
        }
        actors.push_back(actor);
    }
    return actors;
}

// Members are destroyed in reverse order, so the controller goes before the ghost and shape it
// points to, and the ghost before its shape. Reordering the fields would leave dangling pointers
// during destruction.
struct BulletCharacter {
    std::unique_ptr<btCapsuleShapeZ> shape;
    std::unique_ptr<btPairCachingGhostObject> ghost;
    std::unique_ptr<btKinematicCharacterController> controller;
};

void PhysActorStepAgainstBulletController(benchmark::State& state)
{
    StartEngineBenchModules();
    const int32_t count = int32_t(state.range(0));
    const int32_t ticks = int32_t(state.range(1));
    for (auto _ : state) {
        // A new world for each iteration. Its construction falls within the benchmark's own time
        // but outside the two clock spans that feed the counters.
        BulletTraceWorld world(kHalfWorld, kBoxes);
        Engine::ActorWorld::SetCurrent(&world);
        std::vector<Ref<Engine::PhysActor>> actors = MakeActors(count);
        const auto engineStart = std::chrono::steady_clock::now();
        for (int32_t tick = 0; tick < ticks; ++tick)
            for (Ref<Engine::PhysActor>& actor : actors)
                actor->Step(kTick);
        const double engineNs = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - engineStart).count();
        // The world is a local of this loop body, so the current-world pointer must not outlive
        // it.
        Engine::ActorWorld::SetCurrent(nullptr);
        // Read before the characters join the world, so the figure belongs to the engine's half of
        // the run.
        const int64_t engineSweeps = world.Sweeps();
        int32_t sunk = 0;                             // a guard: centres stay a half height above the floor
        for (Ref<Engine::PhysActor>& actor : actors)
            sunk += actor->movement.origin.z < 0.9f ? 1 : 0;
        actors.clear();

        // Bullet's ghost objects learn of their overlaps through this callback, and the controller
        // sweeps and recovers from penetration against those overlaps. It must be installed before
        // the ghosts are added, or the characters would pass through the boxes and floor.
        btGhostPairCallback ghostPairs;
        world.Broadphase().getOverlappingPairCache()->setInternalGhostPairCallback(&ghostPairs);
        std::vector<BulletCharacter> characters(static_cast<size_t>(count));
        const int32_t side = int32_t(std::ceil(std::sqrt(float(count))));
        for (int32_t i = 0; i < count; ++i) {
            BulletCharacter& c = characters[size_t(i)];
            // Radius 0.5 and a cylinder of length 1, so the capsule is 2 units tall along z.
            c.shape = std::make_unique<btCapsuleShapeZ>(0.5f, 1.0f);
            c.ghost = std::make_unique<btPairCachingGhostObject>();
            btTransform place;
            place.setIdentity();
            place.setOrigin(btVector3(Spread(i % side, side), Spread(i / side, side), 3.0f));
            c.ghost->setWorldTransform(place);
            c.ghost->setCollisionShape(c.shape.get());
            c.ghost->setCollisionFlags(btCollisionObject::CF_CHARACTER_OBJECT);
            // The mask leaves out CharacterFilter, so the characters collide with the world but
            // not with one another.
            world.World().addCollisionObject(c.ghost.get(), btBroadphaseProxy::CharacterFilter,
                                             btBroadphaseProxy::StaticFilter | btBroadphaseProxy::DefaultFilter);
            c.controller = std::make_unique<btKinematicCharacterController>(c.ghost.get(), c.shape.get(), 0.125f,
                                                                           btVector3(0, 0, 1));
            c.controller->setGravity(btVector3(0, 0, -Engine::PhysActor::kGravity));
            const float yaw = float(i * 37 % 360) * 0.017453292f;
            // Bullet takes the walk direction as a displacement per step, not a speed: 15.6 units
            // per second times 1/60 s is 0.26 units a tick.
            c.controller->setWalkDirection(btVector3(std::cos(yaw), std::sin(yaw), 0) * (15.6f * kTick));
        }
        const auto bulletStart = std::chrono::steady_clock::now();
        for (int32_t tick = 0; tick < ticks; ++tick)
            for (BulletCharacter& c : characters)
                c.controller->updateAction(&world.World(), kTick);
        const double bulletNs = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - bulletStart).count();
        // Ghosts leave the world while the callback is still installed, since removing their pairs
        // goes through it. The callback is then unset before ghostPairs goes out of scope.
        for (BulletCharacter& c : characters)
            world.World().removeCollisionObject(c.ghost.get());
        world.Broadphase().getOverlappingPairCache()->setInternalGhostPairCallback(nullptr);

        const double steps = double(count) * double(ticks);
        state.counters["engine_ns_per_step"] = engineNs / steps;
        state.counters["bullet_ns_per_step"] = bulletNs / steps;
        state.counters["engine_sweeps_per_step"] = double(engineSweeps) / steps;
        state.counters["engine_over_bullet"] = engineNs / bulletNs;
        state.counters["engine_sunk_actors"] = sunk;
    }
}
// The counters are assigned rather than summed, so with more than one iteration the last would
// overwrite the others.
BENCHMARK(PhysActorStepAgainstBulletController)
    ->Args({2000, 600})
    ->Args({200, 60})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
