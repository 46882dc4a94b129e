// The builder's stored record: its output, field by field in 4-byte
// transfers. The record comes from map files, so Read sizes nothing from a
// count the stream cannot back and refuses triangles whose indices leave the
// lists it read.
#include "core/io/Stream.h"
#include "engine/editor/NavMeshBuilder.h"

namespace {

// Smallest stored sizes, bytes.
inline constexpr int64_t kNavVertexBytes = 12;
inline constexpr int64_t kNavTriangleBytes = 32;
inline constexpr int64_t kNavRegionBytes = 20;
inline constexpr int64_t kNavPointBytes = 16;

// How many of count stored elements the list may hold before they are read:
// all when the stream holds their bytes; else, on a sized stream, as many as
// it holds, and on an unsized one the elements the list already has. The rest
// are appended as they arrive, so a false count runs out of bytes first.
int32_t NavSlotsBeforeReading(Stream& stream, int32_t count, int64_t elementBytes, int32_t held)
{
    const int64_t left = stream.BytesLeft();
    if (left < 0)
        return count < held ? count : held;
    const int64_t fits = left / elementBytes;
    return int64_t(count) <= fits ? count : int32_t(fits);
}

// Reads count elements into list (sized as above first), each by read.
template <typename T, typename ReadOne>
bool NavReadList(Stream& stream, Array<T>& list, int32_t count, int64_t elementBytes, ReadOne readOne)
{
    if (count < 0)
        count = 0;
    if (!list.Resize(NavSlotsBeforeReading(stream, count, elementBytes, list.count)))
        return false;
    for (int32_t i = 0; i < count; ++i) {
        if (i == list.count && !list.Resize(i + 1))
            return false;
        if (!readOne(list[i]))
            return false;
    }
    return true;
}

bool NavIndexInRange(int32_t index, int32_t low, int32_t end)
{
    return index >= low && index < end;
}

bool NavTriangleIndicesValid(const NavTriangle& t, int32_t vertexCount, int32_t triangleCount, int32_t regionCount)
{
    return NavIndexInRange(t.vert0, 0, vertexCount) && NavIndexInRange(t.vert1, 0, vertexCount) &&
           NavIndexInRange(t.vert2, 0, vertexCount) && NavIndexInRange(t.adj0, -1, triangleCount) &&
           NavIndexInRange(t.adj1, -1, triangleCount) && NavIndexInRange(t.adj2, -1, triangleCount) &&
           NavIndexInRange(t.region, 0, regionCount);
}

}  // namespace

bool NavOutlinePoint::Write(Stream& stream) const
{
    return position.Write(stream) && stream.WriteValue(flags);
}

bool NavOutlinePoint::Read(Stream& stream)
{
    return position.Read(stream) && stream.ReadValue(flags);
}

bool NavRegion::Write(Stream& stream) const
{
    if (!stream.WriteValue(outline.count))
        return false;
    for (const NavOutlinePoint& p : outline)
        if (!p.Write(stream))
            return false;
    return stream.WriteValue(area) && stream.WriteValue(reserved[0]) && stream.WriteValue(reserved[1]) &&
           stream.WriteValue(reserved[2]);
}

bool NavRegion::Read(Stream& stream)
{
    int32_t count = 0;
    if (!stream.ReadValue(count))
        return false;
    if (!NavReadList(stream, outline, count, kNavPointBytes, [&stream](NavOutlinePoint& p) { return p.Read(stream); }))
        return false;
    return stream.ReadValue(area) && stream.ReadValue(reserved[0]) && stream.ReadValue(reserved[1]) &&
           stream.ReadValue(reserved[2]);
}

bool NavTriangle::Write(Stream& stream) const
{
    const int32_t* words = &vert0;
    for (int32_t i = 0; i < 8; ++i)
        if (!stream.WriteValue(words[i]))
            return false;
    return true;
}

bool NavTriangle::Read(Stream& stream)
{
    int32_t* words = &vert0;
    for (int32_t i = 0; i < 8; ++i)
        if (!stream.ReadValue(words[i]))
            return false;
    return true;
}

bool NavMeshBuilder::Write(Stream& stream) const
{
    if (!gridBounds.Write(stream) || !stream.WriteValue(tileSize) || !stream.WriteValue(vertices.count))
        return false;
    for (const Geom::Vec3& v : vertices)
        if (!v.Write(stream))
            return false;
    if (!stream.WriteValue(triangles.count))
        return false;
    for (const NavTriangle& t : triangles)
        if (!t.Write(stream))
            return false;
    if (!stream.WriteValue(regions.count))
        return false;
    for (const NavRegion& r : regions)
        if (!r.Write(stream))
            return false;
    return true;
}

bool NavMeshBuilder::Read(Stream& stream)
{
    int32_t count = 0;
    if (!gridBounds.Read(stream) || !stream.ReadValue(tileSize) || !stream.ReadValue(count))
        return false;
    if (!NavReadList(stream, vertices, count, kNavVertexBytes, [&stream](Geom::Vec3& v) { return v.Read(stream); }))
        return false;
    if (!stream.ReadValue(count) ||
        !NavReadList(stream, triangles, count, kNavTriangleBytes, [&stream](NavTriangle& t) { return t.Read(stream); }))
        return false;
    if (!stream.ReadValue(count) ||
        !NavReadList(stream, regions, count, kNavRegionBytes, [&stream](NavRegion& r) { return r.Read(stream); }))
        return false;
    for (const NavTriangle& t : triangles)
        if (!NavTriangleIndicesValid(t, vertices.count, triangles.count, regions.count))
            return false;
    return true;
}
