#pragma once
// ActorWorld: what the actors and scripts reach of the running game (zone
// values, asynchronous ticks, precaching, the checkpoint request, the music
// name, the level package, the map's MapInfo, the map renderer's leaves,
// zones and decals, the navigation system, debug drawing, the tracer, the
// sound definitions, the audio facade, and what models load and sample).
// The game installs its world as the current one; with none (the converter,
// most tests) every step that needs the world is skipped and every look-up
// finds nothing. Each operation's base answer is that of a world without a
// map, so a world overrides what it has.
#include <cstdint>
#include <span>

#include "core/containers/Array.h"
#include "core/object/RefCounted.h"
#include "core/text/Name.h"
#include "core/text/String.h"
#include "engine/model/ModelLightmapCallback.h"
#include "geom/Box3.h"
#include "geom/Mat4.h"
#include "geom/Ray.h"
#include "geom/Vec3.h"
#include "image/Color.h"

class HighLevelAudio;
class MapFile;
class MaterialCache;
class ModelDefs;
class ModelFile;
class RenderDevice;
struct ParticleEffectDef;

namespace Core {
class Object;
class Package;
}  // namespace Core

namespace Engine {

class Actor;
class MapInfo;
class ZoneInfo;

class ActorWorld {
public:
    // A trace's answer; the caller releases the references it holds.
    struct HitRecord {
        bool hit = false;
        float fraction = 1.0f;
        Geom::Vec3 point{0.0f, 0.0f, 0.0f};
        Geom::Vec3 normal{0.0f, 0.0f, 0.0f};          // of the surface hit
        Ref<Core::Object> object;                     // a second object the trace reports (a trigger passed), or null
        Ref<Core::Object> actor;                      // the actor hit, or null
        int32_t surface = -1;                         // the map triangle hit, -1 none
        uint64_t surfaceFlags = 0;                    // its polygon flags, low word first
    };

    // The loaded map's baked lights, as its file holds them: one record per
    // light, the index list the records share (a light's entries name its
    // cell-light records) and the number of cell-light records and lightmap
    // cells. Every index comes from the file, so users check each one.
    struct BakedLightRecord {
        int32_t first = 0;                            // into indices
        int32_t count = 0;
        float intensity = 1.0f;                       // the scale its cells are rebuilt with
    };
    struct BakedLights {
        std::span<BakedLightRecord> lights;
        std::span<const uint32_t> indices;
        int32_t cellLightCount = 0;
        int32_t cellCount = 0;
    };

    // One sample file of a sound definition.
    struct SoundSample {
        String file;
        int32_t loop = -1;                            // 0 or more: a looping sample
    };

    // What the actors use of a sound definition; the world owns it.
    class SoundDefInfo {
    public:
        virtual ~SoundDefInfo() = default;
        // One of the samples, or null when the definition has none.
        virtual const SoundSample* PickSample() = 0;
        // The definition's random variation, applied to a volume and a pitch.
        virtual void ApplyRandom(float& volume, float& pitch) = 0;

        float nearRadius = 0.0f;                      // "radius_min"
        float farRadius = 100.0f;                     // "radius_max"
        float volume = 1.0f;
        float pitch = 1.0f;
        float falloff = 3.0f;                         // "falloff_curve": the gain curve's exponent
        float doppler = 1.0f;                         // "doppler_factor"
        bool is2D = false;                            // "is_2d": no placement, centre pan
    };

    virtual ~ActorWorld() = default;

    static ActorWorld* Current() { return current; }
    static void SetCurrent(ActorWorld* world) { current = world; }

