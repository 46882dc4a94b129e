// The T-junction search boxes must only skip what the exact test rejects:
// InsertTVertices is compared, byte for byte, with the plain all-pairs test
// on random polygons whose neighbours' vertices sit around the tolerance
// from their edges, at coordinates up to the world box's, and with NaN and
// infinite coordinates.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "engine/editor/EdGeometry.h"
#include "engine/editor/EdPoly.h"
#include "engine/editor/EdTVertexSearch.h"
#include "engine/editor/tests/EdTestSupport.h"

using namespace EdTest;
using Geom::Vec3;

namespace {

// Every edge against every candidate vertex, the exact test alone.
int32_t AllPairsTVertices(const EdPoly& poly, EdPoly& out, const EdPoly& other, float tolerance)
{
    // Leaves out untouched, as does the empty-found return below, so the caller must look at the
    // count before reading out.
    if (poly.IsPatch() || (poly.flags & PF_NO_TFIX))
        return 0;
    const Array<EdVertex>& candidates = other.IsPatch() ? other.patchVerts : other.verts;
    const float toleranceSq = tolerance * tolerance;
    std::vector<Vec3> found;
    const int32_t n = poly.verts.count;
    for (int32_t i = 0; i < n; ++i) {
        const Vec3& a = poly.verts[i].pos;
        const Vec3& b = poly.verts[(i + 1) % n].pos;
        const Vec3 e = b - a;
        for (const EdVertex& candidate : candidates) {
            const Vec3& p = candidate.pos;
            // An edge of zero length gives 0/0, a NaN, and NaN coordinates lead there too. The
            // test below is phrased so that a NaN t fails t > 0 and the candidate is dropped
            // without a separate check.
            const float t = Geom::Dot(p - a, e) / Geom::Dot(e, e);
            // A distance of exactly the tolerance from the edge counts as on it, while the same
            // distance from an end still counts as at that end. With tolerance 0 the point must
            // equal the computed a + e * t and differ from both ends.
            if (t > 0.0f && t < 1.0f && (a + e * t - p).LengthSq() <= toleranceSq && (p - a).LengthSq() > toleranceSq &&
                (p - b).LengthSq() > toleranceSq)
                found.push_back(p);
        }
    }
    if (found.empty())
        return 0;
    // Insertion starts only after the search is over, so the candidates were tested against the
    // edges of the unchanged loop. The result counts points found, and a point near two edges
    // counts twice.
    out.Assign(poly);
    for (const Vec3& p : found)
        out.InsertPointOnEdge(p, -1, PLANE_EPSILON, VERTEX_EPSILON);
    out.UpdateBounds();
    return int32_t(found.size());
}

struct TVertexOutcome {
    int32_t count;
    EdPoly out;
};

// The search's answer next to the exact one; the boxes' skip must agree.
void ExpectSameTVertices(const EdPoly& poly, const EdPoly& other, float tolerance)
{
    TVertexOutcome exact{0, {}};
    TVertexOutcome searched{0, {}};
    exact.count = AllPairsTVertices(poly, exact.out, other, tolerance);
    searched.count = poly.InsertTVertices(searched.out, other, tolerance);
    ASSERT_EQ(searched.count, exact.count);
    // The implication runs one way: boxes apart must mean no insertion, but boxes that meet may
    // still yield none.
    if (AreTVertexBoxesApart(TVertexSearchOf(poly, tolerance).reach, TVertexCandidateBox(other))) {
        EXPECT_EQ(exact.count, 0);
    }
    if (exact.count == 0)
        return;
    ASSERT_EQ(searched.out.verts.count, exact.out.verts.count);
    for (int32_t k = 0; k < exact.out.verts.count; ++k)
        EXPECT_TRUE(SameBits(searched.out.verts[k], exact.out.verts[k])) << k;
}

// A convex loop of 3 to 6 vertices on a circle in a random plane.
EdPoly RandomLoop(std::mt19937& random, float scale)
{
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    // At scale 1e6, floats above 524288 are 0.0625 apart, so an offset of 0.01 can vanish in
    // rounding.
    const Vec3 centre = Vec3(unit(random), unit(random), unit(random)) * scale;
    Vec3 u(unit(random), unit(random), unit(random));
    if (random() % 3 == 0)
        u = Vec3(1, 0, 0);                         // axis-aligned edges, the common case
    u = u * (1.0f / std::sqrt(u.LengthSq()));
    // With u = (1, 0, 0) the product's y is -1 or -1.5, so it cannot be zero when it is
    // normalised.
    Vec3 v = Geom::Cross(u, random() % 3 == 0 ? Vec3(0, 0, 1) : Vec3(unit(random), unit(random), 1.5f));
    v = v * (1.0f / std::sqrt(v.LengthSq()));
    const float radius = scale * (0.001f + 0.2f * std::fabs(unit(random)));
    const int32_t n = 3 + int32_t(random() % 4);
    EdPoly poly;
    for (int32_t k = 0; k < n; ++k) {
        // The jitter is at most 0.3 of a step either way, so neighbouring angles stay at least 0.4
        // of a step apart and the loop keeps its order. For n = 4 that is 36 of the 90 degrees.
        const float angle = -6.2831853f * (float(k) + 0.3f * unit(random)) / float(n);
        EdVertex vertex;
        vertex.Clear();
        vertex.pos = centre + (u * std::cos(angle) + v * std::sin(angle)) * radius;
        poly.verts.Add(vertex);
    }
    poly.FitPlane(PLANE_EPSILON);
    poly.UpdateBounds();
    return poly;
}

// Vertices near poly's edges: on them, off them by multiples of the
// tolerance around 1, at their ends and far away.
EdPoly NeighbourAround(std::mt19937& random, const EdPoly& poly, float tolerance)
{
    constexpr float kOffsets[] = {0.0f, 0.5f, 0.99f, 1.0f, 1.01f, 1.5f, 2.0f, 2.01f, 3.0f, 100.0f};
    constexpr float kParameters[] = {0.0f, 1e-7f, 1e-4f, 0.5f, 0.9999f, 1.0f, 1.0001f};
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    EdPoly neighbour;
    for (int32_t c = 0; c < 12; ++c) {
        const int32_t i = int32_t(random() % uint32_t(poly.verts.count));
        const Vec3& a = poly.verts[i].pos;
        const Vec3& b = poly.verts[(i + 1) % poly.verts.count].pos;
        const float t = random() % 2 ? kParameters[random() % std::size(kParameters)] : 0.5f + 0.5f * unit(random);
        Vec3 offset(unit(random), unit(random), unit(random));
        // The direction is random, not square to the edge, so size is only the upper limit of the
        // distance to the edge's line: 1.5 tolerances at 30 degrees to the edge end up 0.75 away,
        // inside the tolerance.
        offset = offset * (1.0f / std::sqrt(offset.LengthSq()));
        const float size = kOffsets[random() % std::size(kOffsets)] * tolerance;
        EdVertex vertex;
        vertex.Clear();
        vertex.pos = a + (b - a) * t + offset * size;
        neighbour.verts.Add(vertex);
    }
    // No plane is fitted, since the twelve points need not share one and the exact test reads only
    // positions.
    neighbour.UpdateBounds();
    return neighbour;
}

}  // namespace

