#pragma once
// Runtime: the game runtime, one process-wide object that owns what a
// running game needs besides the window and the render device: the
// renderer, the trace world, the loaded compiled map, the sound
// definitions, the navigation queries, the per-frame jobs, the input queue
// and the profiler capture. The audio facade, the console and the profiler
// view are not owned: the host hands in the first, the other two are
// singletons of their own that the Runtime configures and drives.
//
// Nothing in the system calls these entries: a host creates the Runtime,
// calls Init once with its device objects, loads maps and drives frames.
// Engine actors reach it as the current Engine::ActorWorld (installed by
// Init, removed first thing in destruction).
//
// The host's frame, in this order (every entry on the main thread):
//   1. AdjustFrameTime with the measured times, then BeginFrame with the
//      adjusted ones. BeginFrame queues the background job (decal ageing,
//      the foliage cache, the navigation write-cache merge) that Tick waits
//      for, so it comes first; until Tick the host leaves decals, the
//      foliage cache and the navigation caches alone.
//   2. Input entries, at any time before the tick: they only queue.
//   3. Tick; then TickPhysics once per physics step the host runs, with
//      SetInterpolationAlpha for the remainder.
//   4. Listener, view, scene and overlay entries (SetView, RenderScene, ...)
//      in the host's order.
//   5. EndFrame, then DeleteObjects (which queues the end-of-frame job that
//      rebuilds the trace's actor tree), then EndFrameProfiler (or
//      EndFrameAndSleep).
//   6. WaitForEndFrameJob before anything uses the actor tree again, that
//      is before the next frame's tick.
// LoadMap and UnloadMap never overlap a frame: both jobs waited for first.
// The Runtime's jobs are made once and re-added every frame; each is waited
// for before it is added again.
#include <atomic>
#include <cstdint>

#include "audio/dsp/TwoPoleFilter.h"
#include "core/containers/Array.h"
#include "core/containers/Delegate.h"
#include "core/containers/HashMap.h"
#include "core/containers/RingQueue.h"
#include "core/system/Profiler.h"
#include "core/text/String.h"
#include "engine/objects/ActorWorld.h"
#include "engine/render/Renderer.h"
#include "engine/resources/map/MapFile.h"
#include "engine/runtime/GameInputEvent.h"
#include "engine/runtime/IslandCallRouter.h"
#include "engine/runtime/IslandSort.h"
#include "engine/runtime/NavSystem.h"
#include "engine/runtime/ReachPairs.h"
#include "engine/runtime/ReverbEffect.h"
#include "engine/runtime/Singleton.h"
#include "engine/runtime/SoundDefs.h"
#include "engine/runtime/Trace.h"
#include "geom/Mat3.h"
#include "geom/Mat4.h"
#include "geom/Vec3.h"
#include "image/Rect.h"

class Canvas2D;
class CommandBufferBase;
class HighLevelAudio;
class Job;
class RenderDevice;
class Stream;

namespace Engine {
class Actor;
class Game;
}  // namespace Engine

class Runtime : public Engine::ActorWorld, public Singleton<Runtime> {
public:
    // What the Runtime reads of the host's settings; hosts embed it.
    struct HostSettings {
        int32_t jobThreadCount = 0;                  // requested job-system workers (JobSystem::Start's count)
    };

    static constexpr int32_t kFixedStepFrames = 2;   // frames run at 1/60 s after a load
    static constexpr float kFixedStep = 1.0f / 60.0f;
    static constexpr uint64_t kProfileWindowSeconds = 5;
    static constexpr int32_t kSaveFileBufferBytes = 8192;

    // The singleton (Singleton's Create, Destroy and Get): null when the
    // allocation fails, and after Destroy.

    // Start-up and maps (RuntimeStartup.cpp, RuntimeMap.cpp).
    void Init(RenderDevice* device, CommandBufferBase* commandBuffer, HighLevelAudio* audio, Canvas2D* canvas,
              HostSettings* hostSettings);
    void InitGame();                                 // for a game object made after Init
    bool LoadMap(const String& path, bool skipJobWait);
    void UnloadMap(bool keepResources);
    void EndFrame();
    void DeleteObjects();
    Engine::Game* GetGame() const;                   // the script module's game object, or null

