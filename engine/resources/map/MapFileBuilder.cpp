// MapFile's builder: the deduplicating inserts and the vertex-buffer
// bookkeeping that the map export calls group by group.
#include "engine/resources/map/MapFile.h"

namespace {

// -0 and +0 compare equal, so both must be one key with one stored value;
// NaN stays (it never matches, so it is appended every time).
float FoldMapZero(float value)
{
    return value == 0.0f ? 0.0f : value;
}

Geom::Vec2 FoldMapZeros(Geom::Vec2 v)
{
    return Geom::Vec2(FoldMapZero(v.x), FoldMapZero(v.y));
}

Geom::Vec3 FoldMapZeros(Geom::Vec3 v)
{
    return Geom::Vec3(FoldMapZero(v.x), FoldMapZero(v.y), FoldMapZero(v.z));
}

Geom::Vec4 FoldMapZeros(Geom::Vec4 v)
{
    return Geom::Vec4(FoldMapZero(v.x), FoldMapZero(v.y), FoldMapZero(v.z), FoldMapZero(v.w));
}

Geom::Plane3 FoldMapZeros(const Geom::Plane3& p)
{
    return Geom::Plane3(FoldMapZeros(p.n), FoldMapZero(p.d));
}

// The index of an equal key already in map, else value appended to values
// and entered under its new index. Keys must be folded already.
template <typename T, typename H>
int32_t FindOrAppendMapValue(const T& value, Array<T>& values, HashMap<T, int32_t, H>& map)
{
    const int32_t entriesBefore = map.Count();
    auto entry = map.FindOrAdd(value);
    if (!entry)
        return -1;
    if (map.Count() == entriesBefore)
        return entry.Value();
    const int32_t index = values.Add(value);
    if (index < 0) {
        map.RemoveAt(entry.Index());
        return -1;
    }
    entry.Value() = index;
    return index;
}

}  // namespace

int32_t MapFile::AddVec3(Geom::Vec3 value, Array<Geom::Vec3>& values,
                         HashMap<Geom::Vec3, int32_t, MapFoldedValueHasher<Geom::Vec3>>& map)
{
    return FindOrAppendMapValue(FoldMapZeros(value), values, map);
}

int32_t MapFile::AddPosition(const Geom::Vec3& position)
{
    return AddVec3(position, positions, positionMap);
}

int32_t MapFile::AddNormal(const Geom::Vec3& normal)
{
    return AddVec3(normal, normals, normalMap);
}

int32_t MapFile::AddTangent(const Geom::Vec4& tangent)
{
    return FindOrAppendMapValue(FoldMapZeros(tangent), tangents, tangentMap);
}

int32_t MapFile::AddUV(const Geom::Vec2& uv)
{
    return FindOrAppendMapValue(FoldMapZeros(uv), uvs, uvMap);
}

int32_t MapFile::AddPlane(const Geom::Plane3& plane)
{
    return FindOrAppendMapValue(FoldMapZeros(plane), planes, planeMap);
}

int32_t MapFile::AddPackedVertex(const MapPackedVertex& vertex)
{
    // Indices and colours: the bytes as they are.
    return FindOrAppendMapValue(vertex, packedVertices, packedVertexMap);
}

int32_t MapFile::AddString(const String& text)
{
    if (const int32_t* index = stringMap.FindValue(text))
        return *index;
    if (strings.count >= kMaxStrings)
        return -1;
    return FindOrAppendMapValue(text, strings, stringMap);
}

int32_t MapFile::BeginVertexRange(int32_t n)
{
    if (n < 0 || n > 0xFFFF)
        return -1;
    const int32_t used = packedVertices.count - vertexBufferStart;
    if (n + used <= kMaxBufferVertices)
        return vertexBufferIndex;
    CloseVertexBuffer();
    return vertexBufferIndex;
}

void MapFile::NewVertexBuffer()
{
    CloseVertexBuffer();
}

void MapFile::CloseVertexBuffer()
{
    packedVertexMap.Clear();
    vertexBufferSizes.Add(uint32_t(packedVertices.count - vertexBufferStart));
    vertexBufferStart = packedVertices.count;
    ++vertexBufferIndex;
}

void MapFile::FinishVertexBuffer()
{
    if (packedVertices.count != vertexBufferStart)
        vertexBufferSizes.Add(uint32_t(packedVertices.count - vertexBufferStart));
}

void MapFile::ResetBuilder()
{
    positionMap.Clear();
    normalMap.Clear();
    tangentMap.Clear();
    uvMap.Clear();
    planeMap.Clear();
    packedVertexMap.Clear();
}
