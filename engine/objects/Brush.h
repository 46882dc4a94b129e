#pragma once
// Engine::Brush: the actor that stands for one brush of a map. Its geometry
// is not part of it: `mapBrush` names the editor map's brush group or the
// compiled map's brush record. It carries its role in the CSG build, the
// pivot for export, the zone portals it can close, a shader parameter and
// the navigation-mesh area it can block. A brush is a physics actor without
// a collision shape or movement of its own (group bits 4).
#include <cstdint>

#include "core/containers/Array.h"
#include "engine/objects/PhysActor.h"
#include "geom/Vec3.h"
#include "geom/Vec4.h"
#include "image/Color.h"

namespace Engine {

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
};

inline const char* ReflectedTypeName(const Brush*) { return "Engine::Brush"; }
inline const char* ReflectedTypeName(const Brush::CsgType*) { return "Engine::Brush::CsgType"; }

}  // namespace Engine
