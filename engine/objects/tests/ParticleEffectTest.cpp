// The particle effect's step: emitter lives, spawn rates and offsets,
// pausing, removal, bouncing, the three ticks, auto-deletion, a missing
// definition, and the order of the random draws per spawn.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "engine/objects/ParticleEffect.h"
#include "engine/objects/tests/EngineTestSupport.h"
#include "engine/objects/tests/ParticleTestWorld.h"
#include "geom/Angle.h"

namespace {

using Engine::ParticleEffect;
using Particle = ParticleEffect::Particle;

// Gives each test an empty particle world to add definitions to, and lets it drive an effect by
// hand. Tests either go through Step for a whole simulation step or call a single stage, such as
// UpdateParticle or SpawnParticle, directly.
class ParticleEffectTest : public ActorPackageTest {
protected:
    void SetUp() override
    {
        ActorPackageTest::SetUp();
        world = std::make_unique<ParticleTestWorld>();
    }
    // The world's references and definitions go while the heap is up.
    void TearDown() override
    {
        world.reset();
        ActorPackageTest::TearDown();
    }
    // The name is looked up when the effect simulates, not here, so an effect may be made before
    // its definition exists. The fixed seed makes the draws repeatable; a test that needs other
    // draws seeds again.
    ParticleEffect* MakeEffect(const char* name)
    {
        auto* effect = Make<ParticleEffect>("Engine::ParticleEffect");
        effect->particleEffectName = String(name);
        effect->random.Seed(7);
        return effect;
    }
    // Does the storing and the simulating in one go, without Tick, TickAsync or PostTickAsync, so
    // neither scheduling nor auto-deletion takes part.
    static void Step(ParticleEffect* effect, float dt)
    {
        effect->pendingStep = dt;
        effect->Simulate();
    }