TEST(EdTVertexSearch, MatchesTheAllPairsTestOnRandomNeighbours)
{
    constexpr float kScales[] = {1.0f, 64.0f, 4096.0f, 9984.0f, 1.0e6f};
    constexpr float kTolerances[] = {VERTEX_EPSILON, 0.0f, 0.01f, 1.0f};
    std::mt19937 random(2304);
    int32_t inserted = 0;
    // 5 scales, 4 tolerances and 300 rounds make 6000 pairs, of which more than 1000 must insert
    // something.
    for (float scale : kScales)
        for (float tolerance : kTolerances)
            for (int32_t round = 0; round < 300; ++round) {
                const EdPoly poly = RandomLoop(random, scale);
                const EdPoly neighbour = NeighbourAround(random, poly, tolerance);
                ExpectSameTVertices(poly, neighbour, tolerance);
                EdPoly out;
                inserted += poly.InsertTVertices(out, neighbour, tolerance) > 0;
                // A failed ASSERT in ExpectSameTVertices returns from that helper only, so the
                // loop has to stop itself at the first bad pair.
                if (HasFailure())
                    return;
            }
    EXPECT_GT(inserted, 1000);                     // the cases do reach the insertions
}

TEST(EdTVertexSearch, NonFiniteCoordinates)
{
    constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    const EdPoly square = PolyFrom({{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}});
    // Beside the edge from vertex 1 to vertex 2, at t = 0.5. The cases replace vertex 3, which
    // that edge does not touch, so it stays finite throughout.
    const Vec3 onEdge(0.5f, 1.0001f, 0);
    const struct {
        const char* name;
        Vec3 polyVertex;                           // replaces the square's vertex 3
        Vec3 candidate;                            // beside onEdge in the neighbour
    } kCases[] = {
        {"NaN candidate", {1, 0, 0}, {kNan, 0.5f, 0}},
        {"infinite candidate", {1, 0, 0}, {kInf, 1.0f, 0}},
        {"NaN loop vertex", {kNan, 0, 0}, {0.5f, 0.0001f, 0}},
        {"infinite loop vertex", {kInf, 0, 0}, {0.5f, 0.0001f, 0}},
        {"negative infinite loop vertex", {-kInf, -kInf, 0}, {0.25f, 0.5f, 0}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EdPoly poly = square;
        // Replaced after PolyFrom fitted the plane and set the bounds, so both still describe the
        // finite square. The neighbour's vertex 1 is swapped in the same way below.
        poly.verts[3].pos = c.polyVertex;
        EdPoly neighbour = PolyFrom({onEdge, {0, 2, 0}, {1, 2, 0}});
        neighbour.verts[1].pos = c.candidate;
        ExpectSameTVertices(poly, neighbour, VERTEX_EPSILON);
    }
    EdPoly nanNeighbour = PolyFrom({onEdge, {0, 2, 0}, {1, 2, 0}});
    // One NaN in one coordinate, after two finite vertices: the boxes must not be reported apart,
    // or the finite onEdge would be skipped along with it.
    nanNeighbour.verts[2].pos.z = kNan;
    EXPECT_FALSE(AreTVertexBoxesApart(TVertexSearchOf(square, VERTEX_EPSILON).reach, TVertexCandidateBox(nanNeighbour)));
}

TEST(EdTVertexSearch, BoxesOfEmptyPolygonsNeverMeet)
{
    const EdPoly square = PolyFrom({{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}});
    const EdPoly empty;
    // Checked both ways round: an empty neighbour offers no candidates and an empty loop has no
    // edges, so skipping loses nothing.
    EXPECT_TRUE(AreTVertexBoxesApart(TVertexSearchOf(square, VERTEX_EPSILON).reach, TVertexCandidateBox(empty)));
    EXPECT_TRUE(AreTVertexBoxesApart(TVertexSearchOf(empty, VERTEX_EPSILON).reach, TVertexCandidateBox(square)));
    EdPoly out;
    EXPECT_EQ(empty.InsertTVertices(out, square, VERTEX_EPSILON), 0);
    EXPECT_EQ(square.InsertTVertices(out, empty, VERTEX_EPSILON), 0);
}
