/*
 * Checks, measures and serialises one piece of static mesh geometry. Write runs HoldsTogether
 * first, so the index and draw call ranges are known to fit before anything reaches the stream,
 * then logs the cache figure and writes the arrays. That figure comes from replaying the index
 * list through a simulated vertex cache, which compares whole vertices by value, so duplicates
 * stored under different indices still hit.
 */
#include "engine/compiler/MeshPart.h"

#include <cstring>

#include "core/containers/Hash.h"
#include "core/io/Stream.h"
#include "core/system/Log.h"

namespace {

constexpr int32_t kMeshPartCacheSize = 32;

template <typename T>
bool WriteMeshPartArray(Stream& stream, const Array<T>& values)
{
    // An empty array succeeds without touching the stream or items.
    return values.count == 0 || stream.WriteAll(values.items, int32_t(sizeof(T)) * values.count);
}

}  // namespace

bool MeshVertex::operator==(const MeshVertex& o) const
{
    return position.x == o.position.x && position.y == o.position.y && position.z == o.position.z &&
           texCoord.x == o.texCoord.x && texCoord.y == o.texCoord.y && lightmapCoord.x == o.lightmapCoord.x &&
           lightmapCoord.y == o.lightmapCoord.y;
}

uint32_t MeshVertex::Hash() const
{
    const float values[7] = {position.x, position.y, position.z, texCoord.x, texCoord.y, lightmapCoord.x,
                             lightmapCoord.y};
    uint32_t bits[7];
    for (int32_t i = 0; i < 7; ++i) {
        // -0.0f == 0.0f holds, so both zeros become +0 before their bits are taken.
        const float folded = values[i] == 0.0f ? 0.0f : values[i];
        std::memcpy(&bits[i], &folded, sizeof(float));
    }
    return HashBytes(bits, sizeof(bits));
}

double MeshPart::CacheMissesPerTriangle() const
{
    // Kept in order of use, with the latest key in entry 0.
    MeshVertex cache[kMeshPartCacheSize];
    int32_t cached = 0;
    int32_t misses = 0;
    for (uint16_t index : indices) {
        if (index >= positions.count || index >= texCoords.count || index >= lightmapCoords.count) {
            ++misses;                            // no vertex: nothing to find in the cache
            continue;
        }
        const MeshVertex key{positions[index], texCoords[index], lightmapCoords[index]};
        int32_t at = 0;
        while (at < cached && !(cache[at] == key))
            ++at;
        if (at == cached) {
            ++misses;
            if (cached < kMeshPartCacheSize)
                ++cached;
            // With 5 keys held, a miss makes it 6 and at 5, the new slot; with 32 held, at is 31.
            at = cached - 1;                     // the least recent drops out when full
        }
        for (; at > 0; --at)
            cache[at] = cache[at - 1];
        cache[0] = key;
    }
    // Whole triangles only: 6 indices over 4 distinct vertices give 4 misses / 2 = 2.0.
    const int32_t triangles = indices.count / 3;
    return triangles == 0 ? 0.0 : double(misses) / double(triangles);
}

void MeshPart::LogCacheMisses() const
{
    LogLine::Printf("average cache misses per triangle: %0.4lf", CacheMissesPerTriangle());
}

bool MeshPart::HoldsTogether() const
{
    if (texCoords.count != positions.count || lightmapCoords.count != positions.count)
        return false;
    for (uint16_t index : indices)
        if (index >= positions.count)
            return false;
    // Subtracting two non-negative counts cannot overflow, as firstIndex + indexCount could. Of 6
    // indices, a call for 3 may start at 3 but not at 4.
    for (const MeshDrawCall& call : drawCalls)
        if (call.firstIndex < 0 || call.indexCount < 0 || call.firstIndex > indices.count - call.indexCount)
            return false;
    return true;
}

bool MeshPart::Write(Stream& stream) const
{
    if (!HoldsTogether())
        return false;
    LogCacheMisses();
    const bool odd = indices.count % 2 != 0;
    const uint16_t padding = 0;
    // The && chain fixes the stored order and stops at the first failure; 7 indices are stored as
    // count 8 plus the padding.
    return stream.WriteValue(positions.count) && WriteMeshPartArray(stream, positions) &&
           WriteMeshPartArray(stream, texCoords) && WriteMeshPartArray(stream, lightmapCoords) &&
           stream.WriteValue(int32_t(indices.count + (odd ? 1 : 0))) && WriteMeshPartArray(stream, indices) &&
           (!odd || stream.WriteValue(padding)) && stream.WriteValue(drawCalls.count) &&
           WriteMeshPartArray(stream, drawCalls);
}
