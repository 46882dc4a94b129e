// Vertex normals: per corner, the faces around its position that lie within
// the surface's smoothing angle, weighted by area and corner angle.
//
// The sums are worked out a position at a time (on a smooth surface from the
// first face's dot products alone, elsewhere those of every pair once and the
// membership tests as bit masks), then welded in triangle order, which the
// welder's first-stored-wins rule needs.

#include "engine/lightmap/LightmapArcCosine.h"
#include "engine/lightmap/Lightmapper.h"
#include "geom/PointWelder.h"

namespace {

constexpr float kSmoothedNormalCell = 0.01f;
constexpr float kSmoothedNormalTolerance = 0.001f;

float ClampedAngle(float cosine)
{
    return LightmapArcCosine(cosine < -1.0f ? -1.0f : (cosine > 1.0f ? 1.0f : cosine));
}

// The angle of triangle corners at position (the first of its corners there).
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
    return ClampedAngle(Dot(a, b));
}

// Each corner's weight: its triangle's area times the corner's angle. With
// three distinct positions every edge is normalised once: the edge leaving
// a corner backwards is the negated edge of the one before, and negation is
// exact through the subtraction, the normalisation and the dot product.
void CornerWeights(const Lightmapper& lightmapper, const LightmapTriangle& triangle, float (&weights)[3])
{
    const int32_t* index = triangle.positions;
    if (index[0] == index[1] || index[1] == index[2] || index[2] == index[0]) {
        const Geom::Vec3& p0 = lightmapper.positions[index[0]];
        const float area =
            0.5f * Cross(lightmapper.positions[index[1]] - p0, lightmapper.positions[index[2]] - p0).Length();
        for (int32_t k = 0; k < 3; ++k)
            weights[k] = area * CornerAngleAt(lightmapper, triangle, index[k]);
        return;
    }
    const Geom::Vec3& p0 = lightmapper.positions[index[0]];
    const Geom::Vec3& p1 = lightmapper.positions[index[1]];
    const Geom::Vec3& p2 = lightmapper.positions[index[2]];
    Geom::Vec3 edges[3] = {p1 - p0, p2 - p1, p0 - p2};   // edge k leaves corner k
    const float area = 0.5f * Cross(edges[0], p2 - p0).Length();
    for (Geom::Vec3& edge : edges)
        edge.Normalize();
    for (int32_t k = 0; k < 3; ++k)
        weights[k] = area * ClampedAngle(-Dot(edges[k], edges[(k + 2) % 3]));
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

// The normalised sums, one for the corners of a position with the same set
// of members (the same set gives the same sum bit for bit; corners of runs
// past 32 members get one each), and the sum of each corner.
struct SmoothingSums {
    static constexpr int32_t kMaxCorners = 32;      // runs up to this long have a bit per member
    Array<Geom::Vec3> sums;
    Array<int32_t> ofCorner;

    void Share(const int32_t* run, int32_t count, const Geom::Vec3& sum)
    {
        for (int32_t i = 0; i < count; ++i)
            ofCorner[run[i]] = sums.count;
        sums.Add(sum);
    }
};

// The sums of one position's corners. For each corner T: first the members
// of T's group on T's surface (same triangle, or the same owner) or within
// T's angle of T; then those of the group on the surface or within the angle
// of any of the first.
class SmoothingRunSolver {
public:
    SmoothingRunSolver(const Lightmapper& lightmapper, const Array<float>& weights, const Array<float>& selfDots)
        : lm_(lightmapper), weights_(weights), selfDots_(selfDots)
    {
    }

    void Solve(const int32_t* run, int32_t count, SmoothingSums& out)
    {
        if (count > SmoothingSums::kMaxCorners)
            SolveByLists(run, count, out);
        else if (count > 0 && !SolveSmoothRun(run, count, out))
            SolveByMasks(run, count, out);
    }

private:
    const LightmapTriangle& TriangleOf(int32_t corner) const { return lm_.triangles[corner / 3]; }
    const Geom::Vec3& NormalOf(int32_t corner) const { return lm_.normals[TriangleOf(corner).planeNormal]; }
    static int32_t AngleOf(const LightmapTriangle& t) { return (t.flags >> kLightmapSmoothingShift) & 7; }
    bool SameSurface(int32_t cornerT, int32_t cornerU) const
    {
        const LightmapTriangle& t = TriangleOf(cornerT);
        return cornerT / 3 == cornerU / 3 || (t.owner >= 0 && TriangleOf(cornerU).owner == t.owner);
    }

    Geom::Vec3 SumOf(const int32_t* run, int32_t count, uint32_t set) const
    {
        Geom::Vec3 sum(0, 0, 0);
        for (int32_t i = 0; i < count; ++i)
            if (set & (1u << i))
                sum += *members_[i].normal * weights_[run[i]];
        sum.Normalize();
        return sum;
    }

    // A smooth surface: with one group and one angle, a member within the
    // angle of every other one is collected by each member and collects each
    // one (and itself, on its own surface), so every set is the whole run.
    // The first member is tried: false, with nothing written, when it is
    // not such a member. Dot products are symmetric bit for bit (each
    // product commutes), so its dot products are those of the masks.
    bool SolveSmoothRun(const int32_t* run, int32_t count, SmoothingSums& out) const
    {
        const LightmapTriangle& first = TriangleOf(run[0]);
        const Geom::Vec3& normal = lm_.normals[first.planeNormal];
        const int32_t angle = AngleOf(first);
        const float limit = SmoothingAngleCosines[angle];
        Geom::Vec3 sum(0, 0, 0);                 // from zero as SumOf: a -0 product adds up to +0
        sum += normal * weights_[run[0]];
        for (int32_t i = 1; i < count; ++i) {
            const LightmapTriangle& t = TriangleOf(run[i]);
            const Geom::Vec3& other = lm_.normals[t.planeNormal];
            if (t.group != first.group || AngleOf(t) != angle || !(Dot(other, normal) >= limit))
                return false;
            sum += other * weights_[run[i]];
        }
        sum.Normalize();
        out.Share(run, count, sum);
        return true;
    }

    void SolveByMasks(const int32_t* run, int32_t count, SmoothingSums& out)
    {
        constexpr int32_t kMax = SmoothingSums::kMaxCorners;
        // Most runs are of one group and of triangles without an owner, each
        // with one corner here (a run's corners come in triangle order):
        // then every member's group is all of them and its surface itself.
        bool oneGroup = true, ownSurfaces = true;
        for (int32_t i = 0; i < count; ++i) {
            const int32_t triangle = run[i] / 3;
            const LightmapTriangle& t = lm_.triangles[triangle];
            members_[i] = {triangle, t.group, t.owner, AngleOf(t), &lm_.normals[t.planeNormal]};
            oneGroup = oneGroup && t.group == members_[0].group;
            ownSurfaces = ownSurfaces && t.owner < 0 && (i == 0 || triangle != members_[i - 1].triangle);
        }
        const uint32_t all = count == kMax ? ~0u : (1u << count) - 1;
        // Dot products are symmetric bit for bit (each product commutes).
        for (int32_t i = 0; i < count; ++i) {
            dots_[i][i] = selfDots_[members_[i].triangle];
            for (int32_t j = 0; j < i; ++j)
                dots_[i][j] = dots_[j][i] = Dot(*members_[i].normal, *members_[j].normal);
        }
        uint32_t anglesDone = 0;
        for (int32_t i = 0; i < count; ++i) {
            const Member& t = members_[i];
            const int32_t angle = t.angle;
            uint32_t(&within)[kMax] = within_[angle];   // per member, the members within the angle
            if (!(anglesDone & (1u << angle))) {
                const float limit = SmoothingAngleCosines[angle];
                for (int32_t j = 0; j < count; ++j)
                    within[j] = 0;
                for (int32_t j = 0; j < count; ++j)
                    for (int32_t c = 0; c <= j; ++c)
                        if (dots_[j][c] >= limit) {
                            within[j] |= 1u << c;
                            within[c] |= 1u << j;
                        }
                anglesDone |= 1u << angle;
            }
            // The same surface: the same triangle, or the same owner.
            uint32_t group = oneGroup ? all : 0, surface = ownSurfaces ? 1u << i : 0;
            for (int32_t j = 0; j < count && !(oneGroup && ownSurfaces); ++j) {
                const Member& u = members_[j];
                group |= u.group == t.group ? 1u << j : 0;
                surface |= u.triangle == t.triangle || (t.owner >= 0 && u.owner == t.owner) ? 1u << j : 0;
            }
            const uint32_t collected = group & (surface | within[i]);
            uint32_t set = group & surface;
            for (int32_t j = 0; j < count; ++j)
                set |= (within[j] & collected) ? group & (1u << j) : 0;
            sets_[i] = set;
            int32_t same = 0;
            while (same < i && sets_[same] != set)
                ++same;
            if (same < i)
                out.ofCorner[run[i]] = out.ofCorner[run[same]];
            else
                out.Share(run + i, 1, SumOf(run, count, set));
        }
    }

    // Past 32 members, the tests as the steps state them.
    void SolveByLists(const int32_t* run, int32_t count, SmoothingSums& out)
    {
        for (int32_t n = 0; n < count; ++n) {
            const LightmapTriangle& t = TriangleOf(run[n]);
            const float limit = SmoothingAngleCosines[AngleOf(t)];
            const Geom::Vec3& own = NormalOf(run[n]);
            collected_.Clear();
            isCollected_.SetCount(count);
            for (int32_t i = 0; i < count; ++i) {
                isCollected_[i] = 0;
                if (TriangleOf(run[i]).group != t.group)
                    continue;
                const Geom::Vec3& normal = NormalOf(run[i]);
                if (SameSurface(run[n], run[i]) || Dot(normal, own) >= limit) {
                    collected_.Add(normal);
                    isCollected_[i] = 1;
                }
            }
            // A collected member first tries its own normal.
            Geom::Vec3 sum(0, 0, 0);
            for (int32_t i = 0; i < count; ++i) {
                if (TriangleOf(run[i]).group != t.group)
                    continue;
                const Geom::Vec3& normal = NormalOf(run[i]);
                bool qualifies = SameSurface(run[n], run[i]) || (isCollected_[i] && selfDots_[run[i] / 3] >= limit);
                for (int32_t c = 0; c < collected_.count && !qualifies; ++c)
                    qualifies = Dot(normal, collected_[c]) >= limit;
                if (!qualifies)
                    continue;
                sum += normal * weights_[run[i]];
            }
            sum.Normalize();
            out.Share(run + n, 1, sum);
        }
    }

    // What the masks read of a run member's triangle, read once.
    struct Member {
        int32_t triangle, group, owner, angle;
        const Geom::Vec3* normal;
    };

    const Lightmapper& lm_;
    const Array<float>& weights_;
    const Array<float>& selfDots_;
    Member members_[SmoothingSums::kMaxCorners];
    uint32_t sets_[SmoothingSums::kMaxCorners];
    float dots_[SmoothingSums::kMaxCorners][SmoothingSums::kMaxCorners];
    uint32_t within_[8][SmoothingSums::kMaxCorners];
    Array<Geom::Vec3> collected_;
    Array<uint8_t> isCollected_;
};

// The weld of a sum, made when its first corner comes (in triangle order:
// the welder's first-stored-wins rule needs it). A stored sum welds to itself
// ever after. One that took a stored point is welded again for each later
// corner once every sum is welded, as of the time the corner came: a point
// stored in between may lie nearer, and welding it afresh then would have
// given the same.
struct SmoothingWeld {
    Geom::PointWelder::Answer answer;
    int32_t normal = -1;                        // the welded index of the result; -1: not welded yet
    bool stored = false;                        // whether the welder stored the sum as it was
    int8_t moved = -1;                          // -1 not asked; 0: no later point is nearer, 1: one is
};

struct SmoothingLateCorner {
    int32_t corner, sum, count;                 // count: the points stored when the corner came
};

}  // namespace

