#pragma once
// What the runtime's tests share: the modules started as a game starts
// them, the stand-ins' calls and the log in one journal, a Runtime with the
// console and the profiler view beside it, test actor and game classes,
// maps made in place or written to files, and a test clock.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/Audio.h"
#include "audio/playback/PlaybackDevice.h"
#include "core/io/MemoryStream.h"
#include "core/object/Package.h"
#include "core/reflect/ClassDesc.h"
#include "core/system/Core.h"
#include "core/system/Log.h"
#include "core/system/Timer.h"
#include "core/threads/JobSystem.h"
#include "engine/objects/Actor.h"
#include "engine/objects/EngineClasses.h"
#include "engine/objects/Game.h"
#include "engine/objects/MapInfo.h"
#include "engine/objects/Registration.h"
#include "engine/objects/ZoneInfo.h"
#include "engine/runtime/Console.h"
#include "engine/runtime/ProfilerView.h"
#include "engine/runtime/Runtime.h"
#include "geom/Geom.h"
#include "image/Image.h"
#include "script/module/ScriptModule.h"

// An actor that notes its ticks; its Tick schedules an asynchronous tick
// asyncRequests times and, when asked, deletes itself or spawns another.
class TickProbeActor : public Engine::Actor {
public:
    static inline ClassDesc* staticClass = nullptr;
    static inline std::thread::id mainThread;
    static inline std::vector<TickProbeActor*> postOrder;   // main thread only

    void Tick(float seconds) override
    {
        ticks.push_back(seconds);
        for (int32_t i = 0; i < asyncRequests; ++i)
            ScheduleAsyncTick();
        if (deleteInTick)
            flags |= kFlagDeleteRequested;
        if (spawnInTick && package)
            package->CreateObject(staticClass->className, false);
    }
    void TickAsync(float seconds) override
    {
        asyncTicks.fetch_add(1);
        asyncWorker = JobSystem::Global()->GetCurrentWorkerIndex();
        asyncSeconds = seconds;
    }
    void PostTickAsync(float) override
    {
        postOnMain = std::this_thread::get_id() == mainThread;
        postOrder.push_back(this);
    }

    std::vector<float> ticks;
    int32_t asyncRequests = 0;
    bool deleteInTick = false;
    bool spawnInTick = false;
    std::atomic<int32_t> asyncTicks{0};
    int32_t asyncWorker = -1;
    float asyncSeconds = -1.0f;
    bool postOnMain = false;
};

// A game that notes its input events and, when asked, pauses in its tick;
// `destroyedWhileHandling` counts games freed inside their own handler or tick.
class InputProbeGame : public Engine::Game {
public:
    static inline ClassDesc* staticClass = nullptr;

    void Tick(float seconds) override
    {
        Engine::Game::Tick(seconds);
        if (pauseInTick)
            paused = playing = 1;
        handling = true;
        if (whileTicking)
            whileTicking();
        handling = false;
    }
    void OnInputEvent(GameInputEvent* event) override
    {
        keyCodes.push_back(event->keyCode);
        events.push_back(*event);
        handling = true;
        if (whileHandling)
            whileHandling();
        handling = false;
    }
    ~InputProbeGame() override
    {
        if (handling)
            ++destroyedWhileHandling;
    }

    std::vector<int32_t> keyCodes;
    std::vector<GameInputEvent> events;
    bool pauseInTick = false;
    std::function<void()> whileHandling;             // run inside each OnInputEvent
    std::function<void()> whileTicking;              // run inside each Tick
    bool handling = false;
    static inline int32_t destroyedWhileHandling = 0;
};

// A zone that notes the actors leaving it.
class ExitProbeZone : public Engine::ZoneInfo {
public:
    static inline ClassDesc* staticClass = nullptr;

    void OnExit(Engine::Actor* actor) override { exits.push_back(actor); }

    std::vector<Engine::Actor*> exits;
};

// The test clock: Timer::Ticks reads it, at 1 MHz.
namespace TestClock {
inline uint64_t now = 1000000;
inline uint64_t Read() { return now; }
inline void Install() { Timer::SetTickSource(&Read, 1000000, true); }
}  // namespace TestClock

// The modules a game starts, the test classes, the script module, the
// console and the profiler view; stopped in reverse order.
inline void StartRuntimeModules()
{
    Core::Init(nullptr);
    Geom::Init();
    Image::Init();
    Audio::Init();
    InitEngineClasses();
    Engine::RegisterEngineClass<TickProbeActor>(true, "Engine::TickProbeActor", Engine::Actor::StaticClass(), 0,
                                                nullptr);
    Engine::RegisterEngineClass<InputProbeGame>(true, "Engine::InputProbeGame", Engine::Game::StaticClass(), 0,
                                                nullptr);
    Engine::RegisterEngineClass<ExitProbeZone>(true, "Engine::ExitProbeZone", Engine::ZoneInfo::StaticClass(), 0,
                                               nullptr);
    TickProbeActor::mainThread = std::this_thread::get_id();
    TickProbeActor::postOrder.clear();
    ScriptModule::Create();
    Console::Create();
    ProfilerView::Create();
}

