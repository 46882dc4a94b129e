#pragma once
// LightmapWeldTable: the index of each distinct value of a caller's value
// array (welded positions, normals, uvs), keyed by the value packed into
// 32-bit words. LightmapEdgeChains: the same for edges, found from their
// smaller position. LightmapCornerCache: recent input corners' indexes.
//
// Open addressing with linear probing over a power-of-two slot array that is
// never more than three quarters full (a smaller table stays in the cache;
// the longer runs it makes lie in one or two cache lines). A slot holds the
// key's 32-bit hash beside the index, 8 bytes: the large tables (a plane
// normal per triangle) miss the cache on nearly every new value, and small
// slots miss less. Only a matching hash reads the caller's value to compare
// keys; growth re-places slots by their hashes without reading values.
// Values are only added.
//
// Floats are packed by their bits with -0 folded into +0, so that equal words
// are the float comparison; a NaN, equal to nothing, is never looked up.
//
// Failure: when a larger slot array cannot be had the table fills up further;
// once one slot is left a new value is handed its index without being stored,
// so a later equal value gets an index of its own (nothing is lost).
#include <bit>
#include <cstdint>
#include <cstring>

#include "core/containers/Array.h"
#include "core/containers/Hash.h"
#include "engine/lightmap/LightmapTriangle.h"
#include "geom/Vec2.h"
#include "geom/Vec3.h"

template <int32_t Words>
class LightmapWeldTable {
public:
    struct Key {
        uint32_t words[Words];
        bool operator==(const Key& other) const
        {
            for (int32_t i = 0; i < Words; ++i)
                if (words[i] != other.words[i])
                    return false;
            return true;
        }
    };

    // A key with its hash: worked out once when a look-up is prepared
    // ahead of time (Touch) and made later.
    struct Probe {
        Key key;
        uint32_t hash;
    };

    static Probe ProbeOf(const Key& key) { return {key, HashOf(key)}; }
    // Room for count values without growing; false when the heap fails.
    bool Reserve(int32_t count);
    void Clear();                                       // no values; the slot storage is kept
    int32_t Count() const { return count_; }

    // Reads the slot where a look-up of the probe begins, so that the
    // look-up made a little later finds it in the cache. A load rather than
    // a prefetch hint, which an emulated x86 drops: loads made back to back
    // wait for their cache misses together.
    void Touch(const Probe& probe) const
    {
        if (slots_.count > 0)
            (void)*static_cast<const volatile int32_t*>(
                &slots_.items[probe.hash & uint32_t(slots_.count - 1)].index);
    }
    // The index stored under the probe's key, keyAt(index) giving the key
    // of a stored index; else next, stored under it. Inline: it runs for
    // every new value of a mesh.
    template <typename KeyAt>
    [[gnu::always_inline]] int32_t FindOrAdd(const Probe& probe, int32_t next, const KeyAt& keyAt);

private:
    struct Slot {
        uint32_t hash = 0;
        int32_t index = -1;                             // -1: empty
    };
    static constexpr int32_t kFirstSlotCount = 16;
    static constexpr int32_t kMaxSlotCount = 1 << 28;
    static uint32_t HashOf(const Key& key);
    bool Grow(int32_t slotCount);
    // Every byte 0xff: each slot's index -1, as one fill of the memory
    // rather than a store per slot. A table never grown has no storage to fill.
    static void EmptySlots(Array<Slot>& slots)
    {
        if (slots.count > 0)
            std::memset(static_cast<void*>(slots.items), 0xff, sizeof(Slot) * size_t(slots.count));
    }

    Array<Slot> slots_;
    int32_t count_ = 0;
};

using LightmapVec3Table = LightmapWeldTable<3>;
using LightmapVec2Table = LightmapWeldTable<2>;

// Edges by their smaller position index: per position a chain through the
// edge list, newest first. Meshes come in order, so the chains of the
// positions in use lie close together, where a hash table would scatter
// them. A chain holds a position's first few edges; the edges of a position
// that has more (the centre of a large fan) go to a hash table instead, so no
// look-up walks far.
class LightmapEdgeChains {
public:
    // Room for edgeCount edges, and the chains of positions below
    // positionCount made ready (empty), so that their first edges need no
    // growth; false when the heap fails.
    bool Reserve(int32_t positionCount, int32_t edgeCount);
    void Clear();                                       // no edges; storage kept

