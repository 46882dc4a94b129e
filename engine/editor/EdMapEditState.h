#pragma once
// EdMapEditState: the settings of the editor map's tools. The editing front
// end sets them; the map's operations read them. Fields whose comment says
// "front end" are read by no operation of the map.
#include <cstdint>

#include "core/containers/Delegate.h"
#include "core/text/String.h"
#include "geom/Plane.h"
#include "geom/Vec3.h"

class EdMapEditState {
public:
    // Edit modes; 0 and 5 are front-end tool modes that Cancel treats apart.
    static constexpr int32_t kModeToolPoints = 0;       // the tool collects points in EdMap::toolList
    static constexpr int32_t kModePolygons = 1;
    static constexpr int32_t kModeEdges = 2;
    static constexpr int32_t kModeVertices = 3;
    static constexpr int32_t kModeToolItems = 5;        // the tool steps through toolItem / toolStep

    // Positions in `options`.
    static constexpr int32_t kSculptPaintsMaterial = 1;
    static constexpr int32_t kTextureLock = 2;          // transforms carry the texture frame along
    static constexpr int32_t kKeepBrushGroupsApart = 3; // selecting a polygon leaves its brush group alone
    static constexpr int32_t kPickBackFaces = 4;
    static constexpr int32_t kStructuralNewPolys = 5;   // builder and hull polygons get PF_STRUCTURAL
    static constexpr int32_t kPickStructuralOnly = 6;
    static constexpr int32_t kOptionCount = 16;

    // Nothing when mode is current; else stores it, resets the tool item and
    // step, and calls onModeChanged with it.
    void SetEditMode(int32_t newMode);
    void FlipPlanePoints();                             // first and third point exchanged; toolStep 0
    // The plane through the three plane points once a tool has placed them
    // (toolItem >= 1): normal (p2 - p0) x (p1 - p0), unit unless zero; else the zero plane.
    Geom::Plane3 GetPlane() const;
    bool Option(int32_t index) const { return options[index] != 0; }

    Delegate<void(int32_t)> onModeChanged;
    Geom::Vec3 toolOrigin{0.0f, 0.0f, 0.0f};            // front end
    Geom::Vec3 toolDirection{1.0f, 0.0f, 0.0f};         // front end
    String actorClass{"DummyActor"};                    // class of actors the front end places
    String toolText;                                    // front end
    float toolValues[5] = {180.0f, 5.0f, 5.0f, 0.9f, 1.0f};  // front end
    int32_t toolValue = 0;                              // front end
    Geom::Vec3 planePoints[3] = {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};
    int32_t toolItem = -1;                              // item of the active tool; -1 none
    int32_t toolStep = 0;
    int32_t revolveSteps = 8;
    int32_t revolveAngle = 90;                          // degrees
    float revolvePitch = 0.0f;                          // advance along the axis per step
    uint8_t revolveStepped = 0;                         // stepped mode (only with a pitch)
    int32_t mode = kModePolygons;
    int32_t sculptMode = 0;
    float sculptRadius = 4.0f;
    float sculptStrength = 0.05f;
    float sculptFalloff = 1.0f;
    uint8_t options[kOptionCount] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
};