    virtual float GetZoneValueAt(const Geom::Vec3& point);              // 0
    virtual void AddAsyncTickActor(Ref<Actor> actor);
    virtual void PrecacheMaterial(const String& name);
    virtual void PrecacheSound(const String& name);
    virtual void PrecacheModel(const String& name);                     // the materials of its meshes
    virtual void PrecacheParticle(const String& name);                  // each emitter's material
    // The runtime's particle effect definition of that name; any thread.
    virtual Ref<ParticleEffectDef> FindParticleDef(const String& name);  // null
    virtual SoundDefInfo* FindSoundDef(const String& name);             // null
    // The audio facade; it outlives every sound source the actors made of it.
    virtual HighLevelAudio* GetAudio();                                 // null
    virtual Core::Package* GetLevelPackage();                           // null
    virtual MapInfo* GetMapInfo();                                      // null
    virtual void AddActorToLeaf(int32_t leaf, Actor* actor);
    virtual void RemoveActorFromLeaf(int32_t leaf, Actor* actor);
    virtual void CollectLeavesInBox(const Geom::Box3& box, Array<int32_t>& leaves);  // none
    virtual ZoneInfo* GetZoneAt(const Geom::Vec3& point);               // null
    virtual void PlaceDecal(const String& material, const Geom::Vec3& position, const Geom::Vec3& direction,
                            float size, float a, float b, float c);
    // The game's save slots, by name: the runtime loads or writes the save
    // of that slot at its next chance.
    virtual void LoadGame(const String& slot);
    virtual void SaveGame(const String& slot);

    // The navigation system and the renderer's debug drawing. FindRoute and
    // PickRandomNavPoint are also called from job workers, several at once.
    // FindRoute empties route, then fills it from start (its first point) to
    // goal; a triangle of -1 is the one nearest to its point. False: no route.
    virtual bool FindRoute(int32_t hullIndex, const Geom::Vec3& start, const Geom::Vec3& goal,
                           Array<Geom::Vec3>& route, int32_t startTriangle, int32_t endTriangle);
    // A random reachable point of the hull's mesh around centre; centre without a mesh.
    virtual Geom::Vec3 PickRandomNavPoint(int32_t hullIndex, const Geom::Vec3& centre, float radius, bool option);
    virtual void DebugLine(const Geom::Vec3& from, const Geom::Vec3& to, Image::Color color);  // this frame only
    virtual void DebugBox(const Geom::Box3& box, Image::Color color);                           // this frame only

    // Baked lights, zones and the physics actors' queries.
    virtual BakedLights GetBakedLights();                               // none
    virtual int32_t GetCellLightCell(int32_t cellLight);                // the cell it lights (index in range)
    virtual void MarkCellDirty(int32_t cell);                           // queues the cell's re-lighting once
    virtual bool AssignZone(ZoneInfo* zone);                            // false: no zone holds its position
    // True when the box placed at position overlaps the map or an actor other than ignore.
    virtual bool TestBox(const Geom::Box3& box, const Geom::Vec3& position, uint32_t flags, Actor* ignore);
    // Append a strong reference to each actor found, without leaveOut.
    virtual void GetActorsInBox(const Geom::Box3& box, Array<Ref<Core::Object>>& out, Actor* leaveOut);
    // sphere: centre x, y, z and radius w.
    virtual void GetActorsInRadius(const Geom::Vec4& sphere, Array<Ref<Core::Object>>& out, Actor* leaveOut);
    // The nearest actor of the class (or derived) inside the view cone of
    // fov degrees reaching |view| from the eye that a ray from the eye hits
    // first; null for a view of length 0.
    virtual Ref<Actor> CanSee(Name className, const Geom::Vec3& eye, const Geom::Vec3& view, float fov,
                              Actor* actor);
    virtual HitRecord Raycast(const Geom::Vec3& from, const Geom::Vec3& direction, float fractionLimit,
                              uint32_t mask, Actor* ignore);            // no hit

    // The loaded compiled map and what the renderer and the navigation
    // system keep beside it. Brush records are the map's groups; every
    // index the actors pass comes from object data, so the map's side
    // checks it.
    virtual MapFile* GetLoadedMap();                                    // null
    // Adds to the two counts a zone portal of the loaded map keeps: the
    // brushes that list it and those of them that leave it open. Nothing
    // without a map.
    virtual void AddToZonePortalCounts(int32_t zonePortal, int32_t brushes, int32_t open);
    // Asks the renderer to refresh the brush record's transform.
    virtual void MarkBrushForRefresh(int32_t mapBrush);
    // Rewrites the brush record's planes and render vertices for localToWorld.
    virtual void UpdateBrushTransform(const Geom::Mat4& localToWorld, int32_t mapBrush);
    // Blocks (not enabled) or opens the navigation-mesh area on every hull's mesh.
    virtual void SetNavAreaEnabled(int32_t area, bool enabled);
    // Model files made at run time (glass shards): the lightmap binding
    // every model file gets, and their render data, made with the render
    // context of the model actors and no material override.
    virtual ModelLightmapCallback GetModelLightmapCallback();           // empty
    virtual void CreateModelRenderData(ModelFile& model);

