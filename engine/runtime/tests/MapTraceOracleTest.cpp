// The map trace against brute force: random rays, capsule sweeps and overlap
// tests over the fixture world with capsule actors, a brush actor and two
// static crates, once unturned and once with the brush turned by (30, 15, 0)
// and a crate scaled 2.5 and turned; then the same queries from eight job
// workers at once, which must give the serial answers.
#include <atomic>
#include <random>

#include "core/threads/JobSystem.h"
#include "engine/runtime/tests/TraceFixture.h"
#include "engine/runtime/tests/TraceOracle.h"

using namespace TraceTest;

namespace {

// Queries per pose. The same set drives the sweep, ray and overlap loops, and the closing coverage
// checks scale with it: more than 1000 sweep hits, 1000 ray hits and 500 overlaps.
constexpr int32_t kQueries = 10000;

struct Pose {
    const char* name;
    float tolerance;                             // of fractions; turned frames round a little more
    Geom::Vec3 brushAngles;
    StaticPlacement crates[2];
};

const Pose kPoses[] = {
    {"unturned", 1e-5f, {0, 0, 0}, {{{15, 35, 2}, {0, 0, 0}, 1.0f}, {{35, 12, 1.5f}, {0, 0, 0}, 1.0f}}},
    {"turned", 5e-5f, {30, 15, 0}, {{{15, 35, 2}, {20, 10, 5}, 2.5f}, {{35, 12, 1.5f}, {45, 0, 0}, 1.0f}}},
};

// The move is the whole displacement, not a unit direction. Traces pass it as the ray direction
// with length 1, so a fraction of 0.5 means half the move.
struct Query {
    Geom::Vec3 start;
    Geom::Vec3 move;
};

// One answer of the trace, kept to compare runs.
struct Answer {
    // Equality compares this exactly, with no tolerance, so a parallel run must reproduce the
    // serial float.
    float fraction;
    int32_t triangle;
    // Kept as a bare address for comparison and never dereferenced here.
    const void* actor;
    bool hit;
    friend bool operator==(const Answer&, const Answer&) = default;
};

class MapTraceOracleTest : public TraceWorldTest {
protected:
    // Fills the fixture world for one pose. Setup runs once the crates and brush are in place, and
    // the actor tree is built after the last capsule is added. It appends to crateToWorld, so a
    // caller that populates twice must clear that first.
    void Populate(const Pose& pose)
    {
        AddCrateDefinition();
        for (const StaticPlacement& placement : pose.crates) {
            PlaceCrate(placement);
            // The oracle gets its own matrix for each crate, in placement order. Scale goes into
            // the rotation part and the translation is set afterwards, so a crate scaled 2.5 at
            // (15, 35, 2) keeps that origin.
            Geom::Mat4 m = Geom::Mat4::FromMat3(
                Geom::Mat3::FromAngles(placement.angles.x, placement.angles.y, placement.angles.z)
                    .Scaled(placement.scale));
            m.SetTranslation(placement.origin);
            crateToWorld.push_back(m);
        }
        AddBrush(Geom::Vec3(30, 30, 2.5f), pose.brushAngles);
        // Twelve capsules from x = 6 to x = 39, with y cycling through 40, 38 and 36; i = 4 lands
        // at (18, 38).
        for (int32_t i = 0; i < 12; ++i)
            AddCapsule(Geom::Vec3(6.0f + 3.0f * float(i), 40.0f - 2.0f * float(i % 3), 1.5f), 0.5f, 1.0f);
        trace->Setup();
        BuildActorTree();
    }

    // Draws candidates until enough pass, the same for a given seed within one build. It tests
    // starts against the live world, so Populate must have run before.
    std::vector<Query> RandomSweeps(uint32_t seed)
    {
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> x(2.0f, 46.0f), z(1.0f, 6.0f), unit(-1.0f, 1.0f), length(0.5f, 8.0f);
        std::vector<Query> queries;
        while (int32_t(queries.size()) < kQueries) {
            const Geom::Vec3 start(x(random), x(random), z(random));
            Geom::Vec3 dir(unit(random), unit(random), unit(random));
            // Short directions would make the division below unstable, and a start already
            // overlapping something has no meaningful first contact.
            if (dir.Length() < 0.1f || trace->TestBox(kQueryBox, start, kAllShapes, nullptr))
                continue;
            // Rescales to the drawn length: direction (0, 0, 0.5) with length 4 is multiplied by 8
            // and becomes (0, 0, 4).
            queries.push_back({start, dir * (length(random) / dir.Length())});
        }
        return queries;
    }

    Answer Sweep(const Query& q)
    {
        TraceHit hit;
        trace->TraceBox(hit, kQueryBox, Geom::Ray3(q.start, q.move), 1.0f, kAllShapes | kTraceRawFraction, nullptr);
        return {hit.fraction, hit.triangle, hit.actor.Get(), hit.hit};
    }

    Answer Ray(const Query& q)
    {
        TraceHit hit;
        trace->Raycast(hit, Geom::Ray3(q.start, q.move), 1.0f, kAllShapes, nullptr);
        return {hit.fraction, hit.triangle, hit.actor.Get(), hit.hit};
    }

