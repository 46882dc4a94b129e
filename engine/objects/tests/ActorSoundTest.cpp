// The actor's sounds through the audio facade (no device: blocks are mixed
// by the test and the sources' applied state is read back): definitions
// found or reported, samples loaded looping or not, 2-D and 3-D placement
// with the zone's damping, the ambient sound started by the tick and
// restarted after UpdateAmbientSound; only playing 3-D sounds are placed.
#include <gtest/gtest.h>

#include "audio/mixer/AudioSample.h"
#include "core/system/Log.h"
#include "core/tests/LogLineRecorder.h"
#include "engine/objects/Actor.h"
#include "engine/objects/tests/SoundActorWorld.h"

namespace {

// 16777216 is 2^24, so a read-back of 8388608 means 0.5. A float holds every integer up to 2^24
// exactly, so the conversion in VolumeOf loses nothing up to full volume.
constexpr float kUnitVolume = 16777216.0f;            // a read-back volume of 1.0
// On this scale 0.0 is fully left and 0.5 is the centre.
constexpr float kPanRight = 16711680.0f;              // a read-back pan of 1.0

// The slot must already have a source, as the pointer is not checked. What is read is the state
// applied by mixing, so call MixBlock after a play or tick before asking for the volume.
float VolumeOf(const Engine::Actor& actor, int32_t slot)
{
    return float(actor.soundSlots[slot].source->GetVolume()) / kUnitVolume;
}

}  // namespace

class ActorSoundTest : public ActorSoundTestBase {
protected:
    // The base fixture is set up first and torn down last, so the callback is registered only
    // while the base's world exists. RemoveCallback is given the same logCallback that was added,
    // which takes the recorder off the log before it is destroyed with the fixture.
    void SetUp() override
    {
        ActorSoundTestBase::SetUp();
        Log::Get()->AddCallback(logCallback);
    }
    void TearDown() override
    {
        Log::Get()->RemoveCallback(logCallback);
        ActorSoundTestBase::TearDown();
    }

    LogLineRecorder log;
    LogCallback logCallback = LogCallback::FromMethod(&log, &LogLineRecorder::Record);
};

// A failed play must not disturb what the slot is playing. Each row takes a fresh actor, starts
// "hum" in slot 3, then asks for the bad sound in the same slot and checks that source and volume
// are still those of "hum".
TEST_F(ActorSoundTest, MissingDefinitionsAndSamplesAreLoggedAndLeaveTheSlotPlaying)
{
    struct Row {
        const char* name;
        bool defined;                                 // defined without samples
        const char* message;
    };
    const Row rows[] = {
        {"x", false, "sound def `x' not found"},
        {"y", true, "no sample for sound def `y'"},
    };
    // A random volume other than 1.0 makes the later 0.5 checks meaningful: a failed play that
    // reset the slot's volume would show.
    Define("hum").randomVolume = 0.5f;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Indexing inserts a default entry, so the name is found but has no sample to pick.
        if (row.defined)
            world->soundDefs[row.name];
        Engine::Actor* actor = Make();
        actor->PlaySound(String("hum"), 3);
        MixBlock();
        MixSource* source = actor->soundSlots[3].source;
        ASSERT_NE(source, nullptr);

        actor->PlaySound(String(row.name), 3);
        MixBlock();
        // The recorder keeps its lines across rows, so a count of 1 relies on the two messages
        // being different.
        EXPECT_EQ(log.Count(row.message), 1);
        EXPECT_EQ(actor->soundSlots[3].source, source);
        EXPECT_TRUE(source->IsPlaying());
        EXPECT_FLOAT_EQ(actor->soundSlots[3].volume, 0.5f);
        EXPECT_FLOAT_EQ(VolumeOf(*actor, 3), 0.5f);
    }
}