    // Physics movement: the runtime's box traces and actor tree. Flags are
    // the moving actor's collision mask (plus kSweepNoTouch); the actor
    // passed is ignored by the trace.
    struct BoxHit {
        bool hit = false;
        float fraction = 1.0f;                        // along the direction; the maximum when nothing is hit
        Geom::Vec3 normal{0.0f, 0.0f, 0.0f};
        int32_t surface = -1;                         // the hit polygon, -1 none
        uint64_t surfaceFlags = 0;                    // its polygon flags (PF_LADDER marks ladders)
        Ref<Core::Object> actor;                      // the hit actor, or null
    };
    static constexpr uint32_t kSweepNoTouch = 0x20;   // SweepAndTouch posts no touch events
    // Sweeps box from ray.c along ray.d up to maxFraction of it.
    virtual BoxHit TraceBox(const Geom::Box3& box, const Geom::Ray3& ray, float maxFraction, uint32_t flags,
                            Actor* ignore);                             // no hit
    // Moves box from ray.c by ray.d * dt, sliding along what it meets and
    // changing velocity to match; posts a touch event for each physics
    // actor touched (unless kSweepNoTouch) and wakes it; writes the normal
    // of a touched ladder polygon to ladderNormal when given. The end point.
    virtual Geom::Vec3 SweepAndTouch(const Geom::Box3& box, const Geom::Ray3& ray, Geom::Vec3& velocity, float dt,
                                     uint32_t flags, Actor* actor, Geom::Vec3* ladderNormal);  // ray.c + ray.d * dt
    virtual void UpdateActorBounds(int32_t treeSlot, const Geom::Box3& box);
    virtual void RemoveActor(int32_t treeSlot);
    // How far the frame lies between the last two physics steps, 0 to 1.
    virtual float GetPhysicsInterpolation();                           // 0

    // The model actor's: the runtime's model definitions, render device and
    // material cache (null where the world has none; a model then loads
    // without render data), the lighting probe, and the loaded map's
    // lightmap page sizes and dynamic lightmap cells. Models probe from job
    // workers, so a world answers RaycastLightmap on any thread.
    struct LightmapPageSize {
        int32_t width = 0;                            // texels
        int32_t height = 0;
    };
    static constexpr int32_t kLightmapSampleValues = 9;   // a direction, then six lighting values
    virtual ModelDefs* GetModelDefs();                                  // null
    virtual RenderDevice* GetRenderDevice();                            // null
    virtual MaterialCache* GetMaterialCache();                          // null
    // Traces from ray.c along ray.d for length units and samples the
    // lightmap at the hit; all zero without a hit.
    virtual void RaycastLightmap(float (&result)[kLightmapSampleValues], const Geom::Ray3& ray, float length,
                                 uint32_t flags);
    virtual std::span<const LightmapPageSize> GetLightmapPages();       // none
    // The cell number of each of the map's dynamic lightmap cells, in order.
    virtual std::span<const int32_t> GetDynamicLightmapCells();         // none

    // What the scripts' global natives keep in the running game: a
    // checkpoint request (the game decides what it leads to) and the name
    // of the music they started last.
    void RequestCheckpoint() { checkpointRequested_ = true; }
    bool IsCheckpointRequested() const { return checkpointRequested_; }
    void ClearCheckpointRequest() { checkpointRequested_ = false; }
    String musicName;

protected:
    ActorWorld() = default;

private:
    static inline ActorWorld* current = nullptr;
    bool checkpointRequested_ = false;
};

}  // namespace Engine
