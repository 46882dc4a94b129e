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

// The corners around each position: corner ids (triangle * 3 + corner) as
// runs of one list, a position's run from first[p] to first[p + 1].
struct SmoothingCornerRuns {
    Array<int32_t> first;
    Array<int32_t> corners;

    void Build(const Array<LightmapTriangle>& triangles, int32_t positionCount)
    {
        first.Resize(positionCount + 1);
        for (const LightmapTriangle& triangle : triangles)
            for (int32_t position : triangle.positions)
                ++first[position + 1];
        for (int32_t p = 0; p < positionCount; ++p)
            first[p + 1] += first[p];
        corners.Resize(first[positionCount]);
        Array<int32_t> filled;
        filled.Resize(positionCount);
        for (int32_t t = 0; t < triangles.count; ++t)
            for (int32_t k = 0; k < 3; ++k) {
                const int32_t position = triangles[t].positions[k];
                corners[first[position] + filled[position]++] = t * 3 + k;
            }
    }
};

// The last smoothed normal of a position, by the set of its corners that
// went into the sum (a bit per corner of the run, runs of up to 32 corners):
// the same set gives the same sum bit for bit. The welded index is kept
// when the welder stored the sum as it was, since welding that point again
// always gives it back; otherwise the sum is welded again.
struct SmoothingMemo {
    static constexpr int32_t kMaxCorners = 32;
    Array<uint32_t> sets;                       // 0: nothing kept
    Array<Geom::Vec3> sums;
    Array<int32_t> normals;                     // -1: weld again
};

}  // namespace

void Lightmapper::SmoothNormals()
{
    SmoothingCornerRuns runs;
    runs.Build(triangles, positions.count);
    // Each corner's weight: its triangle's area times the corner's angle.
    Array<float> weights;
    weights.Resize(triangles.count * 3);
    Array<float> selfDots;
    selfDots.Resize(triangles.count);
    for (int32_t t = 0; t < triangles.count; ++t) {
        const LightmapTriangle& triangle = triangles[t];
        const float area = TriangleArea(t);
        for (int32_t k = 0; k < 3; ++k)
            weights[t * 3 + k] = area * CornerAngleAt(*this, triangle, triangle.positions[k]);
        const Geom::Vec3& normal = normals[triangle.planeNormal];
        selfDots[t] = Dot(normal, normal);
    }
    SmoothingMemo memo;
    memo.sets.Resize(positions.count);
    memo.sums.Resize(positions.count);
    memo.normals.Resize(positions.count);

    Geom::PointWelder welder(kSmoothedNormalCell, kSmoothedNormalTolerance);
    Array<Geom::Vec3> collected;
    Array<uint8_t> isCollected;
    Array<uint8_t> joins;
    for (int32_t t = 0; t < triangles.count; ++t) {
        LightmapTriangle& triangle = triangles[t];
        const float limit = SmoothingAngleCosines[(triangle.flags >> kLightmapSmoothingShift) & 7];
        const Geom::Vec3 own = normals[triangle.planeNormal];
        // A triangle always smooths with itself, even where rounding leaves
        // its normal's dot product with itself below the limit.
        auto sameSurface = [&](const LightmapTriangle& other, int32_t u) {
            return u == t || (triangle.owner >= 0 && other.owner == triangle.owner);
        };
        for (int32_t k = 0; k < 3; ++k) {
            const int32_t position = triangle.positions[k];
            const int32_t* run = runs.corners.items + runs.first[position];
            const int32_t count = runs.first[position + 1] - runs.first[position];

            collected.Clear();
            isCollected.SetCount(count);
            for (int32_t i = 0; i < count; ++i) {
                const int32_t u = run[i] / 3;
                const LightmapTriangle& other = triangles[u];
                isCollected[i] = 0;
                if (other.group != triangle.group)
                    continue;
                const Geom::Vec3& normal = normals[other.planeNormal];
                if (sameSurface(other, u) || Dot(normal, own) >= limit) {
                    collected.Add(normal);
                    isCollected[i] = 1;
                }
            }

            // Which corners join the sum. The tests may run in any order, so
            // a collected corner first tries its own normal.
            uint32_t set = 0;
            joins.SetCount(count);
            for (int32_t i = 0; i < count; ++i) {
                const int32_t u = run[i] / 3;
                const LightmapTriangle& other = triangles[u];
                joins[i] = 0;
                if (other.group != triangle.group)
                    continue;
                const Geom::Vec3& normal = normals[other.planeNormal];
                bool qualifies = sameSurface(other, u) || (isCollected[i] && selfDots[u] >= limit);
                for (int32_t c = 0; c < collected.count && !qualifies; ++c)
                    qualifies = Dot(normal, collected[c]) >= limit;
                joins[i] = qualifies ? 1 : 0;
                if (qualifies && i < SmoothingMemo::kMaxCorners)
                    set |= 1u << i;
            }

            const bool memorable = count <= SmoothingMemo::kMaxCorners;
            if (memorable && memo.sets[position] == set && memo.normals[position] >= 0) {
                triangle.normals[k] = memo.normals[position];
                continue;
            }
            Geom::Vec3 sum(0, 0, 0);
            if (memorable && memo.sets[position] == set) {
                sum = memo.sums[position];
            } else {
                for (int32_t i = 0; i < count; ++i)
                    if (joins[i])
                        sum += normals[triangles[run[i] / 3].planeNormal] * weights[run[i]];
                sum.Normalize();
            }
            const Geom::Vec3 unwelded = sum;
            const bool keptAsItWas = welder.Weld(sum);
            if (sum.LengthSq() == 0.0f)
                sum = Geom::Vec3(1, 0, 0);
            triangle.normals[k] = WeldNormal(sum);
            if (memorable) {
                memo.sets[position] = set;
                memo.sums[position] = unwelded;
                memo.normals[position] = keptAsItWas ? triangle.normals[k] : -1;
            }
        }
    }
}
