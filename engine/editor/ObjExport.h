#pragma once
// Options of the OBJ writer (EdMap::ExportObj) and the one spelling of
// material names in OBJ and MTL text.
#include <cstdint>

#include "core/text/String.h"

class Stream;

inline constexpr uint32_t OBJ_NO_NORMALS = 0x1;      // no normals; faces as "%d/%d"
inline constexpr uint32_t OBJ_SKIP_PORTALS = 0x4;    // drop PF_PORTAL polygons
inline constexpr uint32_t OBJ_SKIP_BOTHSIDED = 0x8;  // drop PF_BOTHSIDED polygons
inline constexpr uint32_t OBJ_SKIP_INVISIBLE = 0x10; // drop PF_INVISIBLE polygons
inline constexpr uint32_t OBJ_MOVERS = 0x20;         // also write every mover group

struct ObjExportOptions {
    Stream* stream = nullptr;                        // where the text goes; not owned
    bool skipNoCollide = false;                      // drop PF_NO_COLLIDE polygons
    float scale = 1.0f;                              // applied to positions only
    uint32_t flags = 0;                              // OBJ_*
};

// A material name as OBJ and MTL readers take it as one token: every byte of
// value 32 or less, 127 and '#' (a comment) becomes '_'; all other bytes,
// UTF-8 sequences included, stay. "usemtl" and "newmtl" both write names
// through this, so they always name the same material. Names inside the map
// are left as given.
String ObjMaterialName(const String& name);