    std::unique_ptr<ParticleTestWorld> world;
};

// A range of 0 to 0 leaves life at 0, which means endless. A drawn life counts down and becomes -1
// once it has run out.
TEST_F(ParticleEffectTest, EmitterLifetimeEndlessOrDrawnAndCountedDown)
{
    struct Row {
        const char* effect;
        ParticleRange emitterLifetime;
        bool expires;
    };
    const Row rows[] = {{"endless", {0.0f, 0.0f}, false}, {"brief", {2.0f, 3.0f}, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.effect);
        ParticleEmitterDef& emitter = world->AddEmitter(row.effect);
        emitter.emitterLifetime = row.emitterLifetime;
        emitter.rate = ParticleRange{10.0f, 10.0f};
        // Far longer than the 4 s simulated, so no particle dies and the count changes through
        // spawning alone.
        emitter.lifetime = ParticleRange{100.0f, 100.0f};
        ParticleEffect* effect = MakeEffect(row.effect);
        float expiredAt = -1.0f;
        int32_t countAtExpiry = 0;
        for (int32_t step = 1; step <= 40; ++step) {
            // The first step creates the emitter states, so before it there is nothing to index.
            const int32_t before = effect->emitters.count ? effect->emitters[0].particles.count : 0;
            Step(effect, 0.1f);
            const ParticleEffect::EmitterState& state = effect->emitters[0];
            // Catches the first step that shows -1; expiredAt then stays set and switches the
            // checks below from growing to constant.
            if (expiredAt < 0.0f && state.life == -1.0f) {
                expiredAt = 0.1f * float(step);
                countAtExpiry = state.particles.count;
                EXPECT_EQ(countAtExpiry, before) << "the expiring step spawns nothing";
            }
            if (expiredAt >= 0.0f)
                EXPECT_EQ(state.particles.count, countAtExpiry) << "nothing spawned after expiry";
            else
                EXPECT_GT(state.particles.count, before);
        }
        if (row.expires) {
            // Expiry is seen at the end of a step, so it can come up to one step after the drawn
            // life: 2 to 3 s drawn gives 2 to 3.1 s observed. The 1e-4 absorbs the rounding of 0.1
            // * step.
            EXPECT_GE(expiredAt, 2.0f - 1e-4f);
            EXPECT_LE(expiredAt, 3.1f + 1e-4f);
        } else {
            EXPECT_EQ(expiredAt, -1.0f);
            EXPECT_EQ(effect->emitters[0].life, 0.0f);
        }
    }
}

TEST_F(ParticleEffectTest, RateTenOverAStepOf035SpawnsThreeOrFourWithOneOffset)
{
    ParticleEmitterDef& emitter = world->AddEmitter("fountain");
    emitter.rate = ParticleRange{10.0f, 10.0f};
    emitter.lifetime = ParticleRange{1.0f, 1.0f};
    // Several seeds, because the count has to stay within its bounds whatever is drawn: 0.35 s at
    // ten a second makes 3.5 spawns.
    for (int64_t seed = 1; seed <= 8; ++seed) {
        ParticleEffect* effect = MakeEffect("fountain");
        effect->random.Seed(seed);
        Step(effect, 0.35f);
        const ParticleEffect::EmitterState& state = effect->emitters[0];
        EXPECT_GE(state.particles.count, 3);
        EXPECT_LE(state.particles.count, 4);
        const float offset = 0.35f;                   // the timer started at 0
        for (const Particle& particle : state.particles) {
            // The life is the drawn 1 plus the offset, 1.35, and the same step then takes 0.35
            // off. The expression is left unsimplified so that it rounds as the simulation does,
            // since the comparison is exact.
            EXPECT_EQ(particle.lifeLeft, (1.0f + offset) - 0.35f) << "every particle with the same offset";
            // The rate is one over the full 1.35 s, offset included, about 0.74 a second.
            EXPECT_EQ(particle.ageRate, 1.0f / (1.0f + offset));
        }
        EXPECT_GT(state.spawnTimer, 0.0f);
    }
}

// A rate too high for its interval to move the spawn timer spawns once per
// step instead of for ever.
TEST_F(ParticleEffectTest, RateBeyondTheTimersPrecisionSpawnsOncePerStep)
{
    struct Row {
        const char* effectName;
        float rate;
    };
    // At 1e10 the interval is 1e-10, while neighbouring floats near 0.35 are about 3e-8 apart, so
    // adding it changes nothing. The other rates shrink the interval further, the last to below
    // the smallest normal float.
    for (const Row& row : {Row{"flood10", 1e10f}, Row{"flood30", 1e30f}, Row{"floodMax", 3.4e38f}}) {
        SCOPED_TRACE(row.effectName);
        world->AddEmitter(row.effectName).rate = ParticleRange{row.rate, row.rate};
        ParticleEffect* effect = MakeEffect(row.effectName);
        for (int32_t step = 1; step <= 2; ++step) {
            Step(effect, 0.35f);
            const ParticleEffect::EmitterState& state = effect->emitters[0];
            EXPECT_EQ(state.particles.count, step);
            // The timer is set back to 0, so no spawn debt is carried into the next step.
            EXPECT_EQ(state.spawnTimer, 0.0f);
        }
    }
}

TEST_F(ParticleEffectTest, PausedStopsSpawningWhileParticlesMoveAndDie)
{
    ParticleEmitterDef& emitter = world->AddEmitter("steam");
    emitter.rate = ParticleRange{10.0f, 10.0f};
    emitter.lifetime = ParticleRange{0.5f, 0.5f};
    ParticleEffect* effect = MakeEffect("steam");
    Step(effect, 0.2f);
    // This reference is kept across the steps below, which works because the number of emitters
    // does not change and the states are not moved.
    const ParticleEffect::EmitterState& state = effect->emitters[0];
    const int32_t spawned = state.particles.count;
    ASSERT_GT(spawned, 0);
    const float z = state.particles[0].position.z;

    effect->paused = true;
    Step(effect, 0.1f);
    EXPECT_EQ(state.particles.count, spawned);
    EXPECT_GT(state.particles[0].position.z, z) << "still moving";
    // After the first step 0.5 s of life is left: 0.5 drawn plus 0.2 offset minus the 0.2 step.
    // The paused step above and these five take off 0.6 in all, so the last particle is gone.
    for (int32_t i = 0; i < 5; ++i)
        Step(effect, 0.1f);
    EXPECT_EQ(state.particles.count, 0) << "still dying";
}

TEST_F(ParticleEffectTest, ParticleWithLifeExactlyZeroIsRemovedInItsStep)
{
    ParticleEmitterDef& emitter = world->AddEmitter("spark");
    emitter.rate = ParticleRange{2.0f, 2.0f};
    // Quarters are exact in binary, so the life really lands on 0 instead of near it: 0.25 + 0.25
    // - 0.25 leaves 0.25, and the second step takes exactly that.
    emitter.lifetime = ParticleRange{0.25f, 0.25f};
    ParticleEffect* effect = MakeEffect("spark");
    Step(effect, 0.25f);                              // one particle: 0.25 drawn + 0.25 offset
    ASSERT_EQ(effect->emitters[0].particles.count, 1);
    EXPECT_EQ(effect->emitters[0].particles[0].lifeLeft, 0.25f);
    Step(effect, 0.25f);                              // it reaches 0, and so does the one spawned now
    EXPECT_EQ(effect->emitters[0].particles.count, 0);
    EXPECT_TRUE(effect->renderInfo.localBox.IsEmpty()) << "dead particles bound nothing";
}

TEST_F(ParticleEffectTest, BounceReflectsScalesAndLiftsOffTheFloor)
{
    struct Row {
        const char* effect;
        ParticleCollision collision;
        // Expected height and vertical speed after the step. Bouncing gives 0.01 and 2 - 5 = -3;
        // falling gives 1 - 2 = -1 and -4 - 5 = -9. The move uses the speed from before gravity is
        // added.
        float z, vz;
    };
    // From z = 1 falling at 4 for 0.5 s, gravity -10: the bounce hits the
    // floor halfway, leaves 0.01 above it at half the speed upwards, then
    // gravity acts; without collision the particle passes through.
    const Row rows[] = {{"bouncing", kParticleCollideBounce, 0.01f, 4.0f * 0.5f + -10.0f * 0.5f},
                        {"falling", kParticleCollideNone, 1.0f - 2.0f, -4.0f + -10.0f * 0.5f}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.effect);
        ParticleEmitterDef& emitter = world->AddEmitter(row.effect);
        // One a second gives a single spawn in the half-second step, and the zero radius starts it
        // exactly at the effect's origin.
        emitter.rate = ParticleRange{1.0f, 1.0f};
        emitter.lifetime = ParticleRange{10.0f, 10.0f};
        emitter.radius = Geom::Vec3(0.0f, 0.0f, 0.0f);
        emitter.direction = Geom::Vec3(0.0f, 0.0f, -1.0f);
        emitter.velocity = ParticleRange{4.0f, 4.0f};
        emitter.gravity = Geom::Vec3(0.0f, 0.0f, -10.0f);
        emitter.restitution = 0.5f;
        emitter.collision = row.collision;
        ParticleEffect* effect = MakeEffect(row.effect);
        effect->origin = Geom::Vec3(0.0f, 0.0f, 1.0f);
        // Counted per row, since the last check in the loop expects one trace with collision and
        // none without.
        world->traceCount = 0;
        Step(effect, 0.5f);
        ASSERT_EQ(effect->emitters[0].particles.count, 1);
        const Particle& particle = effect->emitters[0].particles[0];
        EXPECT_EQ(particle.position.z, row.z);
        EXPECT_EQ(particle.velocity.z, row.vz);
        // The stored speed is the length of the velocity after bounce and gravity, 3 and 9 here,
        // and carries no sign.
        EXPECT_EQ(particle.speed, std::fabs(row.vz));
        EXPECT_EQ(world->traceCount, row.collision == kParticleCollideBounce ? 1 : 0);
    }
    // The world keeps the arguments of its last trace. The falling row makes none, so these are
    // still those of the bouncing row.
    EXPECT_EQ(world->traceLimit, 1.0f);
    EXPECT_EQ(world->traceMask, 5u);
    EXPECT_EQ(world->traceIgnore, nullptr);
}

