#pragma once
// The 64-bit flag word of editor polygons. The import plugin's script constant
// table declares the same names with the same values; kPolyFlagTable lists
// them once so that the two can be compared. Bits 41-63 carry no meaning and
// are preserved by every operation.
//
// Three multi-bit fields are presented as monotonic levels whose default is
// stored as 0: the stored value is (level - levelOfZero) modulo the field
// size, read back as a signed number of the field's width plus levelOfZero.
#include <cstdint>

inline constexpr uint64_t PF_UV_MATRIX = 1ull << 0;          // uv from the texture frame, else the vertices' own
inline constexpr uint64_t PF_STRUCTURAL = 1ull << 1;         // occludes for visibility
inline constexpr uint64_t PF_SKY = 1ull << 2;
inline constexpr uint64_t PF_BOTHSIDED = 1ull << 3;
inline constexpr uint64_t PF_NO_COLLIDE = 1ull << 4;
inline constexpr uint64_t PF_INVISIBLE = 1ull << 5;          // also does not block light
inline constexpr uint64_t PF_LMAP_DETAIL_SHIFT = 6;
inline constexpr uint64_t PF_LMAP_DETAIL_MASK = 0xFull << PF_LMAP_DETAIL_SHIFT;
inline constexpr uint64_t PF_HIDDEN = 1ull << 10;            // hidden in the editor
inline constexpr uint64_t PF_CSG = 1ull << 11;               // CSG brush polygon or fragment
inline constexpr uint64_t PF_PORTAL = 1ull << 12;            // zone portal
inline constexpr uint64_t PF_NO_SHADOW = 1ull << 13;
inline constexpr uint64_t PF_PATCH_TESS_SHIFT = 14;
inline constexpr uint64_t PF_PATCH_TESS_MASK = 0x3ull << PF_PATCH_TESS_SHIFT;
inline constexpr uint64_t PF_NO_TFIX = 1ull << 16;           // no T-junction repair, no collinear removal
inline constexpr uint64_t PF_PATCH_NO_CURVE = 1ull << 17;    // control points are the surface points
inline constexpr uint64_t PF_RENDER_GROUP = 1ull << 18;
inline constexpr uint64_t PF_HINT = 1ull << 19;              // BSP hint split plane
inline constexpr uint64_t PF_OVERSAMPLE_SHIFT = 20;
inline constexpr uint64_t PF_OVERSAMPLE_MASK = 0x3ull << PF_OVERSAMPLE_SHIFT;
inline constexpr uint64_t PF_SMOOTH_SHIFT = 22;
inline constexpr uint64_t PF_SMOOTH_MASK = 0x7ull << PF_SMOOTH_SHIFT;
inline constexpr uint64_t PF_USABLE = 1ull << 25;
inline constexpr uint64_t PF_NO_RAYCAST = 1ull << 26;
inline constexpr uint64_t PF_LADDER = 1ull << 27;
inline constexpr uint64_t PF_NAV_SKIP = 1ull << 28;
inline constexpr uint64_t PF_NAV_BLOCK = 1ull << 29;
inline constexpr uint64_t PF_NAV_WALKABLE = 1ull << 30;
inline constexpr uint64_t PF_NO_PLANE = 1ull << 31;          // rendering hint, ignored when grouping
inline constexpr uint64_t PF_PORTAL_DAMP_SHIFT = 32;
inline constexpr uint64_t PF_PORTAL_DAMP_MASK = 0xFull << PF_PORTAL_DAMP_SHIFT;
inline constexpr uint64_t PF_LMAP_SPLIT_SHIFT = 36;
inline constexpr uint64_t PF_LMAP_SPLIT_MASK = 0x7ull << PF_LMAP_SPLIT_SHIFT;
inline constexpr uint64_t PF_NO_DECALS = 1ull << 39;
inline constexpr uint64_t PF_NO_VIS_RAYCAST = 1ull << 40;

inline constexpr uint64_t PF_PORTAL_MASK = PF_PORTAL | PF_HINT;

struct PolyFlagName {
    const char* name;
    uint64_t value;
};

