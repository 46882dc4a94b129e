// The particle definitions' records and the registry's look-ups: defaults of
// a new emitter, Find and Exists by literal and run-time names, counted
// references that outlive a redefinition, and the redefinition warning.
#include <gtest/gtest.h>

#include <string>

#include "core/system/Core.h"
#include "core/system/Log.h"
#include "engine/runtime/ParticleDefs.h"

namespace {

// Checks the records and the registry without parsing any text: effects are added by AddEffect and
// filled in through the pointer it returns. The fixture starts Core and hooks KeepLine to the log,
// so lines holds what was logged during the test, and a test can demand either an exact warning or
// silence. Tests that need a registry create it as a local, so nothing is shared between them.
class ParticleDefsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Core::Init(nullptr);
        callback_.BindMethod(this, &ParticleDefsTest::KeepLine);
        Log::Get()->AddCallback(callback_);
    }
    void TearDown() override
    {
        // Undone before the fixture goes, as the callback points at this object.
        Log::Get()->RemoveCallback(callback_);
        Core::Shutdown();
    }

    // A single string with a line end after each entry, so that a failing check can print it
    // whole.
    std::string lines;

private:
    void KeepLine(const String& line) { lines += std::string(line.CStr()) + "\n"; }

    LogCallback callback_;
};

TEST_F(ParticleDefsTest, NewEmitterHasTheFileDefaults)
{
    const ParticleEmitterDef e;
    struct Pair {
        // Used only to name the field when a check fails.
        const char* keyword;
        ParticleRange value;
        float min, max;
    };
    const Pair pairs[] = {{"emitter_lifetime", e.emitterLifetime, 0, 0}, {"lifetime", e.lifetime, 2, 2},
                          {"rate", e.rate, 5, 5},                         {"direction_angle", e.directionAngle, -180, 180},
                          {"velocity", e.velocity, 1, 1},                 {"angle", e.angle, 0, 0},
                          {"rotation", e.rotation, -10, 10}};
    for (const Pair& pair : pairs) {
        EXPECT_EQ(pair.value.min, pair.min) << pair.keyword;
        EXPECT_EQ(pair.value.max, pair.max) << pair.keyword;
    }
    struct Vector {
        const char* keyword;
        Geom::Vec3 value, expected;
    };
    const Vector vectors[] = {{"radius", e.radius, {0.5f, 0.5f, 0.5f}},
                              {"origin", e.origin, {0, 0, 0}},
                              {"direction", e.direction, {0, 0, 1}},
                              {"gravity", e.gravity, {0, 0, 0}}};
    for (const Vector& vector : vectors)
        EXPECT_TRUE(vector.value == vector.expected) << vector.keyword;
    EXPECT_TRUE(e.material.IsEmpty() && e.spawnEffect.IsEmpty());
    EXPECT_TRUE(e.subuv == Geom::Vec2(1, 1));
    EXPECT_EQ(e.animation, 0.0f);
    EXPECT_EQ(e.type, kParticleSphere);
    EXPECT_EQ(e.restitution + e.stretch + e.damping, 0.0f);
    EXPECT_EQ(e.mode, kParticleModeParticle);
    EXPECT_EQ(e.blend, kParticleBlendAdd);
    EXPECT_EQ(e.collision, kParticleCollideNone);
    // One check for five envelopes: counts are not negative, so a sum of zero means that each is
    // empty.
    EXPECT_EQ(e.colorEnvelope.count + e.alphaEnvelope.count + e.sizeEnvelope.count + e.rotationEnvelope.count +
                  e.burstEnvelope.count,
              0);

    const ParticleEffectDef effect;
    EXPECT_EQ(effect.emitters.count, 0);
    EXPECT_EQ(effect.warmupTime, 0.0f);
    EXPECT_FALSE(effect.simulate);
}

TEST_F(ParticleDefsTest, FindsByLiteralAndRunTimeNames)
{
    ParticleDefs defs;
    // An empty registry answers with a null reference, and a failed look-up logs nothing, as the
    // last check of this test confirms.
    EXPECT_FALSE(defs.Find("sparks"));
    EXPECT_FALSE(defs.Exists("sparks"));

    ParticleEffectDef* sparks = defs.AddEffect(String("sparks"));
    ASSERT_NE(sparks, nullptr);
    // Changes the registered record in place: Find returns this same object further down.
    sparks->emitters.Resize(2);
    defs.AddEffect(String("smoke"));

    EXPECT_EQ(defs.Find("sparks").Get(), sparks);
    EXPECT_TRUE(defs.Exists("smoke"));
    // A prefix of a registered name must not match.
    EXPECT_FALSE(defs.Exists("spark"));
    EXPECT_FALSE(defs.Exists("Sparks")) << "names compare case-sensitively";

    const String runTime("sparks");
    // A named variable, so that its hash can be read after the look-up by run-time text and
    // compared with the one made from the literal.
    HashedName name(runTime.CStr(), runTime.Length());
    EXPECT_EQ(defs.Find(name).Get(), sparks);
    EXPECT_EQ(name.hash, HashedName("sparks").hash) << "the look-up keeps the hash it computed";
    EXPECT_EQ(defs.Count(), 2);
    EXPECT_TRUE(lines.empty()) << lines;
}

TEST_F(ParticleDefsTest, RedefinitionReplacesWhileHeldReferencesLive)
{
    ParticleDefs defs;
    ParticleEffectDef* first = defs.AddEffect(String("fire"));
    first->warmupTime = 2.0f;
    // Must be taken before the name is added again: the plain pointer first does not keep the
    // definition alive once the registry drops it.
    Ref<ParticleEffectDef> held = defs.Find("fire");
    EXPECT_EQ(RefCountedRecord<ParticleEffectDef>::StrongCount(first), 2) << "the registry's and the holder's";

    // Adding a name already present logs the warning and returns a new record, while the old one
    // is left to its holders.
    ParticleEffectDef* second = defs.AddEffect(String("fire"));
    EXPECT_EQ(lines, "warning: redefinition of particle effect `fire'\n");
    EXPECT_EQ(defs.Find("fire").Get(), second);
    EXPECT_EQ(defs.Count(), 1);
    EXPECT_EQ(held->warmupTime, 2.0f) << "a held definition outlives its replacement";
    // Down from two: the registry has given up its reference and only held remains.
    EXPECT_EQ(RefCountedRecord<ParticleEffectDef>::StrongCount(held.Get()), 1);
}

}  // namespace