TEST_F(ParticleEffectTest, UpdateAppliesEnvelopesRotationAndDamping)
{
    ParticleEmitterDef& emitter = world->AddEmitter("glow");
    emitter.colorEnvelope.Add(ParticleColorKey{0.0f, Geom::Vec3(1.0f, 0.0f, 0.0f)});
    emitter.colorEnvelope.Add(ParticleColorKey{1.0f, Geom::Vec3(0.0f, 0.0f, 1.0f)});
    emitter.sizeEnvelope.Add(ParticleScalarKey{0.5f, 3.0f});
    emitter.rotationEnvelope.Add(ParticleScalarKey{0.0f, 2.0f});
    emitter.damping = 0.5f;
    ParticleEffect* effect = MakeEffect("glow");
    // The state is made by hand and UpdateParticle called directly, so neither spawning nor random
    // draws affect the numbers below.
    effect->emitters.Resize(1);
    ParticleEffect::EmitterState& state = effect->emitters[0];
    Particle spawned;
    spawned.velocity = Geom::Vec3(2.0f, 0.0f, 0.0f);
    spawned.lifeLeft = 4.0f;
    spawned.age = 0.25f;
    spawned.ageRate = 0.25f;
    spawned.rotationSpeed = 3.0f;
    state.particles.Add(spawned);

    effect->UpdateParticle(state, emitter, 0, 0.5f);
    const Particle& p = state.particles[0];
    // The envelopes are read at the age before it advances: at 0.25 the colour is a quarter of the
    // way from red to blue, so r is 0.75 and b 0.25.
    EXPECT_EQ(p.r, 0.75f);
    EXPECT_EQ(p.b, 0.25f);
    EXPECT_EQ(p.a, 1.0f) << "alpha without keys";
    EXPECT_EQ(p.size, 3.0f) << "held at the only key";
    // The rotation envelope scales the particle's own speed: 2 * 0.5 s * 3 turns it by 3.
    EXPECT_EQ(p.angle, 2.0f * 0.5f * 3.0f);
    // The position moves by the undamped velocity, 2 * 0.5 = 1; damping then reduces the velocity
    // to 1.5 for the next step.
    EXPECT_EQ(p.position.x, 1.0f);
    EXPECT_EQ(p.velocity.x, 2.0f - 2.0f * (0.5f * 0.5f));
    // The age grows by its rate times the step: 0.25 + 0.25 * 0.5.
    EXPECT_EQ(p.age, 0.375f);
    EXPECT_EQ(p.lifeLeft, 3.5f);

    state.particles[0].lifeLeft = 0.0f;
    // The whole particle is copied first and compared as bytes, so a change to any field of a dead
    // particle is caught.
    const Particle dead = state.particles[0];
    effect->UpdateParticle(state, emitter, 0, 0.5f);
    EXPECT_EQ(std::memcmp(&dead, &state.particles[0], sizeof(Particle)), 0) << "a dead particle stays as it is";
}

