// Reorganising a model's submeshes: the vertex-cache order of one submesh
// and the closing of the gaps that shrunk submeshes leave.
#include <cstring>

#include "core/system/Log.h"
#include "engine/compiler/VertexCacheOptimizer.h"
#include "engine/model/ModelFile.h"

// Works on a flat copy of the submesh's indices, so the triangles stay untouched if the copy
// cannot be allocated or the new order measures worse.
void ModelFile::OptimizeSubmesh(ModelSubmesh& submesh)
{
    Array<uint32_t> indices;
    if (!indices.SetCount(int32_t(submesh.triangleCount) * 3))
        return;
    for (uint32_t t = 0; t < submesh.triangleCount; ++t)
        std::memcpy(indices.items + 3 * t, triangles[int32_t(submesh.firstTriangle + t)].vertices,
                    sizeof(uint32_t) * 3);
    const float before = VertexCacheOptimizer::AverageCacheMisses(indices.items, indices.count);
    const bool optimized = VertexCacheOptimizer::Optimize(indices);
    const float after = VertexCacheOptimizer::AverageCacheMisses(indices.items, indices.count);
    LogLine::Printf("old avg cache misses per vertex index: %g", double(before));
    LogLine::Printf("new avg cache misses per vertex index: %g (optimized: %d)", double(after), optimized ? 1 : 0);
    // Written as a negation so that a NaN average is rejected too.
    if (!(after <= before))
        return;
    // The count comes from the list, so if Optimize returns fewer indices the submesh shrinks and
    // leaves a gap for CompactSubmeshes.
    submesh.triangleCount = uint32_t(indices.count / 3);
    for (uint32_t t = 0; t < submesh.triangleCount; ++t)
        std::memcpy(triangles[int32_t(submesh.firstTriangle + t)].vertices, indices.items + 3 * t,
                    sizeof(uint32_t) * 3);
}

// Needs the submeshes in ascending order of firstTriangle. With submeshes at 0 (8 triangles) and
// 10 (5 triangles), triangles 10 to 14 move down to 8 and the second submesh then starts at 8.
// Triangle numbers change, so trees built earlier no longer match.
void ModelFile::CompactSubmeshes()
{
    uint32_t removed = 0;
    for (int32_t i = 0; i < submeshes.count; ++i) {
        ModelSubmesh& submesh = submeshes[i];
        submesh.firstTriangle -= removed;
        const uint32_t end = submesh.firstTriangle + submesh.triangleCount;
        // The next submesh's start, or the end of the triangles after the last one.
        const uint32_t next = i + 1 < submeshes.count ? submeshes[i + 1].firstTriangle - removed
                                                      : uint32_t(triangles.count);
        // Also skips an overlap, where the unsigned subtraction below would wrap.
        if (next <= end)
            continue;
        const uint32_t gap = next - end;
        // The ranges can overlap when the tail is longer than the gap, so memcpy would not do.
        std::memmove(static_cast<void*>(triangles.items + end), triangles.items + next,
                     sizeof(ModelTriangle) * (uint32_t(triangles.count) - next));
        triangles.SetCount(triangles.count - int32_t(gap));
        removed += gap;
    }
}
