#pragma once
// A recording world with sound: the audio facade (no device: the test mixes
// blocks itself) and a table of sound definitions whose random variation is
// a fixed factor and whose sample pick is the first sample, counted. The
// fixture starts the audio module and makes the facade before the actors'
// package, and ends them after it, as a game would.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "audio/mixer/MixSource.h"
#include "audio/tests/FacadeTestSupport.h"
#include "core/object/Package.h"
#include "core/reflect/ClassRegistry.h"
#include "engine/objects/tests/EngineTestSupport.h"
#include "engine/objects/tests/RecordingActorWorld.h"

class FakeSoundDef : public Engine::ActorWorld::SoundDefInfo {
public:
    const Engine::ActorWorld::SoundSample* PickSample() override
    {
        ++picks;
        return samples.empty() ? nullptr : &samples.front();
    }
    void ApplyRandom(float& volumeInOut, float& pitchInOut) override
    {
        volumeInOut *= randomVolume;
        pitchInOut *= randomPitch;
    }

    std::vector<Engine::ActorWorld::SoundSample> samples;
    float randomVolume = 1.0f;
    float randomPitch = 1.0f;
    int32_t picks = 0;
};

class SoundActorWorld : public RecordingActorWorld {
public:
    explicit SoundActorWorld(HighLevelAudio* facade) : audio(facade) {}

    SoundDefInfo* FindSoundDef(const String& name) override
    {
        auto found = soundDefs.find(name.CStr());
        return found == soundDefs.end() ? nullptr : &found->second;
    }
    HighLevelAudio* GetAudio() override { return audio; }

    HighLevelAudio* audio;
    std::map<std::string, FakeSoundDef> soundDefs;
};

class ActorSoundTestBase : public EngineClassesTest {
protected:
    void SetUp() override
    {
        EngineClassesTest::SetUp();
        Audio::Init();
        tone = FacadeTest::WriteWav(folder, "tone.wav", FacadeTest::Constant(44100, 8000));
        audio = std::make_unique<HighLevelAudio>(1);
        world = MakeWorld(audio.get());
        package = static_cast<Core::Package*>(ClassRegistry::Get()->CreateObject(Name("Core::Package")));
        package->AddRef();
        sourcesAtStart = MixSource::LiveCount();
    }
    void TearDown() override
    {
        package->Release();
        world.reset();
        audio.reset();
        tone = String();
        Audio::Shutdown();
        EngineClassesTest::TearDown();
    }

    // The world the test installs; a fixture needing more of it makes its own kind.
    virtual std::unique_ptr<SoundActorWorld> MakeWorld(HighLevelAudio* facade)
    {
        return std::make_unique<SoundActorWorld>(facade);
    }
    template <typename T = Engine::Actor>
    T* Make(const char* className = "Engine::Actor")
    {
        return static_cast<T*>(package->CreateObject(Name(className), false));
    }
    // A definition of one sample (the constant tone unless file is given), 3-D unless is2D.
    FakeSoundDef& Define(const char* name, int32_t loop = -1, bool is2D = false, const String& file = String())
    {
        FakeSoundDef& definition = world->soundDefs[name];
        definition.samples.push_back({file.IsEmpty() ? tone : file, loop});
        definition.nearRadius = 1.0f;                 // the listener at the origin hears it whole
        definition.farRadius = 32.0f;
        definition.falloff = 1.0f;
        definition.is2D = is2D;
        return definition;
    }
    // One block mixed: the commands queued so far are applied.
    void MixBlock() { FacadeTest::Mix(*audio, 512); }
    int32_t SourcesMade() const { return MixSource::LiveCount() - sourcesAtStart; }

    TestFolder folder;
    String tone;                                      // a sample file of a constant level
    std::unique_ptr<HighLevelAudio> audio;
    std::unique_ptr<SoundActorWorld> world;
    Core::Package* package = nullptr;
    int32_t sourcesAtStart = 0;
};
