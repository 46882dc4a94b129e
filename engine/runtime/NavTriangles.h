#pragma once
// Small reads of one hull's triangles shared by the navigation queries.
#include <cstdint>

#include "engine/resources/map/MapNavMesh.h"
#include "geom/Vec3.h"

namespace NavTriangles {

inline constexpr int32_t kBlockedFlag = 1;       // bit 0 of a triangle's flags and of its route flags

inline bool IsBlocked(const MapNavMesh& mesh, int32_t triangle)
{
    return (mesh.triangles[triangle].flags & kBlockedFlag) != 0;
}

inline void Corners(const MapNavMesh& mesh, int32_t triangle, Geom::Vec3 (&corners)[3])
{
    const MapNavTriangle& t = mesh.triangles[triangle];
    for (int32_t k = 0; k < 3; ++k)
        corners[k] = mesh.vertices[t.vertices[k]];
}

// Points are matched to triangles half an agent height below them, and path
// corners are raised by as much.
inline float HalfHeight(const MapNavMesh& mesh)
{
    return mesh.agentHeight * 0.5f;
}

inline Geom::Vec3 Raised(const Geom::Vec3& point, float height)
{
    return Geom::Vec3(point.x, point.y, point.z + height);
}

}  // namespace NavTriangles