inline void StopRuntimeModules()
{
    ProfilerView::Destroy();
    Console::Destroy();
    ScriptModule::Destroy();
    Audio::CurrentPlaybackDevice() = nullptr;
    Engine::RegisterEngineClass<ExitProbeZone>(false, "", nullptr, 0, nullptr);
    Engine::RegisterEngineClass<InputProbeGame>(false, "", nullptr, 0, nullptr);
    Engine::RegisterEngineClass<TickProbeActor>(false, "", nullptr, 0, nullptr);
    ShutdownEngineClasses();
    Audio::Shutdown();
    Image::Shutdown();
    Geom::Shutdown();
    Core::Shutdown();
    TickProbeActor::postOrder = {};
}

class RuntimeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        StartRuntimeModules();
        module = ScriptModule::Get();
        logCallback_.BindMethod(this, &RuntimeTest::NoteLogLine);
        Log::Get()->AddCallback(logCallback_);
        runtime = Runtime::Create();
    }
    void TearDown() override
    {
        Runtime::Destroy();
        Log::Get()->RemoveCallback(logCallback_);
        StopRuntimeModules();
    }

    // What precaching reaches, in the renderer's registries: the materials of
    // the definition text, an effect of one emitter drawn with emitterMaterial,
    // and a model definition without a file. False when one cannot be made.
    bool AddPrecacheTargets(const char* materials, const char* effect, const char* emitterMaterial, const char* model)
    {
        Renderer& renderer = runtime->renderer;
        MemoryStream definitions = MemoryStream::FromCString(materials);
        ParticleEffectDef* definition = renderer.particleDefs.AddEffect(String(effect));
        if (!renderer.materialCache.LoadFile(String("precache.mat"), &definitions) || !definition ||
            definition->emitters.Add(ParticleEmitterDef()) < 0)
            return false;
        definition->emitters[0].material = String(emitterMaterial);
        return renderer.modelDefs.AddDefinition(String(model)) != nullptr;
    }

    // Init without a device, command buffer or canvas.
    void InitRuntime(HighLevelAudio* audio = nullptr, Runtime::HostSettings* settings = nullptr)
    {
        runtime->Init(nullptr, nullptr, audio, nullptr, settings);
    }
    InputProbeGame* MakeGame()
    {
        auto* game = static_cast<InputProbeGame*>(ClassDesc::CreateInstance(InputProbeGame::staticClass));
        module->gameObject = Ref<Core::Object>(game);
        return game;
    }
    // A loaded map without a file: fresh heaps and a MapInfo in the meta heap.
    Engine::MapInfo* MakeMapInPlace()
    {
        runtime->mapFile.CreateObjectHeaps();
        runtime->mapFile.metaHeap->CreateObject(Engine::MapInfo::StaticClass()->className, false);
        runtime->mapFile.FindMapInfo();
        return runtime->mapFile.mapInfo;
    }
    template <typename T = TickProbeActor>
    T* AddToMap(ClassDesc* classDesc = T::staticClass)
    {
        return static_cast<T*>(runtime->mapFile.mapHeap->CreateObject(classDesc->className, false));
    }

    // The journal: the lines the test noted and the log's lines as
    // "log: <line>", in order.
    std::vector<std::string> Journal()
    {
        std::lock_guard<std::mutex> lock(journalMutex_);
        return journal_;
    }
    void ClearJournal()
    {
        std::lock_guard<std::mutex> lock(journalMutex_);
        journal_.clear();
    }
    // The journal's lines that start with one of the prefixes, in order.
    std::vector<std::string> JournalOf(std::initializer_list<const char*> prefixes)
    {
        std::vector<std::string> found;
        for (const std::string& line : Journal())
            for (const char* prefix : prefixes)
                if (line.rfind(prefix, 0) == 0) {
                    found.push_back(line);
                    break;
                }
        return found;
    }
    int CountJournal(const std::string& line)
    {
        int count = 0;
        for (const std::string& entry : Journal())
            count += entry == line;
        return count;
    }

    ScriptModule* module = nullptr;
    Runtime* runtime = nullptr;

    void Note(const std::string& line)
    {
        std::lock_guard<std::mutex> lock(journalMutex_);
        journal_.push_back(line);
    }

private:
    void NoteLogLine(const String& line)
    {
        std::lock_guard<std::mutex> lock(journalMutex_);
        journal_.push_back(std::string("log: ") + line.CStr());
    }

    LogCallback logCallback_;
    std::mutex journalMutex_;
    std::vector<std::string> journal_;
};
