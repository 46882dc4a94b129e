#include "engine/lightmap/LightmapWeldTable.h"

namespace {

// Room for one more value is made before the look-up, so an index the
// table stores always names a value.
template <int32_t Words, typename V>
int32_t WeldAppendedLightmapValue(LightmapWeldTable<Words>& table, Array<V>& values, const V& value,
                                  const typename LightmapWeldTable<Words>::Key& key)
{
    if (const int32_t recent = table.FindRecent(key); recent >= 0)
        return recent;
    if (values.count == values.SlotCount() && !values.Reserve(values.count + values.count / 2 + 16))
        return -1;
    const int32_t index = table.FindOrAdd(key, values.count);
    if (index == values.count)
        values.Add(value);
    return index;
}

}  // namespace

int32_t WeldLightmapValue(LightmapVec3Table& table, Array<Geom::Vec3>& values, const Geom::Vec3& p)
{
    const LightmapVec3Table::Key key{{LightmapWeldBits(p.x), LightmapWeldBits(p.y), LightmapWeldBits(p.z)}};
    if (IsLightmapWeldNan(key.words[0]) || IsLightmapWeldNan(key.words[1]) || IsLightmapWeldNan(key.words[2]))
        return values.Add(p);
    return WeldAppendedLightmapValue(table, values, p, key);
}

int32_t WeldLightmapValue(LightmapVec2Table& table, Array<Geom::Vec2>& values, const Geom::Vec2& p)
{
    const LightmapVec2Table::Key key{{LightmapWeldBits(p.x), LightmapWeldBits(p.y)}};
    if (IsLightmapWeldNan(key.words[0]) || IsLightmapWeldNan(key.words[1]))
        return values.Add(p);
    return WeldAppendedLightmapValue(table, values, p, key);
}

int32_t WeldLightmapEdge(LightmapEdgeTable& table, Array<LightmapEdge>& edges, int32_t low, int32_t high,
                         int32_t group)
{
    const LightmapEdgeTable::Key key{{uint32_t(low), uint32_t(high), uint32_t(group)}};
    return WeldAppendedLightmapValue(table, edges, LightmapEdge{low, high, group, {-1, -1}}, key);
}