// The loop point decides the mode: -1 means none, while 0 is a real loop point at the start of the
// sample, so a test for "greater than zero" would be wrong.
TEST_F(ActorSoundTest, SamplesLoadLoopingOnlyWithALoopPoint)
{
    struct Row {
        const char* file;
        int32_t loop;
        int32_t loopMode;
    };
    const Row rows[] = {
        {"shot.wav", -1, kAudioLoopNone},
        {"loop.wav", 0, kAudioLoopForward},
        {"tail.wav", 100, kAudioLoopForward},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        const String file = FacadeTest::WriteWav(folder, row.file, FacadeTest::Constant(4410, 8000));
        Define(row.file, row.loop, false, file);
        Make()->PlaySound(String(row.file), 0);
        // This call is the same for every row, so a difference in loopMode can only come from the
        // loop point that PlaySound took from the definition.
        const AudioSample* sample = audio->GetOrLoadSample(file, false);
        ASSERT_NE(sample, nullptr);
        EXPECT_EQ(sample->loopMode, row.loopMode);
    }
}

TEST_F(ActorSoundTest, TwoDSoundsPlayCentredAtTheirVolumeWhereThreeDSoundsArePlaced)
{
    struct Row {
        bool is2D;
        float pan;
    };
    const Row rows[] = {{true, 0.5f}, {false, 0.0f}};   // the 3-D one stands to the listener's left
    for (const Row& row : rows) {
        SCOPED_TRACE(row.is2D);
        const char* name = row.is2D ? "flat" : "placed";
        FakeSoundDef& definition = Define(name, -1, row.is2D);
        definition.volume = 0.8f;
        definition.randomVolume = 0.5f;
        Engine::Actor* actor = Make();
        // The position is set before PlaySound because the first pan check comes before any tick:
        // playing a 3-D sound already places it.
        actor->origin = Geom::Vec3(0.0f, 1.0f, 0.0f);
        actor->PlaySound(String(name), 1);
        MixBlock();
        const MixSource& source = *actor->soundSlots[1].source;
        EXPECT_TRUE(source.IsPlaying());
        EXPECT_NEAR(float(source.GetPan()) / kPanRight, row.pan, 1e-4f);
        // The definition's volume times its random volume, 0.8 * 0.5 = 0.4, for both kinds of
        // sound.
        EXPECT_NEAR(VolumeOf(*actor, 1), 0.4f, 1e-6f);
        actor->Tick(0.0f);                            // places the 3-D sound only
        MixBlock();
        // A 2-D sound wrongly placed by the tick would move from 0.5 to the left here.
        EXPECT_NEAR(float(source.GetPan()) / kPanRight, row.pan, 1e-4f);
    }
}

TEST_F(ActorSoundTest, AnEndedSoundIsNoLongerPlaced)
{
    const String file = FacadeTest::WriteWav(folder, "click.wav", FacadeTest::Constant(100, 8000));
    Define("click", -1, false, file);
    Engine::Actor* actor = Make();
    actor->PlaySound(String("click"), 0);
    MixBlock();
    MixBlock();
    ASSERT_FALSE(actor->soundSlots[0].source->IsActive());
    // The zone changes only after the play, because PlaySound itself asks the zone for a target.
    // If the tick still placed the ended sound, the target would become 0.7.
    world->zoneValue = 0.7f;
    actor->Tick(0.0f);
    EXPECT_EQ(actor->targetAudioDamping, 0.0f);       // no playing 3-D sound asked the zone
    EXPECT_EQ(SourcesMade(), 1);                      // the slot keeps its source
}

// Damping d scales the volume by 1 - d. Playing stores the zone's value as the target but uses the
// current damping, so "plain" starts at full volume although its target is already 0.5.
TEST_F(ActorSoundTest, TheZonesDampingScalesThePlacedVolume)
{
    Define("hum", 0);
    world->zoneValue = 0.5f;
    Engine::Actor* plain = Make();
    Engine::Actor* damped = Make();
    damped->audioDamping = 0.5f;
    plain->PlaySound(String("hum"), 0);
    damped->PlaySound(String("hum"), 0);
    EXPECT_EQ(plain->targetAudioDamping, 0.5f);
    MixBlock();
    EXPECT_FLOAT_EQ(VolumeOf(*plain, 0), 1.0f);
    EXPECT_FLOAT_EQ(VolumeOf(*damped, 0), 0.5f);

    // The tick moves the damping half way in 0.25 s and places the playing
    // sound with it; the zone's new value is the next target.
    world->zoneValue = 1.0f;
    // The damping moves before the zone is asked again: 0 + (0.5 - 0) * 0.25 * 2 = 0.25, giving a
    // volume of 1 - 0.25 = 0.75. Asking the zone first would aim at 1.0 and give 0.5.
    plain->Tick(0.25f);
    MixBlock();
    EXPECT_FLOAT_EQ(plain->audioDamping, 0.25f);
    EXPECT_FLOAT_EQ(VolumeOf(*plain, 0), 0.75f);
    EXPECT_EQ(plain->targetAudioDamping, 1.0f);
}

