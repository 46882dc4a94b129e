// The particle step on 1, 2 and all workers: effects seeded alike end with
// the same particle bytes, and the render box is the union of the living
// particles' bounds that a serial loop computes.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "core/threads/JobSystem.h"
#include "engine/objects/ParticleEffect.h"
#include "engine/objects/tests/EngineTestSupport.h"
#include "engine/objects/tests/ParticleTestWorld.h"

namespace {

using Engine::ParticleEffect;
using Particle = ParticleEffect::Particle;

// Builds one effect definition, "storm", with two unlike emitters. Run simulates a fresh effect
// from it on a given number of workers, and the test compares the bytes of those runs.
class ParticleDeterminismTest : public ActorPackageTest {
protected:
    void SetUp() override
    {
        ActorPackageTest::SetUp();
        world = std::make_unique<ParticleTestWorld>();
        world->floorZ = -1.0f;
        // Sparks: many, stretched, bouncing, with every envelope.
        ParticleEmitterDef& sparks = world->AddEmitter("storm");
        // At 30 steps a second this is about 67 to 133 new particles per step, and with lives of
        // 0.5 s and more they pile up to enough batches for several workers.
        sparks.rate = ParticleRange{2000.0f, 4000.0f};
        sparks.lifetime = ParticleRange{0.5f, 1.5f};
        sparks.velocity = ParticleRange{1.0f, 6.0f};
        sparks.directionAngle = ParticleRange{0.0f, 70.0f};
        sparks.gravity = Geom::Vec3(0.0f, 0.0f, -9.8f);
        sparks.damping = 0.2f;
        sparks.stretch = 0.05f;
        sparks.restitution = 0.6f;
        sparks.collision = kParticleCollideBounce;
        sparks.colorEnvelope.Add(ParticleColorKey{0.0f, Geom::Vec3(1.0f, 0.9f, 0.2f)});
        sparks.colorEnvelope.Add(ParticleColorKey{1.0f, Geom::Vec3(0.3f, 0.0f, 0.0f)});
        sparks.alphaEnvelope.Add(ParticleScalarKey{0.0f, 1.0f});
        sparks.alphaEnvelope.Add(ParticleScalarKey{1.0f, 0.0f});
        // The keys begin at 0.2 and end at 0.8, so young and old particles also exercise the ages
        // outside the keys.
        sparks.sizeEnvelope.Add(ParticleScalarKey{0.2f, 0.05f});
        sparks.sizeEnvelope.Add(ParticleScalarKey{0.8f, 0.3f});
        sparks.subuv = Geom::Vec2(4.0f, 1.0f);
        // Smoke: a box of slow particles from an emitter that expires.
        ParticleEmitterDef& smoke = world->AddEmitter("storm");
        smoke.type = kParticleBox;
        smoke.radius = Geom::Vec3(2.0f, 1.0f, 0.5f);
        // A run lasts 100 / 30, about 3.3 s, so this emitter runs out within it whatever life is
        // drawn.
        smoke.emitterLifetime = ParticleRange{1.5f, 2.5f};
        smoke.rate = ParticleRange{300.0f, 600.0f};
        smoke.lifetime = ParticleRange{1.0f, 3.0f};
        smoke.rotationEnvelope.Add(ParticleScalarKey{0.5f, -1.0f});
    }
    void TearDown() override
    {
        world.reset();
        ActorPackageTest::TearDown();
    }

    // The particle bytes of each emitter after 100 steps on that many workers.
    std::vector<std::vector<Particle>> Run(int32_t workers)
    {
        // A count of 0 asks for all workers.
        JobSystem::Global()->Start(workers);
        auto* effect = Make<ParticleEffect>("Engine::ParticleEffect");
        effect->particleEffectName = String("storm");
        // The same seed and placement in each run leave the worker count as the one thing that
        // differs.
        effect->random.Seed(20261216);
        effect->origin = Geom::Vec3(5.0f, -3.0f, 2.0f);
        effect->angles = Geom::Vec3(30.0f, 10.0f, 0.0f);
        // Origin and angles were set by hand, so the transform has to be brought up to date before
        // anything converts between world and local space.
        effect->UpdateRenderTransform();
        int32_t mostLive = 0;
        for (int32_t step = 0; step < 100; ++step) {
            // Simulate uses up the pending step, so it is set anew for each call.
            effect->pendingStep = 1.0f / 30.0f;
            effect->Simulate();
            int32_t live = 0;
            for (const ParticleEffect::EmitterState& state : effect->emitters)
                live += state.particles.count;
            mostLive = std::max(mostLive, live);
            // True at steps 24, 49, 74 and 99, the last of them being the final state.
            if (step % 25 == 24) {
                // Exact equality is fair here: a box is built from minima and maxima, which do not
                // depend on the order in which points are added.
                EXPECT_TRUE(effect->renderInfo.localBox == SerialBounds(*effect)) << "step " << step;
            }
        }
        // Guards the test itself: with too few particles the work would not be split, and equal
        // results would prove nothing.
        EXPECT_GT(mostLive, 10 * ParticleEffect::kBatchParticles) << "enough batches to share";
        std::vector<std::vector<Particle>> out;
        for (const ParticleEffect::EmitterState& state : effect->emitters)
            out.emplace_back(state.particles.begin(), state.particles.end());
        return out;
    }

    // Every particle's bounds in the actor's space, one after another.
    static Geom::Box3 SerialBounds(const ParticleEffect& effect)
    {
        Geom::Box3 box;
        for (const ParticleEffect::EmitterState& state : effect.emitters) {
            for (const Particle& p : state.particles) {
                const Geom::Vec3 grow(p.size, p.size, p.size);
                // A stretched particle reaches from its position along its velocity: at speed 6
                // and stretch 0.05 the far end lies 0.3 away.
                Geom::Vec3 ends[2] = {p.position, p.position + p.velocity * state.stretch};
                for (int32_t end = 0; end < (state.stretch > 0.0f ? 2 : 1); ++end) {
                    const Geom::Vec3 local = effect.WorldToLocal(ends[end]);
                    // The size is added after the change to local space, along the actor's axes,
                    // so turning the actor does not enlarge the margin.
                    box.AddPoint(local - grow);
                    box.AddPoint(local + grow);
                }
            }
        }
        return box;
    }

    std::unique_ptr<ParticleTestWorld> world;
};

// Compares bytes, which is stricter than comparing floats: 0 and -0 count as different. Sizes are
// checked before the contents, so no index or length runs past the shorter side.
bool SameBytes(const std::vector<std::vector<Particle>>& a, const std::vector<std::vector<Particle>>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].size() != b[i].size() || std::memcmp(a[i].data(), b[i].data(), a[i].size() * sizeof(Particle)) != 0)
            return false;
    return true;
}

TEST_F(ParticleDeterminismTest, EqualSeedsGiveEqualParticlesOnAnyWorkerCount)
{
    const std::vector<std::vector<Particle>> one = Run(1);
    ASSERT_EQ(one.size(), 2u);
    // Without particles the byte comparisons below would succeed on empty lists.
    EXPECT_FALSE(one[0].empty());
    EXPECT_TRUE(SameBytes(one, Run(2)));
    EXPECT_TRUE(SameBytes(one, Run(0)));
    // The counter covers all three runs together.
    EXPECT_GT(world->traceCount, 0) << "the sparks bounced";
}

}  // namespace
