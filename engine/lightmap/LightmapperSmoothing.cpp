// Vertex normals: per corner, the faces around its position that lie within
// the surface's smoothing angle, weighted by area and corner angle.
#include <cmath>

#include "engine/lightmap/Lightmapper.h"
#include "geom/PointWelder.h"

namespace {

constexpr float kSmoothedNormalCell = 0.01f;
constexpr float kSmoothedNormalTolerance = 0.001f;

// The angle of triangle corners at position (one of its corners).
float CornerAngleAt(const Lightmapper& lightmapper, const LightmapTriangle& triangle, int32_t position)
{
    int32_t corner = 0;
    while (corner < 2 && triangle.positions[corner] != position)
        ++corner;
    const Geom::Vec3& p = lightmapper.positions[position];
    Geom::Vec3 a = lightmapper.positions[triangle.positions[(corner + 1) % 3]] - p;
    Geom::Vec3 b = lightmapper.positions[triangle.positions[(corner + 2) % 3]] - p;
    a.Normalize();
    b.Normalize();
    float cosine = Dot(a, b);
    return std::acos(cosine < -1.0f ? -1.0f : (cosine > 1.0f ? 1.0f : cosine));
}

}  // namespace

void Lightmapper::SmoothNormals()
{
    // The triangles around each position, as offsets into one list.
    Array<int32_t> firstUser;
    firstUser.Resize(positions.count + 1);
    for (const LightmapTriangle& triangle : triangles)
        for (int32_t position : triangle.positions)
            ++firstUser[position + 1];
    for (int32_t p = 0; p < positions.count; ++p)
        firstUser[p + 1] += firstUser[p];
    Array<int32_t> users;
    users.Resize(firstUser[positions.count]);
    Array<int32_t> filled;
    filled.Resize(positions.count);
    for (int32_t t = 0; t < triangles.count; ++t)
        for (int32_t position : triangles[t].positions)
            users[firstUser[position] + filled[position]++] = t;
    Array<float> areas;
    areas.Resize(triangles.count);
    for (int32_t t = 0; t < triangles.count; ++t)
        areas[t] = TriangleArea(t);

    Geom::PointWelder welder(kSmoothedNormalCell, kSmoothedNormalTolerance);
    Array<Geom::Vec3> collected;
    for (int32_t t = 0; t < triangles.count; ++t) {
        LightmapTriangle& triangle = triangles[t];
        const float limit = SmoothingAngleCosines[(triangle.flags >> kLightmapSmoothingShift) & 7];
        const Geom::Vec3 own = normals[triangle.planeNormal];
        for (int32_t k = 0; k < 3; ++k) {
            const int32_t position = triangle.positions[k];
            const int32_t* begin = users.items + firstUser[position];
            const int32_t* end = users.items + firstUser[position + 1];
            // A triangle always smooths with itself, even where rounding
            // leaves its normal's dot product with itself below the limit.
            auto sameSurface = [&](const LightmapTriangle& other, int32_t u) {
                return u == t || (triangle.owner >= 0 && other.owner == triangle.owner);
            };

            collected.Clear();
            for (const int32_t* u = begin; u != end; ++u) {
                const LightmapTriangle& other = triangles[*u];
                if (other.group != triangle.group)
                    continue;
                const Geom::Vec3& normal = normals[other.planeNormal];
                if (sameSurface(other, *u) || Dot(normal, own) >= limit)
                    collected.Add(normal);
            }

            Geom::Vec3 sum(0, 0, 0);
            for (const int32_t* u = begin; u != end; ++u) {
                const LightmapTriangle& other = triangles[*u];
                if (other.group != triangle.group)
                    continue;
                const Geom::Vec3& normal = normals[other.planeNormal];
                bool qualifies = sameSurface(other, *u);
                for (int32_t i = 0; i < collected.count && !qualifies; ++i)
                    qualifies = Dot(normal, collected[i]) >= limit;
                if (qualifies)
                    sum += normal * (areas[*u] * CornerAngleAt(*this, other, position));
            }
            sum.Normalize();
            welder.Weld(sum);
            if (sum.LengthSq() == 0.0f)
                sum = Geom::Vec3(1, 0, 0);
            triangle.normals[k] = WeldNormal(sum);
        }
    }
}