TEST_F(ParticleEffectTest, TickStoresTheStepAndSchedulesOnlyWithSimulateAlways)
{
    world->AddEmitter("torch");
    for (const bool simulateAlways : {false, true}) {
        SCOPED_TRACE(simulateAlways);
        // The list belongs to the world and would still hold the effect scheduled in an earlier
        // pass.
        world->scheduled.clear();
        ParticleEffect* effect = MakeEffect("torch");
        effect->simulateAlways = simulateAlways;
        effect->Tick(0.25f);
        EXPECT_EQ(effect->pendingStep, 0.25f);
        // A box holding just the actor's own origin, in contrast to the empty box an unnamed
        // effect keeps.
        EXPECT_TRUE(effect->renderInfo.localBox ==
                    Geom::Box3(Geom::Vec3(0.0f, 0.0f, 0.0f), Geom::Vec3(0.0f, 0.0f, 0.0f)));
        EXPECT_NE(effect->transformHash, 0u) << "the render transform follows the point box";
        EXPECT_EQ((effect->flags & Core::Object::kFlagAsyncTickScheduled) != 0, simulateAlways);
        EXPECT_EQ(world->scheduled.size(), simulateAlways ? 1u : 0u);
        EXPECT_EQ(effect->emitters.count, 0) << "Tick alone simulates nothing";
    }
    ParticleEffect* unnamed = MakeEffect("");
    unnamed->simulateAlways = true;
    unnamed->Tick(0.25f);
    // -1 stands for no pending step. An effect without a name stores none, even with
    // simulateAlways set.
    EXPECT_EQ(unnamed->pendingStep, -1.0f);
    EXPECT_TRUE(unnamed->renderInfo.localBox.IsEmpty());

    // simulateAlways stays off here, so the step is stored without being scheduled, and the direct
    // TickAsync call is what consumes it.
    ParticleEffect* effect = MakeEffect("torch");
    effect->Tick(0.25f);
    effect->TickAsync(0.25f);
    EXPECT_EQ(effect->pendingStep, -1.0f);
    EXPECT_EQ(effect->emitters.count, 1) << "TickAsync simulates the stored step";
}