    // The index of the edge (low, high, group), appended with empty triangle
    // slots when new; -1 when storage cannot grow. Inline: a mesh looks up
    // every edge of every triangle, and most look-ups walk a short chain.
    [[gnu::always_inline]] int32_t FindOrAdd(Array<LightmapEdge>& edges, int32_t low, int32_t high, int32_t group);
    // The index of the edge between positions a and b (either order) in
    // group, with triangle in its first empty slot (a third triangle is not
    // recorded); -1 when storage cannot grow.
    [[gnu::always_inline]] int32_t AddTriangle(Array<LightmapEdge>& edges, int32_t a, int32_t b, int32_t group, int32_t triangle);

private:
    static constexpr uint8_t kChainLength = 8;
    // FindOrAdd past its inline part: a new smaller position, a full chain
    // or storage to grow.
    int32_t FindOrAddSlow(Array<LightmapEdge>& edges, int32_t low, int32_t high, int32_t group);
    int32_t Append(Array<LightmapEdge>& edges, int32_t low, int32_t high, int32_t group);

    Array<int32_t> heads_;                              // per position: its newest chained edge, -1 for none
    Array<uint8_t> lengths_;                            // per position: its chain's length
    Array<int32_t> next_;                               // per edge: the next older one of its chain
    LightmapWeldTable<3> overflow_;                     // (low, high, group) past a full chain
};

// The welded indexes (position, normal, uv) of recent input corners, found
// by the corner's raw bits: a mesh's triangles share corners with the
// triangles just before them and with the row of triangles before those,
// and one hash and one comparison then answer the corner's three look-ups.
// Direct-mapped: a corner replaces the one in its slot. Corners with a NaN
// are never kept (a NaN welds to a new value each time). The bits are read
// from the values in place: a packed copy of them costs more than the hash
// where few registers hold it.
class LightmapCornerCache {
public:
    static constexpr int32_t kWords = 8;                // position, normal, uv
    static constexpr int32_t kSlotCount = 4096;         // a few rows of a large mesh, well within the cache

    struct Corner {
        uint32_t words[kWords];
        int32_t indexes[3];                             // indexes[0] -1: empty
    };

    // The slot a corner with these values' bits is kept in.
    static int32_t SlotOf(const Geom::Vec3& position, const Geom::Vec3& normal, const Geom::Vec2& uv);
    // The kept indexes of a corner with these bits, else null.
    const int32_t* Find(const Geom::Vec3& position, const Geom::Vec3& normal, const Geom::Vec2& uv) const;
    // Keeps the corner unless it has a NaN or a -1 index, or the slots
    // cannot be had. Inline: it runs for every corner a mesh welds.
    void Remember(const Geom::Vec3& position, const Geom::Vec3& normal, const Geom::Vec2& uv,
                  const int32_t (&indexes)[3]);
    void Clear();                                       // nothing kept; the slot storage stays

private:
    bool MakeSlots();                                   // kSlotCount empty slots; false when the heap fails

    Array<Corner> corners_;                             // kSlotCount once a corner was kept
};

// A float's bits with -0 as +0: equal words for equal values, NaNs aside.
inline uint32_t LightmapWeldBits(const float& value)
{
    const uint32_t bits = LightmapFloatBits(value);
    return (bits << 1) == 0 ? 0 : bits;
}

inline bool IsLightmapWeldNan(uint32_t bits) { return (bits & 0x7fffffffu) > 0x7f800000u; }

inline int32_t LightmapEdgeChains::FindOrAdd(Array<LightmapEdge>& edges, int32_t low, int32_t high, int32_t group)
{
    if (low >= heads_.count)
        return FindOrAddSlow(edges, low, high, group);
    for (int32_t e = heads_.items[low]; e >= 0; e = next_.items[e])
        if (edges.items[e].high == high && edges.items[e].group == group)
            return e;
    if (lengths_.items[low] >= kChainLength || edges.count >= edges.SlotCount() || next_.count >= next_.SlotCount())
        return FindOrAddSlow(edges, low, high, group);
    // Room in the chain and in both arrays: the new edge at the chain's head.
    const int32_t index = edges.count;
    edges.items[edges.count++] = {low, high, group, {-1, -1}};
    next_.items[next_.count++] = heads_.items[low];
    heads_.items[low] = index;
    ++lengths_.items[low];
    return index;
}