    // The frame (RuntimeTick.cpp, RuntimeJobs.cpp).
    void AdjustFrameTime(float& dt, float& realDt);
    void BeginFrame(float dt, float realDt);
    void Tick(Engine::Actor* skipped);               // skipped: left out of the actor loop, or null
    void TickActor(float dt, Core::Object* object);
    void ScheduleAsyncTick(Ref<Engine::Actor> actor);   // the actor's flag already set by Actor::ScheduleAsyncTick
    // The asynchronous pass of Tick: TickAsync of the listed actors on the
    // job system, then their PostTickAsync, flags and references. Tick's
    // last step, on its own for measurement.
    void RunAsyncTicks(float dt);
    void SetInterpolationAlpha(float alpha) { interpolationAlpha = alpha; }
    void SetTimeScale(float target, float seconds);
    float GetTimeScale() const;
    void StartBackgroundJob();
    void WaitForEndFrameJob();

    // Physics steps (RuntimePhysics.cpp, RuntimeIslands.cpp): every physics
    // actor of the map moved by one step of dt, nothing without a map heap or
    // while the game's menu is open. Actors whose reach boxes overlap,
    // directly or through others, form an island (numbered by the smallest
    // collection index among its members); islands run in parallel, largest
    // first, each on a worker's private tree of its members. Calls posted
    // from the islands run on the main thread at the end of the step, island
    // by island in island order (IslandCallRouter). After the step every
    // island list and private tree is empty, each actor's islandIndex names
    // its island, and islandTree and islandNeighbours keep the step's content.
    void TickPhysics(float dt);
    // The islands of physicsActors (each islandIndex its position there):
    // the reach tree, the neighbour lists, the labels, islands and
    // islandOrder. The label passes made. TickPhysics's middle, on its own
    // for measurement.
    int32_t AssignIslands(float dt);
    void QueryIslandTreeJob(int32_t first, int32_t end, int32_t worker);
    void SimIslandJob(int32_t first, int32_t end, int32_t worker);
    MapTrace::ActorTree islandTree;                  // this step's reach boxes; payload the actor
    Array<IslandMembers> islandNeighbours;           // per simulated actor: reach boxes overlapping its own
    Array<IslandMembers> islands;                    // per island, empty between steps; never shrunk
    Array<int32_t> islandOrder;                      // islands with members, largest first
    Array<MapTrace::ActorTree> threadTrees;          // per job-system worker, empty between steps
    IslandMembers physicsActors;                     // this step's simulated actors, in heap order
    Array<int32_t> islandLabels;                     // per simulated actor, then per island root
    Array<int32_t> islandIndices;                    // per simulated actor: its islandIndex while labels settle
    Array<Geom::Box3> islandReach;                   // per simulated actor: its reach for the step
    ReachPairs islandPairs;                          // islandNeighbours from islandTree, and as indices
    IslandCallRouter islandCalls;
    float physicsDt = 0.0f;                          // the step the island jobs run

    // Checkpoints and save games (RuntimeCheckpoint.cpp, RuntimeRestore.cpp,
    // RuntimeSaveGame.cpp). The save stream: three Strings (the local time
    // "yyyy/mm/dd hh:mm:ss | " with the map's title and, for an actor, a line
    // feed and its save-info text; mapPath; the actor's name or ""), then
    // the "*map" and "*meta" heaps as compressed packages. Saving fails
    // without a loaded map and sets fixedStepFrames either way. A restore
    // loads the stream's map (a relative content path, or the path of the
    // map in play) and replaces its objects by the saved ones; a failure
    // once the path was accepted leaves empty heaps. From SaveCheckpointAsync
    // to WaitForCheckpointAsync the host leaves the heaps and AdjustFrameTime
    // alone.
    bool WriteSaveStream(Stream& stream, Engine::Actor* actor);   // actor may be null
    bool SaveCheckpointBuffer(Engine::Actor* actor, Array<uint8_t>& destination);   // unchanged on failure
    // The entries on checkpointBuffer wait for a checkpoint job still out first.
    bool SaveCheckpoint(Engine::Actor* actor);       // into checkpointBuffer
    void SaveCheckpointAsync(Engine::Actor* actor);
    void WaitForCheckpointAsync();
    void ClearCheckpoint();
    bool LoadGameStream(Stream& stream, String& actorName);
    // From checkpointBuffer or the bytes; any failure leaves empty heaps.
    bool LoadCheckpointBuffer(String& actorName);
    bool LoadCheckpointBuffer(String& actorName, const Array<uint8_t>& bytes);
    // Nothing written (true) outside a game in progress; the old file stays
    // whole unless the new one replaced it (true).
    bool SaveGame(const String& path, Engine::Actor* actor);
    bool LoadGame(const String& path, String& actorName);   // false when the file cannot be opened
    // The scripts' checkpoint request: the host restores at a point where
    // no job runs, and clears it.
    void SetCheckpointLoadRequested(bool requested);
    bool IsCheckpointLoadRequested() const;