TEST_F(ParticleEffectTest, AutoDeleteWaitsForCountingEmittersAndParticles)
{
    ParticleEmitterDef& endless = world->AddEmitter("endless");
    endless.rate = ParticleRange{10.0f, 10.0f};
    endless.lifetime = ParticleRange{0.3f, 0.3f};
    ParticleEffect* effect = MakeEffect("endless");
    effect->autoDelete = true;
    Step(effect, 0.1f);
    effect->PostTickAsync(0.1f);
    EXPECT_EQ(effect->flags & Core::Object::kFlagDeleteRequested, 0u) << "particles left";
    // Pausing stops new spawns, so the particles can run out. They have at most 0.3 s left and the
    // four steps take 0.4 s.
    effect->paused = true;
    for (int32_t i = 0; i < 4; ++i)
        Step(effect, 0.1f);
    ASSERT_EQ(effect->emitters[0].particles.count, 0);
    effect->PostTickAsync(0.1f);
    // Its life is 0, which is not a countdown, so only its particles were holding the deletion
    // back.
    EXPECT_NE(effect->flags & Core::Object::kFlagDeleteRequested, 0u) << "an endless emitter keeps nothing alive";

    world->AddEmitter("counting").emitterLifetime = ParticleRange{5.0f, 5.0f};
    ParticleEffect* counting = MakeEffect("counting");
    counting->autoDelete = true;
    // Paused from the start, so it never has a particle and the emitter's remaining life is the
    // sole reason not to delete.
    counting->paused = true;
    Step(counting, 0.1f);
    counting->PostTickAsync(0.1f);
    EXPECT_EQ(counting->flags & Core::Object::kFlagDeleteRequested, 0u) << "an emitter still counting down";
}

TEST_F(ParticleEffectTest, MissingDefinitionKeepsThePendingStep)
{
    ParticleEffect* effect = MakeEffect("later");
    Step(effect, 0.5f);
    // Simulate returns without consuming the step, so the time is not lost if the definition turns
    // up later.
    EXPECT_EQ(effect->pendingStep, 0.5f);
    EXPECT_EQ(effect->emitters.count, 0);

    world->AddEmitter("later");
    // Called directly, not through Step, because the step to be used is the 0.5 kept from before.
    effect->Simulate();
    EXPECT_EQ(effect->pendingStep, -1.0f);
    EXPECT_EQ(effect->emitters.count, 1);
    // Cleared once the emitter's life has been drawn, so that later steps do not draw it again.
    EXPECT_EQ(effect->emitters[0].needsInit, 0);
}

TEST_F(ParticleEffectTest, StatesFollowTheDefinitionAndCopyMaterialAndStretch)
{
    ParticleEmitterDef& emitter = world->AddEmitter("trail");
    emitter.material = String("fx/trail");
    emitter.stretch = 0.5f;
    emitter.rate = ParticleRange{0.0f, 0.0f};
    ParticleEffect* effect = MakeEffect("trail");
    effect->emitters.Resize(3);                       // as made for a definition of three emitters
    effect->emitters[0].life = 9.0f;
    // Marks the life as already drawn. The step then counts 9 down to 8.5, whereas a fresh draw
    // from the definition would have replaced it.
    effect->emitters[0].needsInit = 0;
    Step(effect, 0.5f);
    // The step cuts the three states down to the definition's one and keeps the first with its
    // contents.
    ASSERT_EQ(effect->emitters.count, 1);
    EXPECT_TRUE(effect->emitters[0].material == String("fx/trail"));
    EXPECT_EQ(effect->emitters[0].stretch, 0.5f);
    EXPECT_EQ(effect->emitters[0].life, 8.5f) << "a drawn life is not drawn again";
    EXPECT_EQ(effect->emitters[0].spawnTimer, 0.0f) << "a rate of 0 spawns nothing";
}

TEST_F(ParticleEffectTest, ExpiredEmitterReleasesItsStorageWithItsLastParticle)
{
    ParticleEmitterDef& emitter = world->AddEmitter("flash");
    emitter.emitterLifetime = ParticleRange{0.2f, 0.2f};
    emitter.rate = ParticleRange{20.0f, 20.0f};
    emitter.lifetime = ParticleRange{0.3f, 0.3f};
    ParticleEffect* effect = MakeEffect("flash");
    Step(effect, 0.1f);
    // The steps add up to 0.25 s, past the emitter's 0.2 s, while particles from the first step
    // still have life left. That is the state wanted here: expired but not yet empty.
    Step(effect, 0.15f);
    const ParticleEffect::EmitterState& state = effect->emitters[0];
    EXPECT_EQ(state.life, -1.0f);
    EXPECT_GT(state.particles.count, 0);
    for (int32_t i = 0; i < 6; ++i)
        Step(effect, 0.1f);
    EXPECT_EQ(state.particles.count, 0);
    // A null pointer and zero capacity show that the memory itself was given back, not just the
    // count set to 0. The state stays in the list of emitters.
    EXPECT_EQ(state.particles.items, nullptr);
    EXPECT_EQ(state.particles.capacity, 0);
}

