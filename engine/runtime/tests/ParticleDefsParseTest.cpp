// The particle definition files: every message of the grammar with its line
// and file, the values each keyword stores, envelopes, what an error keeps,
// redefinitions across files and folder loading.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/io/MemoryStream.h"
#include "core/system/Core.h"
#include "core/system/Log.h"
#include "core/tests/TestFolder.h"
#include "engine/runtime/ParticleDefs.h"

namespace {

// Feeds definition texts to a ParticleDefs through memory streams, then compares the records it
// holds and the lines it logged. SetUp hooks KeepLine to the log, so lines gathers what is logged
// while a test runs, and tests with several phases clear it in between. Load parses a text under a
// path into the shared registry; Emitter builds on Load by wrapping a body in an effect of its own
// and handing back the parsed emitter. Since a registry reads a path once, each further text needs
// a new path or a new registry.
class ParticleDefsParseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Core is started before the log is asked for, and TearDown undoes the steps in the
        // opposite order.
        Core::Init(nullptr);
        callback_.BindMethod(this, &ParticleDefsParseTest::KeepLine);
        Log::Get()->AddCallback(callback_);
    }
    void TearDown() override
    {
        // The callback is bound to this fixture object, which gtest destroys after the test, so it
        // has to leave the log before then.
        Log::Get()->RemoveCallback(callback_);
        Core::Shutdown();
    }
    bool Load(const char* path, const char* text)
    {
        // The text comes from memory, so the path need not exist on disk: it appears in messages
        // and marks what has been read.
        MemoryStream stream = MemoryStream::FromCString(text);
        return defs.LoadFile(String(path), &stream);
    }
    // The only emitter of an effect of the text, which must parse (each text
    // from a path and under a name of its own, as a path is parsed once).
    const ParticleEmitterDef& Emitter(const char* body)
    {
        // The first call in a test gives e1 and Particles/e1.pdef, the second e2. gtest makes a
        // new fixture for each test, so the counter and the registry start afresh together.
        const std::string name = "e" + std::to_string(++emitterFiles_);
        const std::string text = "effect " + name + " { emitter { " + body + " } }";
        // EXPECT and not ASSERT, because the fatal macros return without a value and cannot be
        // used in a function that returns one.
        EXPECT_TRUE(Load(("Particles/" + name + ".pdef").c_str(), text.c_str())) << body;
        // Kept in a member, not a local, so that the effect owning the returned emitter is still
        // held after this call, until the next call assigns another.
        effect = defs.Find(HashedName(name.c_str(), int32_t(name.size())));
        // Static because a reference to it is returned. A text that failed to parse then shows up
        // as failed expectations, not as a read through a null effect.
        static const ParticleEmitterDef none;
        return effect && effect->emitters.count == 1 ? effect->emitters[0] : none;
    }

    ParticleDefs defs;
    Ref<ParticleEffectDef> effect;
    // One entry for each logged line, in order and without a line end.
    std::vector<std::string> lines;

private:
    void KeepLine(const String& line) { lines.emplace_back(line.CStr()); }

    LogCallback callback_;
    int32_t emitterFiles_ = 0;
};