    // Profiler capture (RuntimeProfiler.cpp).
    void EndFrameProfiler();
    void EndFrameAndSleep();                         // EndFrameProfiler, then 20 ms of sleep
    void ToggleProfiler();
    void SetProfiling(bool on, int32_t level);       // level < 0: the level saved at the last switch-off
    bool IsProfiling() const { return profiling; }
    bool IsProfilerOpen() const;
    uint64_t GetTimerFrequency() const;
    int32_t TrimProfileHistory();                    // frame stamps dropped

    // Input from the host (RuntimeInput.cpp). Each input goes to the overlays
    // that can claim it (the console while it shows, the profiler view while
    // open); what they leave is queued for the game object's OnInputEvent in
    // the next Tick. The answer is whether the input was consumed, so that the
    // host does not act on it as well. Key codes are the shell's; mouse
    // buttons arrive through OnMouseButton only (as key codes 159 + button).
    bool OnKey(int32_t keyCode, bool down);          // consumed as well while the game's menu is open
    bool OnChar(int32_t character);
    bool OnMouseMove(int32_t dx, int32_t dy);        // scaled by the mouse sensitivity variables
    bool OnMouseWheel(float delta);
    bool OnMouseButton(int32_t button, bool down);   // 1 left, 2 right, 3 middle
    bool OnGamepadButton(int32_t gamepad, int32_t button, bool down);   // always queued
    bool OnGamepadAxis(int32_t gamepad, int32_t stick, float x, float y);
    void SendInputEvent(GameInputEvent& event);      // to the game object at once; nothing without one

    // Overlays.
    void RenderConsole();
    void ToggleConsole();
    bool IsConsoleOpen() const;                      // also while it slides out
    void RenderProfiler();

    // Music, the listener and its zone (RuntimeListener.cpp). Without audio
    // only the zone damping is kept.
    void PlayMusic(const String& name, float fadeSeconds);   // nothing when name is playing
    void StopMusic(float fadeSeconds);
    // Far outside the map while the game's menu is open.
    void UpdateListener(const Geom::Vec3& position, const Geom::Mat3& axes);
    // The water target and the reverb of the zone holding the listener (null: none).
    void SetListenerZone(const Engine::ZoneInfo* zone);

    // The post-mix effects (RuntimeAudio.cpp): the underwater filter and the
    // zone reverbs with their cross-fades. MixAuxEffects runs on the mixing
    // thread; the rest on the main thread.
    void InitAuxEffects();
    void MixAuxEffects(int32_t* accumulator, int32_t frames, int32_t rate);
    void SmoothWaterMix(float dt);

    // Views, resize and the renderer's statistics.
    void SetView(const Geom::Vec3& eye, const Geom::Mat4& view, const Geom::Mat4& projection, const Rect& viewport,
                 float nearPlane, float farPlane);
    void RenderScene(const Geom::Vec3& eye, const Geom::Mat4& view, const Geom::Mat4& projection,
                     const Geom::Mat4& extra, const Rect& viewport, float nearPlane, float farPlane, int32_t flags);
    void OnResize(int32_t width, int32_t height);
    Ref<Engine::Actor> PickActor(Engine::Actor* viewer, float range, const Geom::Vec3* start);
    void CollectFrameStats();
    const RenderFrameStats& GetFrameStats() const;
    void ResetFrameStats();

