#pragma once
// BuilderPoly: one polygon a builder plugin has handed over and not yet
// committed to the map (by BrushBuilder::AddBrush or at the end of Build).
#include <cstdint>

#include "core/containers/Array.h"
#include "core/text/String.h"
#include "geom/Vec2.h"
#include "geom/Vec3.h"

struct BuilderPoly {
    Array<Geom::Vec3> verts;                      // corners in order
    Array<Geom::Vec2> uvs;                        // per corner; no native fills it
    String material;                              // empty: the map's default material
    Geom::Vec3 texOrigin{0.0f, 0.0f, 0.0f};       // texture frame, with hasTexAxes
    Geom::Vec3 texU{0.0f, 0.0f, 0.0f};
    Geom::Vec3 texV{0.0f, 0.0f, 0.0f};
    uint64_t flags = 0;                           // PolyFlags
    bool hasTexAxes = false;                      // made by AddPolyTex
};