TEST_F(ParticleDefsParseTest, EveryMessageNamesItsLineAndFile)
{
    struct Row {
        const char* text;
        const char* message;
    };
    // The rows also fix some rules of the grammar: words are case-sensitive (Effect, Rate and
    // Bounce are refused), a range needs both numbers (lifetime 3 alone fails at the closing
    // brace), a lone minus is no number, and a text that ends too early reports an empty keyword.
    const Row rows[] = {
        {"42", "Expected identifier at line 1 in file Particles/t.pdef"},
        {"Effect x {", "Unexpected keyword `Effect' at line 1 in file Particles/t.pdef"},
        {"sound x { }", "Unexpected keyword `sound' at line 1 in file Particles/t.pdef"},
        {"effect\n{", "Expected particle effect name at line 2 in file Particles/t.pdef"},
        {"effect x\n[", "Expected `{' at line 2 in file Particles/t.pdef"},
        {"effect x { glow }", "Unexpected keyword `glow' at line 1 in file Particles/t.pdef"},
        {"effect x { warmup\n fast }", "Expected number at line 2 in file Particles/t.pdef"},
        {"effect x { emitter\n lifetime 2 }", "Expected `{' at line 2 in file Particles/t.pdef"},
        {"effect x { emitter {\n lifetime 3 } }", "Expected number at line 2 in file Particles/t.pdef"},
        {"effect x { emitter { rate - } }", "Expected number at line 1 in file Particles/t.pdef"},
        {"effect x { emitter { 5 } }", "Expected identifier at line 1 in file Particles/t.pdef"},
        {"effect x { emitter { colour 1 } }", "Unknown emitter keyword `colour' at line 1 in file Particles/t.pdef"},
        {"effect x { emitter { Rate 1 1 } }", "Unknown emitter keyword `Rate' at line 1 in file Particles/t.pdef"},
        {"effect x { emitter { material } }", "Expected identifier at line 1 in file Particles/t.pdef"},
        {"effect x { emitter { spawn 3 } }", "Expected identifier at line 1 in file Particles/t.pdef"},
        {"effect x { emitter { type cube } }", "Unknown emitter type `cube' at line 1 in file Particles/t.pdef"},
        {"effect x { emitter { type \"box\" } }", "Expected identifier at line 1 in file Particles/t.pdef"},
        {"effect x { emitter { mode beam } }", "Unknown emitter mode `beam' at line 1 in file Particles/t.pdef"},
        {"effect x { emitter {\n\n blend premult_alpha } }",
         "Unknown emitter blend mode `premult_alpha' at line 3 in file Particles/t.pdef"},
        {"effect x { emitter { collision stick } }",
         "Unknown emitter collision type `stick' at line 1 in file Particles/t.pdef"},
        {"effect x { emitter { collide Bounce } }",
         "Unknown emitter collision type `Bounce' at line 1 in file Particles/t.pdef"},
        {"effect x { emitter { envelope colour { } } }",
         "Unknown envelope type `colour' at line 1 in file Particles/t.pdef"},
        {"effect x { emitter { envelope 1 } }", "Expected identifier at line 1 in file Particles/t.pdef"},
        {"effect x { emitter { envelope size time } }", "Expected `{' at line 1 in file Particles/t.pdef"},
        {"effect x { emitter { envelope size { value 1 } } }", "Expected `time' at line 1 in file Particles/t.pdef"},
        {"effect x { emitter { envelope size { 0 } } }", "Expected identifier at line 1 in file Particles/t.pdef"},
        {"effect x { emitter { envelope size { time 0 size 1 } } }",
         "Expected `value' at line 1 in file Particles/t.pdef"},
        {"effect x { emitter { envelope color { time 0 value 1 1 } } }",
         "Expected number at line 1 in file Particles/t.pdef"},
        {"effect x { emitter {\n velocity 1 2", "Expected identifier at line 2 in file Particles/t.pdef"},
        {"effect x {\n warmup 1", "Unexpected keyword `' at line 2 in file Particles/t.pdef"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        // The rows share one path and a registry reads a path once, so each row needs its own.
        ParticleDefs fresh;
        lines.clear();
        MemoryStream stream = MemoryStream::FromCString(row.text);
        EXPECT_FALSE(fresh.LoadFile(String("Particles/t.pdef"), &stream));
        // Comparing the whole list also fails if a second message follows the first.
        EXPECT_EQ(lines, std::vector<std::string>{row.message});
    }
}

TEST_F(ParticleDefsParseTest, AnEffectOfWarmupAndSimulateAloneIsValid)
{
    // The quotes around 'glow' are not part of the name, as the look-up below shows. simulate is a
    // flag without a value, and an effect may have an empty body.
    ASSERT_TRUE(Load("Particles/t.pdef", "effect 'glow' { warmup 2 simulate } effect plain { }"));
    Ref<ParticleEffectDef> glow = defs.Find("glow");
    ASSERT_TRUE(glow);
    EXPECT_EQ(glow->warmupTime, 2.0f);
    EXPECT_TRUE(glow->simulate);
    EXPECT_EQ(glow->emitters.count, 0);
    Ref<ParticleEffectDef> plain = defs.Find("plain");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->warmupTime, 0.0f);
    EXPECT_FALSE(plain->simulate);
    EXPECT_TRUE(lines.empty());
}