// Every named constant above, masks and shifts included, in bit order.
inline constexpr PolyFlagName kPolyFlagTable[] = {
    {"PF_UV_MATRIX", PF_UV_MATRIX},
    {"PF_STRUCTURAL", PF_STRUCTURAL},
    {"PF_SKY", PF_SKY},
    {"PF_BOTHSIDED", PF_BOTHSIDED},
    {"PF_NO_COLLIDE", PF_NO_COLLIDE},
    {"PF_INVISIBLE", PF_INVISIBLE},
    {"PF_LMAP_DETAIL_MASK", PF_LMAP_DETAIL_MASK},
    {"PF_HIDDEN", PF_HIDDEN},
    {"PF_CSG", PF_CSG},
    {"PF_PORTAL", PF_PORTAL},
    {"PF_NO_SHADOW", PF_NO_SHADOW},
    {"PF_PATCH_TESS_MASK", PF_PATCH_TESS_MASK},
    {"PF_NO_TFIX", PF_NO_TFIX},
    {"PF_PATCH_NO_CURVE", PF_PATCH_NO_CURVE},
    {"PF_RENDER_GROUP", PF_RENDER_GROUP},
    {"PF_HINT", PF_HINT},
    {"PF_OVERSAMPLE_MASK", PF_OVERSAMPLE_MASK},
    {"PF_SMOOTH_MASK", PF_SMOOTH_MASK},
    {"PF_USABLE", PF_USABLE},
    {"PF_NO_RAYCAST", PF_NO_RAYCAST},
    {"PF_LADDER", PF_LADDER},
    {"PF_NAV_SKIP", PF_NAV_SKIP},
    {"PF_NAV_BLOCK", PF_NAV_BLOCK},
    {"PF_NAV_WALKABLE", PF_NAV_WALKABLE},
    {"PF_NO_PLANE", PF_NO_PLANE},
    {"PF_PORTAL_DAMP_MASK", PF_PORTAL_DAMP_MASK},
    {"PF_LMAP_SPLIT_MASK", PF_LMAP_SPLIT_MASK},
    {"PF_NO_DECALS", PF_NO_DECALS},
    {"PF_NO_VIS_RAYCAST", PF_NO_VIS_RAYCAST},
    {"PF_PORTAL_MASK", PF_PORTAL_MASK},
    {"PF_LMAP_DETAIL_SHIFT", PF_LMAP_DETAIL_SHIFT},
    {"PF_PATCH_TESS_SHIFT", PF_PATCH_TESS_SHIFT},
    {"PF_OVERSAMPLE_SHIFT", PF_OVERSAMPLE_SHIFT},
    {"PF_SMOOTH_SHIFT", PF_SMOOTH_SHIFT},
    {"PF_PORTAL_DAMP_SHIFT", PF_PORTAL_DAMP_SHIFT},
    {"PF_LMAP_SPLIT_SHIFT", PF_LMAP_SPLIT_SHIFT},
};

// A multi-bit field of the flag word and how its stored value maps to a level.
struct PolyFlagField {
    uint32_t shift;
    uint32_t width;          // bits
    int32_t levelOfZero;     // level stored as 0; 0 for fields stored as the level itself
    bool signedStore;        // stored value read as a signed number of the field's width
};

inline constexpr PolyFlagField kLightmapDetailField{uint32_t(PF_LMAP_DETAIL_SHIFT), 4, 8, true};
inline constexpr PolyFlagField kPatchTessField{uint32_t(PF_PATCH_TESS_SHIFT), 2, 2, true};
inline constexpr PolyFlagField kSmoothingField{uint32_t(PF_SMOOTH_SHIFT), 3, 4, true};
inline constexpr PolyFlagField kOversampleField{uint32_t(PF_OVERSAMPLE_SHIFT), 2, 0, false};
inline constexpr PolyFlagField kPortalDampField{uint32_t(PF_PORTAL_DAMP_SHIFT), 4, 0, false};
inline constexpr PolyFlagField kLightmapSplitField{uint32_t(PF_LMAP_SPLIT_SHIFT), 3, 0, false};

constexpr int32_t GetPolyFlagField(uint64_t flags, PolyFlagField field)
{
    const uint64_t mask = (1ull << field.width) - 1;
    const int32_t stored = int32_t((flags >> field.shift) & mask);
    if (!field.signedStore)
        return stored;
    const int32_t half = int32_t(1) << (field.width - 1);
    return (stored >= half ? stored - 2 * half : stored) + field.levelOfZero;
}

// Replaces only the field's bits; a level outside the range wraps into it.
constexpr uint64_t SetPolyFlagField(uint64_t flags, PolyFlagField field, int32_t level)
{
    const uint64_t mask = (1ull << field.width) - 1;
    const uint64_t stored = uint64_t(uint32_t(level - field.levelOfZero)) & mask;
    return (flags & ~(mask << field.shift)) | (stored << field.shift);
}