void Lightmapper::SmoothNormals()
{
    SmoothingCornerRuns runs;
    runs.Build(triangles, positions.count);
    Array<float> weights;
    weights.Resize(triangles.count * 3);
    Array<float> selfDots;
    selfDots.Resize(triangles.count);
    for (int32_t t = 0; t < triangles.count; ++t) {
        const LightmapTriangle& triangle = triangles[t];
        float corners[3];
        CornerWeights(*this, triangle, corners);
        for (int32_t k = 0; k < 3; ++k)
            weights[t * 3 + k] = corners[k];
        const Geom::Vec3& normal = normals[triangle.planeNormal];
        selfDots[t] = Dot(normal, normal);
    }

    SmoothingSums sums;
    sums.ofCorner.Resize(triangles.count * 3);
    sums.sums.Reserve(positions.count);
    {
        SmoothingRunSolver solver(*this, weights, selfDots);
        for (int32_t p = 0; p < positions.count; ++p)
            solver.Solve(runs.corners.items + runs.first[p], runs.first[p + 1] - runs.first[p], sums);
    }

    Array<SmoothingWeld> welds;
    welds.Resize(sums.sums.count);
    Array<SmoothingLateCorner> late;
    Geom::PointWelder welder(kSmoothedNormalCell, kSmoothedNormalTolerance);
    const auto weldNormal = [this](Geom::Vec3 welded) {
        return WeldNormal(welded.LengthSq() == 0.0f ? Geom::Vec3(1, 0, 0) : welded);
    };
    for (int32_t t = 0; t < triangles.count; ++t) {
        LightmapTriangle& triangle = triangles[t];
        for (int32_t k = 0; k < 3; ++k) {
            const int32_t corner = t * 3 + k, sum = sums.ofCorner[corner];
            SmoothingWeld& weld = welds[sum];
            if (weld.normal < 0) {
                Geom::Vec3 welded = sums.sums[sum];
                weld.stored = welder.Weld(welded, weld.answer);
                weld.normal = weldNormal(welded);
                triangle.normals[k] = weld.normal;
            } else if (weld.stored) {
                triangle.normals[k] = weld.normal;
            } else {
                late.Add({corner, sum, welder.Count()});
            }
        }
    }

    // A late corner takes the point its sum took first unless a nearer one
    // was stored before it came; the welder as it is now tells whether one
    // ever was, once per sum. The normal of any point it can take is already
    // welded (by the corner that stored the point), so the order of these
    // welds does not matter.
    for (const SmoothingLateCorner& corner : late) {
        SmoothingWeld& weld = welds[corner.sum];
        if (weld.moved < 0) {
            Geom::Vec3 welded = sums.sums[corner.sum];
            weld.moved = welder.WeldAsOf(welded, weld.answer, welder.Count()) != weld.answer.point ? 1 : 0;
        }
        int32_t normal = weld.normal;
        if (weld.moved > 0) {
            Geom::Vec3 welded = sums.sums[corner.sum];
            welder.WeldAsOf(welded, weld.answer, corner.count);
            normal = weldNormal(welded);
        }
        triangles[corner.corner / 3].normals[corner.corner % 3] = normal;
    }
}