TEST_F(ParticleDefsParseTest, StoresEveryKeywordsValue)
{
    // Each value differs from the field's default, so a keyword that was accepted but not stored
    // would fail its check. Numbers may carry a plus sign, as in origin -1 0 +1.
    const ParticleEmitterDef& e = Emitter(R"(
        material "fx/spark" spawn_effect smoke emitter_lifetime 1 2 subuv 4 2 animation 8
        lifetime 0.5 1.5 rate 10 20 type box radius 1 2 3 origin -1 0 +1 direction 0 1 0
        direction_angle -45 45 velocity -1 +2 gravity 0 0 -9.5 bounce 0.25 stretch 0.125 damp 0.75
        mode spark blend permult_alpha collide spawn angle 10 20 rotation -5 5)");
    EXPECT_STREQ(e.material.CStr(), "fx/spark");
    // No effect called smoke is defined here: the name is stored as written, and its absence logs
    // nothing.
    EXPECT_STREQ(e.spawnEffect.CStr(), "smoke");
    // Exact comparison of floats works because the fractions chosen, such as 0.125 and -9.5, have
    // exact binary values. Keep to such numbers when adding fields.
    EXPECT_EQ(e.emitterLifetime.min, 1.0f);
    EXPECT_EQ(e.emitterLifetime.max, 2.0f);
    EXPECT_TRUE(e.subuv == Geom::Vec2(4, 2));
    EXPECT_EQ(e.animation, 8.0f);
    EXPECT_EQ(e.lifetime.min, 0.5f);
    EXPECT_EQ(e.lifetime.max, 1.5f);
    EXPECT_EQ(e.rate.min, 10.0f);
    EXPECT_EQ(e.rate.max, 20.0f);
    EXPECT_EQ(e.type, kParticleBox);
    EXPECT_TRUE(e.radius == Geom::Vec3(1, 2, 3));
    EXPECT_TRUE(e.origin == Geom::Vec3(-1, 0, 1));
    EXPECT_TRUE(e.direction == Geom::Vec3(0, 1, 0));
    EXPECT_EQ(e.directionAngle.min, -45.0f);
    EXPECT_EQ(e.directionAngle.max, 45.0f);
    EXPECT_EQ(e.velocity.min, -1.0f);
    EXPECT_EQ(e.velocity.max, 2.0f);
    EXPECT_TRUE(e.gravity == Geom::Vec3(0, 0, -9.5f));
    EXPECT_EQ(e.restitution, 0.25f);
    EXPECT_EQ(e.stretch, 0.125f);
    EXPECT_EQ(e.damping, 0.75f);
    EXPECT_EQ(e.mode, kParticleModeSpark);
    EXPECT_EQ(e.blend, kParticleBlendPremultAlpha);
    EXPECT_EQ(e.collision, kParticleCollideSpawn);
    EXPECT_EQ(e.angle.min, 10.0f);
    EXPECT_EQ(e.angle.max, 20.0f);
    EXPECT_EQ(e.rotation.min, -5.0f);
    EXPECT_EQ(e.rotation.max, 5.0f);
    EXPECT_TRUE(lines.empty());
}

// Covers the spellings that StoresEveryKeywordsValue leaves out: spawn for spawn_effect,
// restitution for bounce, damping for damp and collision for collide. Where the word names the
// default, as in type sphere or collide none, the check that counts is the one inside Emitter,
// that the text parses.
TEST_F(ParticleDefsParseTest, EachSpellingOfAFieldAndEachEnumeratedWord)
{
    EXPECT_STREQ(Emitter("spawn puff").spawnEffect.CStr(), "puff");
    EXPECT_EQ(Emitter("restitution 0.5").restitution, 0.5f);
    EXPECT_EQ(Emitter("damping 0.5").damping, 0.5f);
    EXPECT_EQ(Emitter("collision bounce").collision, kParticleCollideBounce);
    EXPECT_EQ(Emitter("collide none").collision, kParticleCollideNone);
    EXPECT_EQ(Emitter("type sphere").type, kParticleSphere);
    EXPECT_EQ(Emitter("mode particle").mode, kParticleModeParticle);
    const ParticleBlend blends[] = {kParticleBlendAdd, kParticleBlendMod, kParticleBlendAlpha,
                                    kParticleBlendPremultAlpha};
    // Entry i pairs with blends[i], so both arrays and the loop bound change together. The
    // accepted word is permult_alpha; premult_alpha is among the refused texts of the message
    // table.
    const char* blendWords[] = {"blend add", "blend mod", "blend alpha", "blend permult_alpha"};
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(Emitter(blendWords[i]).blend, blends[i]) << blendWords[i];
    // A word value may be a keyword of the lexer or a literal.
    EXPECT_STREQ(Emitter("material int").material.CStr(), "int");
    // A literal lets the value contain a space. Enumerated words are stricter: type "box" in
    // quotes is refused.
    EXPECT_STREQ(Emitter("material 'a b'").material.CStr(), "a b");
    EXPECT_TRUE(lines.empty());
}

