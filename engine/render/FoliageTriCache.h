#pragma once
// FoliageTriCache: the generated plants of recently seen foliage triangles.
// Plants of one triangle form a chain through `next`; an entry names its
// triangle and the chain's first plant. Entries unused for five seconds are
// evicted; plant and entry slots are reused through index allocators, so a
// steady scene allocates nothing.
//
// The map renderer keeps the main cache and a staging cache: the frame's
// jobs build into staging under the foliage lock, the next tick merges
// staging into the main cache and ages it. The frame's workers read the
// main cache's entryMap and entries without a lock; their only write is the
// idempotent age reset of Find.
#include <cstdint>

#include "core/containers/Array.h"
#include "core/containers/HashMap.h"
#include "core/containers/IndexAllocator.h"
#include "engine/runtime/LightmapSample.h"
#include "geom/Box3.h"
#include "geom/Mat4.h"

class ModelFile;
struct FoliagePlant;

// One generated plant of a material's plant type.
struct FoliagePlantInstance {
    ModelFile* model = nullptr;                  // the type's model
    const FoliagePlant* type = nullptr;          // null for a free slot
    Geom::Mat4 transform;                        // rotation and scale in rows 0-2, the foot in row 3
    int32_t next = -1;                           // next plant of the triangle, -1 last
    Geom::Box3 bounds;                           // the model's bounds through transform
    LightmapSample lighting;                     // no directional part; ambient as sqrt(c) x 0.85
    float phase = 0.0f;                          // 0..1, for the shader's sway
    float fadeVariation = 0.0f;                  // 0..1, shortens the visible distance
};
static_assert(sizeof(FoliagePlantInstance) == 144, "the plant record is 144 bytes");

struct FoliageTriEntry {
    int32_t firstPlant = -1;
    Geom::Box3 bounds;                           // union of its plants' bounds
    int32_t triangle = -1;                       // the map triangle; -1 for a free entry
    float age = 0.0f;                            // seconds since last used
};

class FoliageTriCache {
public:
    static constexpr float kMaxAge = 5.0f;       // an entry older than this is evicted

    // Stores entry under a fresh index, mapping its triangle there; the
    // caller's record receives the slot's old contents. The index, or -1
    // (nothing stored) when memory runs out.
    int32_t Insert(FoliageTriEntry& entry);
    int32_t Find(int32_t triangle);              // the entry index (its age reset to 0), or -1
    int32_t AllocPlant();                        // a fresh plant slot, or -1 when memory runs out
    void FreePlant(int32_t index);
    void Clear();                                // nothing left; storage kept
    void Evict(int32_t triangle);                // the entry and its plants freed
    // The other cache's entries whose triangles this one lacks, copied in
    // index order with their chains; then the other is cleared.
    void Merge(FoliageTriCache& other);
    void Tick(float seconds);                    // ages the entries, evicting those past kMaxAge

    Array<FoliagePlantInstance> plants;
    IndexAllocator plantSlots;
    Array<FoliageTriEntry> entries;
    IndexAllocator entrySlots;
    HashMap<int32_t, int32_t> entryMap;          // triangle to entry index
};