// The draws of one spawn, written out in their fixed order from a generator
// seeded as the effect's.
class SpawnModel {
public:
    // Copies the generator, so drawing here does not advance the effect's own and both can make
    // the same draws.
    explicit SpawnModel(const Random& state) : random(state) {}

    float Unit() { return float(double(random.Next()) / 4294967296.0); }
    // Takes one draw even when min equals max, so a fixed value still moves the sequence on. With
    // 0.75 drawn, -1 to 1 gives 0.5.
    float Range(ParticleRange r) { return r.min + Unit() * (r.max - r.min); }
    // Gives an evenly spread point on the unit sphere from a point inside the unit disc
    // (Marsaglia's method). Points outside the disc are drawn again, so the number of draws varies
    // but is always even. For a = 0.6 and b = 0, s is 0.36 and the result (0.96, 0, 0.28), of
    // length 1.
    Geom::Vec3 Sphere()
    {
        for (;;) {
            const float a = Range({-1.0f, 1.0f});
            const float b = Range({-1.0f, 1.0f});
            const float s = a * a + b * b;
            if (s < 1.0f)
                return Geom::Vec3(2.0f * a * std::sqrt(1.0f - s), 2.0f * b * std::sqrt(1.0f - s), 1.0f - 2.0f * s);
        }
    }

    // The statement order is the contract: shape, direction, speed, life, angle, rotation, frame.
    // Swapping two of them would hand each the other's random number and change the effects that a
    // given seed produces.
    Particle Spawn(const ParticleEffect& effect, const ParticleEmitterDef& e, float offset)
    {
        Particle p;
        p.position = effect.origin + effect.LocalToWorldVector(e.origin);
        Geom::Vec3 shape(0.0f, 0.0f, 0.0f);
        if (e.type == kParticleSphere) {
            shape = Sphere();
        } else if (e.type == kParticleBox) {
            // z is drawn first and x last; the reverse order would mirror the draws onto the wrong
            // axes.
            shape.z = Range({-1.0f, 1.0f});
            shape.y = Range({-1.0f, 1.0f});
            shape.x = Range({-1.0f, 1.0f});
        }
        // Other types take no shape draw and start at the emitter's origin.
        if (e.type == kParticleSphere || e.type == kParticleBox)
            p.position = p.position + effect.LocalToWorldVector(shape * e.radius);
        Geom::Vec3 direction = effect.LocalToWorldVector(e.direction);
        // A range of 0 to 0 skips the tries and takes no draws for the direction.
        if (e.directionAngle.min != 0.0f || e.directionAngle.max != 0.0f) {
            // The number of tries is bounded, so a range that nothing satisfies ends after 64 and
            // leaves the plain direction in place.
            for (int32_t tries = 0; tries < 64; ++tries) {
                const Geom::Vec3 candidate = Sphere();
                const float dot = Geom::Dot(candidate, direction);
                // The cosine falls as the angle grows, so the largest angle gives the lower bound:
                // 0 to 60 degrees accepts dot products from 0.5 to 1. The direction was already
                // turned into world space, so the candidate is used as drawn.
                if (dot >= std::cos(e.directionAngle.max * Geom::DegToRad) &&
                    dot <= std::cos(e.directionAngle.min * Geom::DegToRad)) {
                    direction = candidate;
                    break;
                }
            }
        }
        p.velocity = direction * Range(e.velocity);
        p.lifeLeft = Range(e.lifetime) + offset;
        // Uses the life with the offset included, so the age reaches 1 when the life runs out.
        p.ageRate = 1.0f / p.lifeLeft;
        p.angle = Range(e.angle);
        p.rotationSpeed = Range(e.rotation);
        p.texScaleU = 1.0f;
        p.texScaleV = 1.0f;
        // A single frame takes no draw. With four frames and 0.6 drawn, floor(2.4) picks frame 2,
        // which gives an offset of 0.5 and a scale of 0.25.
        if (e.subuv.x > 1.0f) {
            const float frame = std::floor(Unit() * e.subuv.x);
            p.texOffsetU = frame / e.subuv.x;
            p.texScaleU = 1.0f / e.subuv.x;
        }
        return p;
    }