    // Engine::ActorWorld: what the actors reach of the running game.
    void AddAsyncTickActor(Ref<Engine::Actor> actor) override;   // ScheduleAsyncTick
    void PrecacheMaterial(const String& name) override;
    void PrecacheParticle(const String& name) override;
    void PrecacheModel(const String& name) override;   // nothing for an empty name
    void PrecacheSound(const String& name) override;   // nothing without audio or for an empty name
    SoundDefInfo* FindSoundDef(const String& name) override;   // kept while the Runtime lives
    // The damping of the zone holding the point as heard from the listener's
    // zone: 0 undamped (or in no zone) to 1.
    float GetZoneValueAt(const Geom::Vec3& point) override;
    Ref<ParticleEffectDef> FindParticleDef(const String& name) override;
    HighLevelAudio* GetAudio() override { return audio; }
    Core::Package* GetLevelPackage() override { return mapFile.mapHeap.Get(); }
    Engine::MapInfo* GetMapInfo() override { return mapFile.mapInfo; }
    // The map renderer's leaf and zone tables.
    void AddActorToLeaf(int32_t leaf, Engine::Actor* actor) override;
    void RemoveActorFromLeaf(int32_t leaf, Engine::Actor* actor) override;
    void CollectLeavesInBox(const Geom::Box3& box, Array<int32_t>& leaves) override;
    Engine::ZoneInfo* GetZoneAt(const Geom::Vec3& point) override;
    bool AssignZone(Engine::ZoneInfo* zone) override;
    void PlaceDecal(const String& material, const Geom::Vec3& position, const Geom::Vec3& direction, float size,
                    float angle, float lifetime, float fadeTime) override
    {
        renderer.PlaceDecal(material, position, direction, size, angle, lifetime, fadeTime);
    }
    bool FindRoute(int32_t hullIndex, const Geom::Vec3& start, const Geom::Vec3& goal, Array<Geom::Vec3>& route,
                   int32_t startTriangle, int32_t endTriangle) override;
    Geom::Vec3 PickRandomNavPoint(int32_t hullIndex, const Geom::Vec3& centre, float radius, bool option) override;
    void SetNavAreaEnabled(int32_t area, bool enabled) override;
    // The renderer's debug lists, in its colour word (lowest byte red).
    void DebugLine(const Geom::Vec3& from, const Geom::Vec3& to, Image::Color color) override;
    void DebugBox(const Geom::Box3& box, Image::Color color) override;
    void LoadGame(const String& slot) override { onLoadGameRequested.Invoke(slot); }
    void SaveGame(const String& slot) override { onSaveGameRequested.Invoke(slot); }
    MapFile* GetLoadedMap() override { return &mapFile; }
    // Kept in the zone portal's record (its last two bytes), where the zone
    // damping and the visibility read them; each count stays within 0..255.
    void AddToZonePortalCounts(int32_t zonePortal, int32_t brushes, int32_t open) override;
    void MarkBrushForRefresh(int32_t mapBrush) override;   // the group's dirty byte
    void UpdateBrushTransform(const Geom::Mat4& localToWorld, int32_t mapBrush) override
    {
        renderer.mapRenderer.UpdateRegionGeometry(localToWorld, mapBrush);
    }
    float GetPhysicsInterpolation() override { return interpolationAlpha; }
    ModelDefs* GetModelDefs() override { return &renderer.modelDefs; }
    // The physics actors' traces and actor tree, answered by `trace`.
    BoxHit TraceBox(const Geom::Box3& box, const Geom::Ray3& ray, float maxFraction, uint32_t flags,
                    Engine::Actor* ignore) override;
    Geom::Vec3 SweepAndTouch(const Geom::Box3& box, const Geom::Ray3& ray, Geom::Vec3& velocity, float dt,
                             uint32_t flags, Engine::Actor* actor, Geom::Vec3* ladderNormal) override;
    bool TestBox(const Geom::Box3& box, const Geom::Vec3& position, uint32_t flags, Engine::Actor* ignore) override;
    void GetActorsInBox(const Geom::Box3& box, Array<Ref<Core::Object>>& out, Engine::Actor* leaveOut) override;
    void GetActorsInRadius(const Geom::Vec4& sphere, Array<Ref<Core::Object>>& out, Engine::Actor* leaveOut) override;
    Ref<Engine::Actor> CanSee(Name className, const Geom::Vec3& eye, const Geom::Vec3& view, float fov,
                              Engine::Actor* actor) override;
    HitRecord Raycast(const Geom::Vec3& from, const Geom::Vec3& direction, float fractionLimit, uint32_t mask,
                      Engine::Actor* ignore) override;
    // The lighting probe of model actors, from any job worker.
    void RaycastLightmap(float (&result)[kLightmapSampleValues], const Geom::Ray3& ray, float length,
                         uint32_t flags) override;
    void UpdateActorBounds(int32_t treeSlot, const Geom::Box3& box) override { trace.UpdateActorBounds(treeSlot, box); }
    void RemoveActor(int32_t treeSlot) override { trace.RemoveActor(treeSlot); }