    std::vector<Geom::Mat4> crateToWorld;
};

TEST_F(MapTraceOracleTest, SweepsRaysAndOverlapsAgreeWithBruteForce)
{
    for (const Pose& pose : kPoses) {
        SCOPED_TRACE(pose.name);
        // The test framework has already run SetUp, so each pose drops the current world and
        // builds a fresh one. The last SetUp is paired with the framework's own TearDown.
        TearDown();
        SetUp();
        actors.clear();
        crateToWorld.clear();
        Populate(pose);
        // Built after Populate, because it takes the map, the actors and the crate matrices of
        // this pose.
        const TraceOracle oracle(*map, actors, crateToWorld, crate.Get());
        const std::vector<Query> queries = RandomSweeps(pose.brushAngles.x == 0.0f ? 7u : 8u);
        int32_t sweepHits = 0, rayHits = 0, overlaps = 0;
        for (const Query& q : queries) {
            const Answer got = Sweep(q);
            // 0.4 and 0.5 must describe the same capsule as kQueryBox, or the two sides would
            // sweep different shapes.
            const OracleHit want = oracle.Sweep(q.start, q.move, 0.4f, 0.5f, 1.0f);
            ASSERT_EQ(got.hit, want.time != Geom::NoHit) << q.start.x << " " << q.start.y << " " << q.start.z;
            if (!got.hit) {
                EXPECT_EQ(got.fraction, 1.0f);
                continue;
            }
            ++sweepHits;
            // The trace stops short of the contact, so the exact time is reduced before comparing.
            // With a move of length 4 and a contact at 0.5, the expected fraction is 0.5 - 4 x
            // 0.025 = 0.4; a contact at 0.05 clamps to 0.
            const float pulledBack = std::max(0.0f, want.time - q.move.Length() * 0.025f);
            EXPECT_NEAR(got.fraction, pulledBack, pose.tolerance);
            EXPECT_EQ(got.actor, static_cast<const void*>(want.actor));
            // The oracle's triangle is an index into its own list, so it is translated to a map
            // triangle before the two are compared. A negative index skips this check.
            if (want.triangle >= 0 && oracle.triangles[size_t(want.triangle)].mapTriangle != got.triangle) {
                // A neighbour that touches at the same time is as good.
                int32_t same = -1;
                for (size_t i = 0; i < oracle.triangles.size(); ++i)
                    if (oracle.triangles[i].mapTriangle == got.triangle && oracle.triangles[i].actor == want.actor)
                        same = int32_t(i);
                ASSERT_GE(same, 0);
                // Sweeps against the reported triangle alone; its time must match the best time,
                // which proves a tie and not a wrong pick.
                EXPECT_NEAR(oracle.SweepOne(same, q.start, q.move, 0.4f, 0.5f, 1.0f), want.time, pose.tolerance);
            }
        }
        for (const Query& q : queries) {
            const Answer got = Ray(q);
            // Rays are compared with the contact time directly, without the pull-back that sweeps
            // need.
            const OracleHit want = oracle.Ray(Geom::Ray3(q.start, q.move), 1.0f);
            ASSERT_EQ(got.hit, want.time != Geom::NoHit);
            if (!got.hit)
                continue;
            ++rayHits;
            EXPECT_NEAR(got.fraction, want.time, pose.tolerance);
            EXPECT_EQ(got.actor, static_cast<const void*>(want.actor));
            if (want.triangle >= 0 && oracle.triangles[size_t(want.triangle)].mapTriangle != got.triangle &&
                got.triangle >= 0) {
                for (size_t i = 0; i < oracle.triangles.size(); ++i) {
                    if (oracle.triangles[i].mapTriangle == got.triangle && oracle.triangles[i].actor == want.actor) {
                        EXPECT_NEAR(oracle.RayOne(int32_t(i), Geom::Ray3(q.start, q.move)), want.time, pose.tolerance);
                    }
                }
            }
        }
        for (const Query& q : queries) {
            // Tests the end of the move, since every start was already chosen to be free and would
            // only give one answer.
            const Geom::Vec3 at = q.start + q.move;
            const bool got = trace->TestBox(kQueryBox, at, kAllShapes, nullptr);
            EXPECT_EQ(got, oracle.Overlaps(at, 0.4f, 0.5f)) << at.x << " " << at.y << " " << at.z;
            overlaps += got;
        }
        // The random queries must reach every kind of answer.
        EXPECT_GT(sweepHits, kQueries / 10);
        EXPECT_GT(rayHits, kQueries / 10);
        EXPECT_GT(overlaps, kQueries / 20);
    }
}

TEST_F(MapTraceOracleTest, EightWorkersGiveTheSerialAnswers)
{
    Populate(kPoses[1]);
    const std::vector<Query> queries = RandomSweeps(9);
    // Two answers per query, interleaved: query i has its sweep at 2i and its ray at 2i + 1.
    std::vector<Answer> serial;
    for (const Query& q : queries) {
        serial.push_back(Sweep(q));
        serial.push_back(Ray(q));
    }
    for (int32_t workers : {3, 8}) {
        JobSystem::Global()->Start(workers);
        trace->RegisterModelCallbacks();
        // Sized up front so that workers write to separate elements and the vector never
        // reallocates under them.
        std::vector<Answer> parallel(serial.size());
        JobSystem::RangeBody body;
        body.BindLambda([&](int32_t begin, int32_t end, int32_t) {
            for (int32_t index = begin; index < end; ++index) {
                parallel[size_t(2 * index)] = Sweep(queries[size_t(index)]);
                parallel[size_t(2 * index + 1)] = Ray(queries[size_t(index)]);
            }
        });
        // The range counts queries, not answers: 10000 indices fill 20000 slots.
        JobSystem::ParallelForRange(body, int32_t(queries.size()), 16);
        EXPECT_TRUE(parallel == serial) << workers << " workers";
    }
    JobSystem::Global()->Stop();
}

}  // namespace