    // Public so the test can compare its end state with the effect's generator.
    Random random;
};

TEST_F(ParticleEffectTest, SpawnDrawsInTheFixedOrder)
{
    struct Row {
        const char* name;
        ParticleEmitterType type;
        ParticleRange directionAngle;
        Geom::Vec3 direction;
        float frames;
    };
    // The third row's type is neither sphere nor box, so it takes no shape draws. For min above
    // max the dot product would have to be at least cos 10, about 0.98, and at most cos 90, which
    // is 0. A zero direction always gives a dot product of 0, below cos 30.
    const Row rows[] = {
        {"sphere in a cone, four frames", kParticleSphere, {0.0f, 60.0f}, {0.0f, 0.0f, 1.0f}, 4.0f},
        {"box, plain direction", kParticleBox, {0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, 1.0f},
        {"no shape, a ring about the side", ParticleEmitterType(2), {80.0f, 100.0f}, {0.0f, 1.0f, 0.0f}, 3.0f},
        // the faults: no draw can meet these, so the plain direction follows the tries
        {"min above max", kParticleSphere, {90.0f, 10.0f}, {0.0f, 0.0f, 1.0f}, 1.0f},
        {"zero direction outside 90 degrees", kParticleSphere, {0.0f, 30.0f}, {0.0f, 0.0f, 0.0f}, 1.0f},
    };
    ParticleEmitterDef e;
    e.radius = Geom::Vec3(0.5f, 2.0f, 3.0f);
    e.origin = Geom::Vec3(1.0f, 2.0f, 0.0f);
    e.velocity = ParticleRange{2.0f, 5.0f};
    e.lifetime = ParticleRange{1.0f, 2.0f};
    e.angle = ParticleRange{-30.0f, 30.0f};
    // No definition of this name is added; SpawnParticle is handed the emitter directly and needs
    // none.
    ParticleEffect* effect = MakeEffect("none");
    effect->origin = Geom::Vec3(10.0f, 20.0f, 30.0f);
    effect->angles = Geom::Vec3(90.0f, 0.0f, 0.0f);
    // Both the model and the effect turn vectors through this transform, so it must reflect the
    // angles set just above. The 90 degree turn makes a missing rotation visible.
    effect->UpdateRenderTransform();
    ParticleEffect::EmitterState state;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        e.type = row.type;
        e.directionAngle = row.directionAngle;
        e.direction = row.direction;
        e.subuv = Geom::Vec2(row.frames, 1.0f);
        for (int32_t spawn = 0; spawn < 20; ++spawn) {
            // The model is made before the effect spawns, so both start from the same generator
            // state. The effect's generator then runs on, which gives each of the 20 spawns
            // different draws.
            SpawnModel model(effect->random);
            const Particle expected = model.Spawn(*effect, e, 0.125f);
            effect->SpawnParticle(state, e, 0.125f);
            EXPECT_EQ(std::memcmp(&state.particles.Last(), &expected, sizeof(Particle)), 0) << spawn;
            // Equal end states show that both took the same number of draws, including rejected
            // ones that leave no mark on the particle.
            EXPECT_TRUE(effect->random.s0 == model.random.s0 && effect->random.s1 == model.random.s1) << spawn;
        }
    }
    const Random before = effect->random;
    effect->paused = true;
    const int32_t count = state.particles.count;
    effect->SpawnParticle(state, e, 0.0f);
    EXPECT_EQ(state.particles.count, count) << "paused";
    // A paused effect must not draw either, or pausing would change the particles that follow.
    EXPECT_EQ(effect->random.s0, before.s0);
}

TEST_F(ParticleEffectTest, UnmeetableDirectionRangeSpawnsAlongThePlainDirection)
{
    ParticleEmitterDef e;
    e.velocity = ParticleRange{3.0f, 3.0f};
    // Asks for a dot product of at least cos 10 and at most cos 90, which no direction can meet.
    e.directionAngle = ParticleRange{90.0f, 10.0f};
    ParticleEffect* effect = MakeEffect("none");
    ParticleEffect::EmitterState state;
    effect->SpawnParticle(state, e, 0.0f);
    // The effect is not turned and the emitter keeps its default upward direction, so the fixed
    // speed of 3 lies wholly along z.
    EXPECT_TRUE(state.particles[0].velocity == Geom::Vec3(0.0f, 0.0f, 3.0f));
}

}  // namespace