inline int32_t LightmapEdgeChains::AddTriangle(Array<LightmapEdge>& edges, int32_t a, int32_t b, int32_t group,
                                               int32_t triangle)
{
    const int32_t index = FindOrAdd(edges, a < b ? a : b, a < b ? b : a, group);
    if (index < 0)
        return index;
    LightmapEdge& edge = edges.items[index];
    if (edge.triangles[0] < 0)
        edge.triangles[0] = triangle;
    else if (edge.triangles[1] < 0)
        edge.triangles[1] = triangle;
    return index;
}

// Multiplicative mixing, the top bits taken: float bits differ mostly in
// their low and middle bits, which the products carry upwards. Spelt out
// word by word: these run for every corner of every triangle.
inline int32_t LightmapCornerCache::SlotOf(const Geom::Vec3& position, const Geom::Vec3& normal, const Geom::Vec2& uv)
{
    constexpr uint32_t k = 0x9E3779B1u;
    uint32_t h = LightmapFloatBits(position.x) * k;
    h = (h ^ LightmapFloatBits(position.y)) * k;
    h = (h ^ LightmapFloatBits(position.z)) * k;
    h = (h ^ LightmapFloatBits(normal.x)) * k;
    h = (h ^ LightmapFloatBits(normal.y)) * k;
    h = (h ^ LightmapFloatBits(normal.z)) * k;
    h = (h ^ LightmapFloatBits(uv.x)) * k;
    h = (h ^ LightmapFloatBits(uv.y)) * k;
    return int32_t((h ^ h >> 16) * 0x85EBCA6Bu >> (32 - std::countr_zero(uint32_t(kSlotCount))));
}

inline const int32_t* LightmapCornerCache::Find(const Geom::Vec3& position, const Geom::Vec3& normal,
                                                const Geom::Vec2& uv) const
{
    if (corners_.count == 0)
        return nullptr;
    const Corner& c = corners_.items[SlotOf(position, normal, uv)];
    const uint32_t differ =
        (c.words[0] ^ LightmapFloatBits(position.x)) | (c.words[1] ^ LightmapFloatBits(position.y)) |
        (c.words[2] ^ LightmapFloatBits(position.z)) | (c.words[3] ^ LightmapFloatBits(normal.x)) |
        (c.words[4] ^ LightmapFloatBits(normal.y)) | (c.words[5] ^ LightmapFloatBits(normal.z)) |
        (c.words[6] ^ LightmapFloatBits(uv.x)) | (c.words[7] ^ LightmapFloatBits(uv.y));
    return differ == 0 && c.indexes[0] >= 0 ? c.indexes : nullptr;
}

inline void LightmapCornerCache::Remember(const Geom::Vec3& position, const Geom::Vec3& normal,
                                         const Geom::Vec2& uv, const int32_t (&indexes)[3])
{
    const uint32_t words[kWords] = {LightmapFloatBits(position.x), LightmapFloatBits(position.y),
                                    LightmapFloatBits(position.z), LightmapFloatBits(normal.x),
                                    LightmapFloatBits(normal.y),   LightmapFloatBits(normal.z),
                                    LightmapFloatBits(uv.x),       LightmapFloatBits(uv.y)};
    for (uint32_t word : words)
        if (IsLightmapWeldNan(word))
            return;
    if (indexes[0] < 0 || indexes[1] < 0 || indexes[2] < 0)
        return;
    if (corners_.count == 0 && !MakeSlots())
        return;
    Corner& corner = corners_.items[SlotOf(position, normal, uv)];
    for (int32_t i = 0; i < kWords; ++i)
        corner.words[i] = words[i];
    for (int32_t i = 0; i < 3; ++i)
        corner.indexes[i] = indexes[i];
}

// One multiply per word, then the full finaliser: the slot is taken from
// the low bits, which the finaliser mixes from all of them.
template <int32_t Words>
uint32_t LightmapWeldTable<Words>::HashOf(const Key& key)
{
    constexpr uint32_t k = 0x9E3779B1u;
    uint32_t h = kHashBlockXor;
    for (int32_t i = 0; i < Words; ++i)
        h = (h ^ key.words[i]) * k;
    return HashFinalize(h);
}

