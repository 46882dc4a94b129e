#pragma once
// EdVertex: the vertex of an editor polygon, a plain 68-byte record. A new
// vertex is all zero bits; containers zero-fill the vertices they add.
//
// Interpolation (Lerp, LerpBary) is how every operation makes a vertex on an
// edge or inside a polygon (clipping, edge insertion, patch subdivision), so
// texture and lightmap coordinates, patch parameters, tangents, normals and
// alpha all follow the surface.
#include <cstddef>
#include <cstdint>

#include "geom/Vec2.h"
#include "geom/Vec3.h"
#include "geom/Vec4.h"

class Stream;

inline constexpr uint16_t EV_SELECTED = 1;      // bit of EdVertex::flags; other bits are kept as found

struct EdVertex {
    Geom::Vec3 pos;
    uint16_t alpha;                              // 0..65535; the compiled map keeps the high byte
    uint16_t flags;                              // EV_SELECTED
    Geom::Vec2 uv;                               // texture coordinates
    Geom::Vec2 lightmapUv;                       // written back by the lightmapper
    Geom::Vec2 patchUv;                          // (s, t) in [0, 1] of a patch control vertex
    Geom::Vec4 tangent;                          // x, y, z unit length, w as supplied
    Geom::Vec3 normal;

    void Clear();                                // every bit zero
    void Deselect() { flags = uint16_t(flags & ~EV_SELECTED); }
    bool IsSelected() const { return (flags & EV_SELECTED) != 0; }

    // Position, uv and alpha equal as floats and integers: -0 matches +0, a
    // NaN matches nothing. Flags and the other fields are not compared.
    static bool Matches(const EdVertex& a, const EdVertex& b);
    // The vertex at parameter t from a to b; flags come from a.
    static EdVertex Lerp(const EdVertex& a, const EdVertex& b, float t);
    // a + (b - a)·s + (c - a)·t with the same rules; flags come from a.
    static EdVertex LerpBary(const EdVertex& a, const EdVertex& b, const EdVertex& c, float s, float t);

    // The editor map file's vertex record (EdPolyFile.cpp): pos, alpha, flags,
    // uv, lightmapUv, patchUv, tangent, normal, each its own transfer. Read
    // takes the file's version and leaves the fields it lacks as they are.
    // False at the first short transfer.
    bool Write(Stream& stream) const;
    bool Read(Stream& stream, uint32_t version);
};
static_assert(sizeof(EdVertex) == 68 && alignof(EdVertex) == 4);
static_assert(offsetof(EdVertex, uv) == 16 && offsetof(EdVertex, tangent) == 40 && offsetof(EdVertex, normal) == 56);
