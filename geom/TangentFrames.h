#pragma once
// Tangent frames for texture-space effects: per triangle from positions and
// texture coordinates, then per corner smoothed over the triangles sharing
// the corner's position (same smoothing group, frames within the smoothing
// angle), made orthogonal to the corner normal with a consistent handedness,
// and welded so that equal frames come out bit-identical.
#include <cstdint>

#include "geom/Vec2.h"
#include "geom/Vec3.h"

namespace Geom {

// Three entries per triangle in every per-corner array. Corners that share a
// vertex share the same position pointer (the corner angle is found by it).
struct TangentFrameInput {
    int32_t triangleCount;
    const Vec3* const* positions;
    const Vec3* const* normals;                  // need not be unit length
    const Vec2* const* texCoords;
    const uint32_t* smoothingGroups;             // one per triangle
    Vec3* tangents;                              // out, unit length
    Vec3* bitangents;                            // out, N × T, flipped to follow the mapping
    float smoothingAngle;                        // degrees
};

void ComputeTangentFrames(const TangentFrameInput& input);
// False (outputs untouched) when the texture mapping is degenerate. Neither
// output is normalised.
bool TriangleTangentFrame(const Vec3& p0, const Vec3& p1, const Vec3& p2, const Vec2& t0, const Vec2& t1,
                          const Vec2& t2, Vec3& tangent, Vec3& bitangent);
bool TriangleTangentFrameFromArrays(const Vec3* positions, const Vec2* texCoords, Vec3& tangent, Vec3& bitangent);

}  // namespace Geom