template <int32_t Words>
template <typename KeyAt>
inline int32_t LightmapWeldTable<Words>::FindOrAdd(const Probe& probe, int32_t next, const KeyAt& keyAt)
{
    // Growth at three quarters; a failed growth only raises the load. One
    // slot always stays empty, so every probe ends.
    if (4 * (count_ + 1) > 3 * slots_.count)
        Grow(slots_.count < kFirstSlotCount ? kFirstSlotCount : slots_.count * 2);
    if (slots_.count == 0)
        return next;
    const uint32_t mask = uint32_t(slots_.count - 1);
    Slot* slots = slots_.items;
    const uint32_t hash = probe.hash;
    for (uint32_t i = hash & mask;; i = (i + 1) & mask) {
        Slot& slot = slots[i];
        if (slot.index < 0) {
            if (count_ + 1 < slots_.count) {
                slot = {hash, next};
                ++count_;
            }
            return next;
        }
        if (slot.hash == hash && keyAt(slot.index) == probe.key)
            return slot.index;
    }
}

template <int32_t Words>
bool LightmapWeldTable<Words>::Reserve(int32_t count)
{
    int32_t slotCount = kFirstSlotCount;
    while (3 * int64_t(slotCount) < 4 * int64_t(count) && slotCount < kMaxSlotCount)
        slotCount *= 2;
    return slotCount <= slots_.count || Grow(slotCount);
}

template <int32_t Words>
void LightmapWeldTable<Words>::Clear()
{
    EmptySlots(slots_);
    count_ = 0;
}

template <int32_t Words>
bool LightmapWeldTable<Words>::Grow(int32_t slotCount)
{
    if (slotCount > kMaxSlotCount)
        return false;
    Array<Slot> grown;
    if (!grown.SetCount(slotCount))
        return false;
    EmptySlots(grown);
    const uint32_t mask = uint32_t(slotCount - 1);
    for (const Slot& slot : slots_) {
        if (slot.index < 0)
            continue;
        uint32_t i = slot.hash & mask;
        while (grown.items[i].index >= 0)
            i = (i + 1) & mask;
        grown.items[i] = slot;
    }
    slots_ = std::move(grown);
    return true;
}

template <typename V>
[[gnu::always_inline]] inline bool HasRoomForOneMoreLightmapValue(Array<V>& values)
{
    return values.count < values.SlotCount() || values.Reserve(values.count + values.count / 2 + 16);
}

inline LightmapVec3Table::Key LightmapWeldKeyOf(const Geom::Vec3& p)
{
    return {{LightmapWeldBits(p.x), LightmapWeldBits(p.y), LightmapWeldBits(p.z)}};
}

inline LightmapVec2Table::Key LightmapWeldKeyOf(const Geom::Vec2& p)
{
    return {{LightmapWeldBits(p.x), LightmapWeldBits(p.y)}};
}

// The probe of a value's key in a table of such values.
inline LightmapVec3Table::Probe LightmapWeldProbeOf(const Geom::Vec3& p)
{
    return LightmapVec3Table::ProbeOf(LightmapWeldKeyOf(p));
}

inline LightmapVec2Table::Probe LightmapWeldProbeOf(const Geom::Vec2& p)
{
    return LightmapVec2Table::ProbeOf(LightmapWeldKeyOf(p));
}

template <int32_t Words>
bool HasLightmapWeldNan(const typename LightmapWeldTable<Words>::Key& key)
{
    for (uint32_t word : key.words)
        if (IsLightmapWeldNan(word))
            return true;
    return false;
}

// The index of value within values, found through probe (its
// LightmapWeldProbeOf) or appended; -1 when the array cannot grow. A value
// with a NaN, equal to nothing, is appended without a look-up. Room for one
// more value is made before the look-up, so an index the table stores
// always names a value. Inline, like the look-up under it: it runs for every
// new corner and every triangle's plane.
template <int32_t Words, typename V>
[[gnu::always_inline]] inline int32_t WeldProbedLightmapValue(LightmapWeldTable<Words>& table, Array<V>& values,
                                                              const V& value,
                                                              const typename LightmapWeldTable<Words>::Probe& probe)
{
    if (HasLightmapWeldNan<Words>(probe.key))
        return values.Add(value);
    if (!HasRoomForOneMoreLightmapValue(values))
        return -1;
    const int32_t index = table.FindOrAdd(probe, values.count,
                                          [&values](int32_t stored) { return LightmapWeldKeyOf(values.items[stored]); });
    if (index == values.count)
        values.items[values.count++] = value;
    return index;
}

// The index of value within values, appended when new; -1 when the array
// cannot grow.
template <int32_t Words, typename V>
int32_t WeldLightmapValue(LightmapWeldTable<Words>& table, Array<V>& values, const V& value)
{
    return WeldProbedLightmapValue(table, values, value, LightmapWeldProbeOf(value));
}