    // The members, in the order they are built (and released in reverse).
    // The name of the music now playing is the world's `musicName`.
    Delegate<void(const String&)> onLoadGameRequested;   // the host loads that save
    Delegate<void(const String&)> onSaveGameRequested;
    Delegate<void(String&)> onMapLoadBegin;          // first thing in LoadMap, with the path
    Delegate<void()> onMapLoaded;                    // right after the renderer's map set-up
    HighLevelAudio* audio = nullptr;                 // the host's; null runs without sound
    String mapPath;                                  // the map loaded now; "" while none or loading
    CommandBufferBase* commandBuffer = nullptr;      // the host's
    Canvas2D* canvas = nullptr;                      // the host's
    Renderer renderer;
    Trace trace;
    MapFile mapFile;
    SoundDefs soundDefs;
    NavSystem nav;
    float interpolationAlpha = 0.0f;                 // between physics steps, 0 to 1
    Array<GameInputEvent> inputQueue;                // appended by value, handed out by Tick
    Array<Engine::Actor*> asyncTickActors;           // one reference each; flag kFlagAsyncTickScheduled set
    Array<ProfilerRecord> frameEvents;               // the last frame's profiler events
    RingQueue<ProfilerRecord> eventHistory;          // at most the last five seconds shown
    RingQueue<uint64_t> frameHistory;                // frame start stamps, as long
    HostSettings* hostSettings = nullptr;            // the host's
    int32_t appliedMusicVolume = -1;                 // percent last pushed to the audio
    int32_t appliedSoundVolume = -1;
    int32_t appliedThreadCount = -1;                 // host count last applied to the job system
    int32_t fixedStepFrames = 0;                     // frames still to run with kFixedStep
    Array<uint8_t> checkpointBuffer;
    String lastMapPath;                              // the last path that loaded
    uint64_t profileStartTime = 0;                   // Timer::Ticks at the last switch or window move
    bool profiling = false;
    int32_t sampleRate = 44100;
    std::atomic<float> waterMix{0.0f};               // underwater filter mix, 0 dry to 1 wet; read per block
    float waterMixTarget = 0.0f;
    Job* endFrameJob = nullptr;                      // one reference each
    Job* checkpointJob = nullptr;
    Job* backgroundJob = nullptr;
    float frameDt = 0.0f;                            // the frame's game step, seconds (time-scaled)
    float realDt = 0.0f;                             // the same frame, unscaled
    Array<float> zoneDamping;                        // per zone, from the listener's zone
    Array<float> auxBuffer;                          // mixing thread: the block as stereo floats
    TwoPoleFilter waterFilters[4];                   // left stage 1, left stage 2, right stage 1, right stage 2
    std::atomic<ReverbEffect*> zoneReverb{nullptr};  // the listener zone's; read once per block
    HashMap<String, Ref<ReverbEffect>> reverbs;      // every effect made, by reverb name; "" the neutral one
    String zoneReverbName;                           // the listener zone's as last seen
    ReverbEffect* activeReverb = nullptr;            // mixing thread: fading in or playing
    Array<ReverbEffect*> fadingReverbs;              // mixing thread: fading out, each once

private:
    friend class Singleton<Runtime>;
    Runtime() = default;
    ~Runtime() override;
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    bool IsGamePaused() const;                       // the game's paused and playing bytes both set
    bool IsInMenu() const;                           // a game object with its menu (paused byte) open
    void EvaluateListenerZoneDamping(const Geom::Vec3& position);
    void SwitchReverb(ReverbEffect* wanted);         // mixing thread
    void ProcessReverbs(float* frames, int32_t frameCount);   // mixing thread
    void ApplyVolumes();
    void TickGame();
    void DispatchInput();
    void DropStrayAsyncTicks();
    void TickActors(Core::Package& heap, Engine::Actor* skipped, float dt);
    void WakeAsyncTickWorkers(int32_t count);
    void TickAsyncJob(int32_t index, int32_t worker);
    void MergeNavWriteCache(Job* job);               // the background job's body
    void EndFrameJob(Job* job);                      // the end-of-frame job's body
    void CheckpointJob(Job* job);                    // the checkpoint job's body; the actor is its user data
    String FormatSaveInfo(Engine::Actor* actor);
    bool RestoreObjectHeaps(Stream& stream);
    void ClearObjectHeaps();                         // fresh empty heaps, nothing left attached
    void Precache();
    void LogMapInfo();
    void StartMapMusic();
    void PopProfileHistory(int32_t& framesPopped);

    float asyncTickDt_ = 0.0f;                       // the step the async ticks of this frame run with
};
