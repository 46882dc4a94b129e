#pragma once
// Engine::Brush: the actor that stands for one brush of a map. Its geometry
// is not part of it: `mapBrush` names the editor map's brush group or the
// compiled map's brush record. It carries its role in the CSG build, the
// pivot for export, the zone portals it can close, a shader parameter and
// the navigation-mesh area it can block. A brush is a physics actor without
// a collision shape or movement of its own (group bits 4).
//
// At run time the brush reaches its compiled brush record (a group of the
// loaded map) through the current world; a `mapBrush` outside the map's
// records counts as none, and zone-portal indices outside the map's list
// are skipped, since both come from object data.
//
// Glass: ShatterGlass fans every polygon of the record from the impact point
// to its outline and splits the fan triangles at random points until no
// edge is longer than the shard size (less near the impact); each piece
// becomes a shard actor of a given class in the brush's package, showing a
// one-triangle model of its own. The split points come from one generator
// of the process, not locked: shattering stays on the main thread.
#include <cstdint>

#include "core/containers/Array.h"
#include "core/text/Name.h"
#include "engine/objects/PhysActor.h"
#include "geom/Box3.h"
#include "geom/Vec2.h"
#include "geom/Vec3.h"
#include "geom/Vec4.h"
#include "image/Color.h"

class MapFile;
struct MapGroup;

namespace Engine {

class Model;

class Brush : public PhysActor {
public:
    enum CsgType : int32_t {
        CSG_NONE = 0,
        CSG_ACTIVE = 1,
        CSG_ADD = 2,
        CSG_ADD_SEMISOLID = 3,
        CSG_ADD_NONSOLID = 4,
        CSG_SUBTRACT = 5,
    };

    Brush();
    ~Brush() override;

    // Drawn by the map renderer as geometry of its own: no CSG role, a
    // brush record, not hidden.
    bool IsVisibleNonCsg() const;
    // Closes (block) or reopens this brush's zone portals; nothing when the
    // state is already the one asked for.
    void BlockPortalVisibility(bool block);
    // Blocks or opens the navigation-mesh area; nothing without an area.
    void BlockNavArea(bool block);
    // Breaks every polygon of the brush record into shard actors of
    // shardClass, pushed along hitDir and away from the impact. Nothing for
    // a size that is not positive and finite; one call makes at most
    // kMaxGlassShards shards (the rest of the glass is left unbroken, logged).
    void ShatterGlass(Name shardClass, const Geom::Vec3& hitPos, const Geom::Vec3& hitDir, float shardSize);
    static constexpr int32_t kMaxGlassShards = 4096;

    // One vertex of shattering glass; the three are interpolated component
    // by component, without renormalising.
    struct GlassVertex {
        Geom::Vec3 position;                          // world space
        Geom::Vec3 normal;
        Geom::Vec4 tangent;
        Geom::Vec2 uv;
        Geom::Vec2 lightmapUv;
    };

    // Registers with the zone portals, places the compiled geometry, loads
    // the physics state, then applies a blocked navigation area.
    void Loaded() override;
    // Claims the brush record, sets the local box (empty when hidden) and
    // asks the renderer to refresh the record; then the actor's update.
    void UpdateRenderTransform() override;
    void TickPhysics(float seconds) override;         // nothing: the brush is moved, it does not move
    void Step(float seconds) override;                // nothing: no movement solver, no riders stepped
    // A brush-shaped body: the record's bounds under both rotations, at the
    // movement origin; otherwise the physics actor's.
    Geom::Box3 GetSweptBounds() override;
    Geom::Box3 GetMoveBounds(float seconds) override; // the swept bounds; seconds play no part

    // The editor's display colour of a CSG kind (of this brush's kind).
    static Image::Color CsgTypeColor(CsgType type);
    Image::Color GetCsgColor() const { return CsgTypeColor(csgType); }

    static void RegisterClass(bool doRegister);
    static void RegisterProperties(ClassDesc* classDesc, const Brush& sample);
    static ClassDesc* StaticClass() { return staticClass; }
    static inline ClassDesc* staticClass = nullptr;

    int32_t mapBrush = -1;                            // brush group or compiled brush record; -1 none
    CsgType csgType = CSG_NONE;
    Geom::Vec3 exportPivot{0.5f, 0.5f, 0.5f};         // relative to the bounds of the brush's polygons
    Array<int32_t> initialZonePortals;                // compiled zone portals this brush can close
    Geom::Vec4 shaderParam{0.0f, 0.0f, 0.0f, 0.0f};
    int32_t navMeshArea = -1;                         // the area this brush can block; -1 none
    bool splitNavMesh = false;
    bool navAreaBlocked = false;
    bool brushHidden = false;                         // neither drawn nor exported on its own
    bool portalsBlocked = false;                      // the last state set for the zone portals

private:
    // The brush record in the current world's loaded map; null when there is none.
    MapGroup* FindRecord() const;
    // Adds to the counts of each listed zone portal of the loaded map.
    void AddToZonePortals(int32_t brushes, int32_t open);

    // Glass (BrushGlass.cpp). One ShatterGlass call: its arguments, the
    // edge census it reuses from polygon to polygon, and its shard count.
    struct GlassShatter;
    // Fans one polygon from the impact point to its boundary edges.
    void ShatterPolygon(GlassShatter& call, const MapFile& map, int32_t polygon);
    // A packed vertex of the map placed by this brush; missing attributes are zero.
    GlassVertex GetGlassVertex(const MapFile& map, int32_t packedVertex) const;
    // Splits (a, b, c) at its longest edge while that is longer than the
    // threshold, else makes one shard of it; depth counts the splits above.
    void EmitGlassTri(GlassShatter& call, int32_t polygon, int32_t lightmapPage, const GlassVertex& a,
                      const GlassVertex& b, const GlassVertex& c, const GlassVertex& impact, int32_t depth);
    // A new model in the brush's package showing (a, b, c) around origin;
    // null when none can be made.
    Model* BuildTriangleMesh(const MapFile& map, int32_t polygon, const GlassVertex& a, const GlassVertex& b,
                             const GlassVertex& c, const Geom::Vec3& origin);
};

inline const char* ReflectedTypeName(const Brush*) { return "Engine::Brush"; }
inline const char* ReflectedTypeName(const Brush::CsgType*) { return "Engine::Brush::CsgType"; }

}  // namespace Engine
