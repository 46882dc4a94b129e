#include "engine/lightmap/LightmapWeldTable.h"

namespace {

template <typename V>
bool HasRoomForOneMoreLightmapValue(Array<V>& values)
{
    return values.count < values.SlotCount() || values.Reserve(values.count + values.count / 2 + 16);
}

// Room for one more value is made before the look-up, so an index the
// table stores always names a value.
LightmapVec3Table::Key LightmapWeldKeyOf(const Geom::Vec3& p)
{
    return {{LightmapWeldBits(p.x), LightmapWeldBits(p.y), LightmapWeldBits(p.z)}};
}

LightmapVec2Table::Key LightmapWeldKeyOf(const Geom::Vec2& p) { return {{LightmapWeldBits(p.x), LightmapWeldBits(p.y)}}; }

template <int32_t Words, typename V>
int32_t WeldAppendedLightmapValue(LightmapWeldTable<Words>& table, Array<V>& values, const V& value,
                                  const typename LightmapWeldTable<Words>::Key& key)
{
    if (!HasRoomForOneMoreLightmapValue(values))
        return -1;
    const int32_t index =
        table.FindOrAdd(key, values.count, [&values](int32_t stored) { return LightmapWeldKeyOf(values[stored]); });
    if (index == values.count)
        values.Add(value);
    return index;
}

}  // namespace

int32_t WeldLightmapValue(LightmapVec3Table& table, Array<Geom::Vec3>& values, const Geom::Vec3& p)
{
    const LightmapVec3Table::Key key = LightmapWeldKeyOf(p);
    if (IsLightmapWeldNan(key.words[0]) || IsLightmapWeldNan(key.words[1]) || IsLightmapWeldNan(key.words[2]))
        return values.Add(p);
    return WeldAppendedLightmapValue(table, values, p, key);
}

void PrefetchLightmapValue(const LightmapVec3Table& table, const Geom::Vec3& p)
{
    table.Prefetch(LightmapWeldKeyOf(p));
}

int32_t WeldLightmapValue(LightmapVec2Table& table, Array<Geom::Vec2>& values, const Geom::Vec2& p)
{
    const LightmapVec2Table::Key key = LightmapWeldKeyOf(p);
    if (IsLightmapWeldNan(key.words[0]) || IsLightmapWeldNan(key.words[1]))
        return values.Add(p);
    return WeldAppendedLightmapValue(table, values, p, key);
}

bool LightmapEdgeChains::Reserve(int32_t positionCount, int32_t edgeCount)
{
    // Lengths first: the inline look-up trusts every position below the
    // heads' count to have its length.
    return (positionCount <= heads_.count ||
            (lengths_.Resize(positionCount, 0) && heads_.Resize(positionCount, -1))) &&
           next_.Reserve(edgeCount);
}

void LightmapEdgeChains::Clear()
{
    heads_.Clear();
    lengths_.Clear();
    next_.Clear();
    overflow_.Clear();
}

int32_t LightmapEdgeChains::FindOrAddSlow(Array<LightmapEdge>& edges, int32_t low, int32_t high, int32_t group)
{
    if (low >= heads_.count && !(lengths_.Resize(low + 1, 0) && heads_.Resize(low + 1, -1)))
        return -1;
    for (int32_t e = heads_[low]; e >= 0; e = next_[e])
        if (edges[e].high == high && edges[e].group == group)
            return e;
    if (lengths_[low] < kChainLength) {
        const int32_t index = Append(edges, low, high, group);
        if (index >= 0) {
            next_[index] = heads_[low];
            heads_[low] = index;
            ++lengths_[low];
        }
        return index;
    }
    const LightmapWeldTable<3>::Key key{{uint32_t(low), uint32_t(high), uint32_t(group)}};
    // Room first, so that the index the table stores is always appended.
    if (!HasRoomForOneMoreLightmapValue(edges) || !HasRoomForOneMoreLightmapValue(next_))
        return -1;
    const int32_t index = overflow_.FindOrAdd(key, edges.count, [&edges](int32_t stored) {
        const LightmapEdge& edge = edges[stored];
        return LightmapWeldTable<3>::Key{{uint32_t(edge.low), uint32_t(edge.high), uint32_t(edge.group)}};
    });
    if (index == edges.count)
        Append(edges, low, high, group);
    return index;
}

// The new edge and its chain link (-1 until the caller chains it).
int32_t LightmapEdgeChains::Append(Array<LightmapEdge>& edges, int32_t low, int32_t high, int32_t group)
{
    if (next_.Add(-1) < 0)
        return -1;
    const int32_t index = edges.Add({low, high, group, {-1, -1}});
    if (index < 0)
        next_.RemoveAt(next_.count - 1);
    return index;
}

void LightmapCornerCache::Remember(const uint32_t (&words)[kWords], const int32_t (&indexes)[3])
{
    for (uint32_t word : words)
        if (IsLightmapWeldNan(word))
            return;
    if (indexes[0] < 0 || indexes[1] < 0 || indexes[2] < 0)
        return;
    if (corners_.count == 0 && !corners_.Resize(kSlotCount, Corner{{}, {-1, -1, -1}}))
        return;
    Corner& corner = corners_.items[SlotOf(words)];
    for (int32_t i = 0; i < kWords; ++i)
        corner.words[i] = words[i];
    for (int32_t i = 0; i < 3; ++i)
        corner.indexes[i] = indexes[i];
}

void LightmapCornerCache::Clear()
{
    for (Corner& corner : corners_)
        corner.indexes[0] = -1;
}