TEST_F(ParticleDefsParseTest, EnvelopesAreSortedByTimeAndASecondOneReplacesTheFirst)
{
    // The keys are written out of time order on purpose, and the envelope with no keys is valid.
    const ParticleEmitterDef& e = Emitter(R"(
        envelope alpha { time 1 value 0 time 0 value 1 time 0.5 value 2 }
        envelope size { time 0 value 9 }
        envelope size { time 0.25 value 3 time 0 value 4 }
        envelope color { time 1 value 0 0 1 time 0 value 1 -0.5 +0.25 }
        envelope rotation { } envelope burst { time 0.5 value 7 })");
    // The counts are asserted because the lines after them index the array. Written at times 1, 0,
    // 0.5 with values 0, 1, 2, the keys must come out at 0, 0.5, 1 with values 1, 2, 0, each value
    // moving with its time.
    ASSERT_EQ(e.alphaEnvelope.count, 3);
    const float times[] = {0.0f, 0.5f, 1.0f}, values[] = {1.0f, 2.0f, 0.0f};
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(e.alphaEnvelope[i].time, times[i]);
        EXPECT_EQ(e.alphaEnvelope[i].value, values[i]);
    }
    // Two keys and not three: the key with value 9 from the first size envelope is gone, not
    // merged.
    ASSERT_EQ(e.sizeEnvelope.count, 2);
    EXPECT_EQ(e.sizeEnvelope[0].value, 4.0f);
    EXPECT_EQ(e.sizeEnvelope[1].value, 3.0f);
    ASSERT_EQ(e.colorEnvelope.count, 2);
    EXPECT_EQ(e.colorEnvelope[0].time, 0.0f);
    EXPECT_TRUE(e.colorEnvelope[0].value == Geom::Vec3(1.0f, -0.5f, 0.25f));
    EXPECT_TRUE(e.colorEnvelope[1].value == Geom::Vec3(0, 0, 1));
    EXPECT_EQ(e.rotationEnvelope.count, 0);
    ASSERT_EQ(e.burstEnvelope.count, 1);
    EXPECT_EQ(e.burstEnvelope[0].value, 7.0f);
}

// The simulation reads envelopes in time order: the keys an envelope that
// ends in an error keeps are sorted too.
TEST_F(ParticleDefsParseTest, AnEnvelopeCutByAnErrorKeepsItsKeysSorted)
{
    // The stray semicolon comes after two complete keys, written latest first, so the order
    // checked below can only come from sorting.
    EXPECT_FALSE(Load("Particles/t.pdef", "effect e { emitter { envelope alpha { time 1 value 0 time 0 value 1 ; } } }"));
    Ref<ParticleEffectDef> effect = defs.Find("e");
    ASSERT_TRUE(effect);
    ASSERT_EQ(effect->emitters.count, 1);
    const Array<ParticleScalarKey>& keys = effect->emitters[0].alphaEnvelope;
    ASSERT_EQ(keys.count, 2);
    EXPECT_EQ(keys[0].time, 0.0f);
    EXPECT_EQ(keys[0].value, 1.0f);
    EXPECT_EQ(keys[1].time, 1.0f);
}

