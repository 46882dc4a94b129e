#pragma once
// Engine::MapInfo: the one settings object of a map (title and credits,
// music, fog and clip distances, lightmap options, navigation hulls, time
// scale and camera shake) and the store of the map's decals. A plain
// Core::Object in the map's "*meta" package, not an actor.
//
// `decals` is a ring of temporary decals whose size the renderer sets;
// `permanentDecals` only grows. A decal is free while its vertexCount <= 0.
#include <cstdint>

#include "core/containers/Array.h"
#include "core/object/Object.h"
#include "core/text/String.h"
#include "geom/Box3.h"
#include "geom/GeomTypeNames.h"
#include "geom/Vec2.h"
#include "geom/Vec3.h"
#include "geom/Vec4.h"
#include "image/Color.h"

class ClassDesc;

namespace Engine {

class MapInfo : public Core::Object {
public:
    static constexpr int32_t kDecalVertices = 10;
    static constexpr int32_t kNavHulls = 16;

    struct Lightmapping {
        bool blurDirect = false;
    };

    struct DecalVertex {
        Geom::Vec3 pos{0.0f, 0.0f, 0.0f};             // local to the carrying brush when bi >= 0, else world
        Geom::Vec2 uv{0.0f, 0.0f};
    };

    // A new decal is all zero (its box included).
    struct Decal {
        int32_t vertexCount = 0;                      // <= 0: free
        float lifetime = 0.0f;                        // seconds left; <= 0 does not age
        uint32_t flags = 0;
        Geom::Box3 box{Geom::Vec3(0.0f, 0.0f, 0.0f), Geom::Vec3(0.0f, 0.0f, 0.0f)};
        DecalVertex vertex[kDecalVertices];
        float lifetimeMin = 0.0f;
        int32_t ti = 0;                               // map triangle it was cut from
        int32_t pi = 0;                               // poly of that map triangle, for visibility
        int32_t mi = 0;                               // index into decalMaterials
        int32_t bi = 0;                               // map group carrying it (a brush's mapBrush); -1 the static world
        Geom::Vec4 plane{0.0f, 0.0f, 0.0f, 0.0f};     // of the first three vertices, cached by the renderer

        // Ages a live temporary decal; at the end of its life the record is
        // free and its vertices zero (the other fields stay).
        void Tick(float seconds);
        // box := bounds of the used vertices (vertexCount held to 0..10, as
        // it may come from a package); empty for none.
        void ComputeBox();
    };

    // One agent size for the navigation-mesh build.
    struct NavAgentHull {
        float voxelSize = 0.25f;
        float voxelHeight = 0.125f;
        float maxSlope = 45.0f;
        float agentRadius = 0.5f;
        float agentHeight = 2.0f;
        float agentStepHeight = 0.375f;
        float minRegionSurface = 16.0f;
        float cellSize = 16.0f;
        float simplifyThreshold = 0.5f;
    };

    MapInfo();
    ~MapInfo() override;

    // The next ring record that is free or temporary, its material set; null
    // for an empty ring or one holding only decals that never age.
    Decal* AllocDecal(const String& material);
    Decal* AddPermanentDecal(const String& material);  // appended, zeroed, material set
    int32_t FindOrAddDecalMaterial(const String& name);
    // Moves the time scale to target (held to 0..1) over fadeTime seconds; at once for 0 or less.
    void SetTimeScale(float target, float fadeTime);
    // Counts the camera shake down on scaled time, then moves the time scale.
    void Tick(float seconds);

    static void RegisterClass(bool doRegister);
    static void RegisterProperties(ClassDesc* classDesc, const MapInfo& sample);
    static ClassDesc* StaticClass() { return staticClass; }
    static inline ClassDesc* staticClass = nullptr;

    String title;
    String author;
    String description;
    String musicFile;
    int32_t totalKills = 0;
    int32_t totalSecrets = 0;
    float timeScale = 1.0f;                           // 0 to 1
    float targetTimeScale = 1.0f;
    float timeScaleStep = 0.0f;                       // per second; 0 = not moving
    float cameraShakeAmount = 0.0f;
    float cameraShakeTimer = 0.0f;
    float nearClip = 0.05f;
    float farClip = 4096.0f;
    float fogNear = 0.0f;
    float fogFar = 0.0f;
    float fogPower = 1.0f;
    Image::Color fogColor{0, 0, 0, 0};
    Lightmapping lightmapping;
    bool semisolidsBlockVis = false;
    int32_t editorDrawHullIndex = 0;
    int32_t numNavHulls = 1;
    NavAgentHull navHulls[kNavHulls];
    Array<String> decalMaterials;                     // each name once
    Array<Decal> decals;
    Array<Decal> permanentDecals;
    int32_t decalIndex = 0;                           // ring position of the last decal handed out
    int32_t permanentDecalsBackdrop = -1;
};

inline const char* ReflectedTypeName(const MapInfo*) { return "Engine::MapInfo"; }
inline const char* ReflectedTypeName(const MapInfo::Lightmapping*) { return "Engine::MapInfo::Lightmapping"; }
inline const char* ReflectedTypeName(const MapInfo::DecalVertex*) { return "Engine::MapInfo::DecalVertex"; }
inline const char* ReflectedTypeName(const MapInfo::Decal*) { return "Engine::MapInfo::Decal"; }
inline const char* ReflectedTypeName(const MapInfo::NavAgentHull*) { return "Engine::MapInfo::NavAgentHull"; }

}  // namespace Engine