// Slot 8 belongs to the ambient sound. The tick starts it when the slot has no source and
// otherwise only places it, which is why two ticks make one pick and one source.
TEST_F(ActorSoundTest, TheTickStartsTheAmbientSoundAndPlacesItWithItsVolume)
{
    FakeSoundDef& hum = Define("hum", 0);
    Engine::Actor* actor = Make();
    actor->ambientSound.sound = String("hum");
    actor->ambientSound.volume = 0.5f;
    actor->Tick(0.0f);
    ASSERT_NE(actor->soundSlots[8].source, nullptr);
    MixBlock();
    EXPECT_FLOAT_EQ(VolumeOf(*actor, 8), 1.0f);        // as played: the slot's own volume
    actor->Tick(0.0f);
    MixBlock();
    EXPECT_FLOAT_EQ(VolumeOf(*actor, 8), 0.5f);        // placed by the tick: the ambient volume too
    EXPECT_EQ(hum.picks, 1);
    EXPECT_EQ(SourcesMade(), 1);
}

TEST_F(ActorSoundTest, UpdateAmbientSoundFreesTheSourceAndTheNextTickStartsTheNewSound)
{
    FakeSoundDef& hum = Define("hum", 0);
    FakeSoundDef& buzz = Define("buzz", 0);
    Engine::Actor* actor = Make();
    actor->ambientSound.sound = String("hum");
    actor->Tick(0.1f);
    actor->Tick(0.1f);
    EXPECT_EQ(hum.picks, 1);
    EXPECT_EQ(SourcesMade(), 1);

    actor->ambientSound.sound = String("buzz");
    // The source is given back at once, without waiting for a tick or a mix. The empty slot is
    // what lets the next tick start "buzz".
    actor->UpdateAmbientSound();
    EXPECT_EQ(actor->soundSlots[8].source, nullptr);
    EXPECT_EQ(SourcesMade(), 0);
    actor->Tick(0.1f);
    EXPECT_EQ(buzz.picks, 1);
    EXPECT_EQ(SourcesMade(), 1);
    actor->UpdateAmbientSound();
    actor->UpdateAmbientSound();                       // nothing left to free
    EXPECT_EQ(SourcesMade(), 0);
}

// Valid slots run from 0 to 8. Both ways in are tried, the direct play and the tick's ambient
// start, and each must give up before a sample is picked.
TEST_F(ActorSoundTest, NothingPlaysWithoutAudioOrAName)
{
    Define("hum");
    struct Row {
        const char* what;
        const char* name;
        bool audio;
        bool world;
        int32_t slot;
        // False for the slot rows, since their world and audio are valid: an ambient name would
        // rightly start in slot 8 and spoil the count of zero sources.
        bool ambient;                                 // the name is the ambient sound's too
    };
    const Row rows[] = {
        {"an empty name", "", true, true, 0, true},
        {"a world without audio", "hum", false, true, 0, true},
        {"no world", "hum", true, false, 0, true},
        {"a slot beyond the ambient one", "hum", true, true, 9, false},
        {"a negative slot", "hum", true, true, -1, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        world->audio = row.audio ? audio.get() : nullptr;
        Engine::ActorWorld::SetCurrent(row.world ? world.get() : nullptr);
        Engine::Actor* actor = Make();
        if (row.ambient)
            actor->ambientSound.sound = String(row.name);
        actor->PlaySound(String(row.name), row.slot);
        actor->Tick(0.1f);
        EXPECT_EQ(SourcesMade(), 0);
        EXPECT_EQ(world->soundDefs["hum"].picks, 0);
    }
    // The current world is static state that outlives the loop, so the fixture's own world is put
    // back whichever row came last.
    Engine::ActorWorld::SetCurrent(world.get());
}