TEST_F(ParticleDefsParseTest, AnErrorEndsTheFileKeepingWhatWasRead)
{
    EXPECT_FALSE(Load("Particles/t.pdef", R"(
        effect first { warmup 1 }
        effect second { emitter { rate 7 7 } emitter { lifetime 3 3 velocity 2 2 bogus 1 stretch 4 } }
        effect third { })"));
    EXPECT_TRUE(defs.Find("first"));
    Ref<ParticleEffectDef> second = defs.Find("second");
    ASSERT_TRUE(second);
    // The emitter with the error counts too: it keeps the fields read before the unknown keyword.
    ASSERT_EQ(second->emitters.count, 2);
    EXPECT_EQ(second->emitters[0].rate.min, 7.0f);
    const ParticleEmitterDef& broken = second->emitters[1];
    EXPECT_EQ(broken.lifetime.max, 3.0f);
    EXPECT_EQ(broken.velocity.min, 2.0f);
    EXPECT_EQ(broken.stretch, 0.0f) << "nothing after the error is read";
    EXPECT_FALSE(defs.Find("third"));
    EXPECT_EQ(lines, std::vector<std::string>{"Unknown emitter keyword `bogus' at line 3 in file Particles/t.pdef"});
    // Other files still parse.
    EXPECT_TRUE(Load("Particles/u.pdef", "effect third { }"));
    // An error ends only its own file; the registry goes on taking others.
    EXPECT_TRUE(defs.Find("third"));
}

TEST_F(ParticleDefsParseTest, TheLaterFileWinsWithOneWarningAndAPathIsReadOnce)
{
    EXPECT_TRUE(Load("Particles/one.pdef", "effect fire { warmup 1 }"));
    // Taken before the second file is loaded, so that the replaced definition still has a holder
    // to read it through.
    Ref<ParticleEffectDef> first = defs.Find("fire");
    EXPECT_TRUE(Load("Particles/two.pdef", "effect fire { warmup 2 }"));
    // This text would fail to parse, so success without a new log line shows that it was not
    // looked at.
    EXPECT_TRUE(Load("Particles/two.pdef", "not read again"));
    EXPECT_EQ(lines, std::vector<std::string>{"warning: redefinition of particle effect `fire'"});
    EXPECT_EQ(defs.Find("fire")->warmupTime, 2.0f);
    EXPECT_EQ(first->warmupTime, 1.0f) << "a holder keeps the replaced one";
    EXPECT_EQ(defs.Count(), 1);
}

TEST_F(ParticleDefsParseTest, LoadAllTwiceParsesNothingAgainAndLogsTheSameCount)
{
    TestFolder folder;
    // Three effects in all: two from this file and one from the subfolder, which is searched as
    // well. The .txt file is passed over.
    folder.Write("Particles/a.pdef", "effect one { } effect two { }");
    folder.Write("Particles/sub/b.pdef", "effect three { emitter { rate 1 1 } }");
    folder.Write("Particles/c.txt", "effect ignored { }");
    // A link to a target that does not exist: the folder lists a .pdef file that cannot be opened.
    // LoadAll then returns false but still loads the rest.
    std::filesystem::create_symlink(folder / "Particles/missing", folder / "Particles/d.pdef");
    EXPECT_FALSE(defs.LoadAll(folder.Path("Particles")));
    EXPECT_EQ(defs.Count(), 3);
    EXPECT_TRUE(defs.Exists("three"));
    EXPECT_FALSE(defs.Exists("ignored"));
    ASSERT_FALSE(lines.empty());
    // Only the last line is compared, since the failed file may log lines of its own before the
    // count.
    EXPECT_EQ(lines.back(), "3 particle effects found");
    lines.clear();
    EXPECT_TRUE(defs.LoadAll(folder.Path("Particles"))) << "the file that failed to open is not tried again";
    // Parsing the files again would have added a redefinition warning for each effect.
    EXPECT_EQ(lines, std::vector<std::string>{"3 particle effects found"});
}

TEST_F(ParticleDefsParseTest, FindHandsOutACountedReferenceTheCallerReleases)
{
    ASSERT_TRUE(Load("Particles/t.pdef", "effect smoke { }"));
    EXPECT_FALSE(defs.Find("fog"));
    // A plain pointer adds nothing to the count, so it can observe the count after held is gone.
    // It stays valid because the registry keeps its own reference.
    ParticleEffectDef* smoke = nullptr;
    {
        Ref<ParticleEffectDef> held = defs.Find("smoke");
        ASSERT_TRUE(held);
        smoke = held.Get();
        // One reference is the registry's and one is held's; the end of this block drops the
        // second.
        EXPECT_EQ(RefCountedRecord<ParticleEffectDef>::StrongCount(smoke), 2);
    }
    EXPECT_EQ(RefCountedRecord<ParticleEffectDef>::StrongCount(smoke), 1) << "the release lowers it again";
}

}  // namespace
