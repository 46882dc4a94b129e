// The scene ray queries: distances, the flag rules for the user value, the
// self-hit limit, the alpha mask, occlusion.
#include <cmath>
#include <limits>
#include <vector>

#include "core/threads/JobSystem.h"
#include "image/bitmap/BitMask.h"

#include "engine/lightmap/tests/LightmapperTestSupport.h"

// Fires single rays and segments at small scenes, mostly one floor triangle, and checks the
// distance, the index of the triangle hit and the yes or no of IsOccluded. The tests add their
// triangles and masks first, then call Prepare, and only then query, since a query walks the tree
// that BuildTree made from the triangles present at that time. Down is the shared probe: it starts
// at z = 4 and points straight at the floor, so a hit gives exactly 4 and a miss gives
// kKdTreeNoHit.
class LightmapperRayTest : public LightmapperTest {
protected:
    // The floor (-4, -4) (12, -4) (-4, 12) at z = 0, uv = (x, y): its
    // barycentrics and uvs are exact at binary fractions.
    int32_t AddFloor(Lightmapper& lightmapper, int32_t flags, const char* material = "floor")
    {
        LightmapInputTriangle floor = Triangle({-4, -4, 0}, {12, -4, 0}, {-4, 12, 0}, material, 0, flags);
        // With the uv equal to (x, y), a test picks the texel it reads just by choosing where the
        // ray comes down.
        floor.uvs[0] = Geom::Vec2(-4, -4);
        floor.uvs[1] = Geom::Vec2(12, -4);
        floor.uvs[2] = Geom::Vec2(-4, 12);
        return lightmapper.AddTriangle(floor);
    }
    static void Prepare(Lightmapper& lightmapper)
    {
        lightmapper.PrepareWorkers();
        lightmapper.BuildTree();
    }
    static float Down(Lightmapper& lightmapper, float x, float y, int32_t user = 0, int32_t* hit = nullptr)
    {
        // The direction is 10 long, yet a floor 4 below answers 4 and not 0.4: with a negative
        // maximum the result is a true distance, not a multiple of the direction.
        return lightmapper.Raycast(0, user, Geom::Vec3(x, y, 4), Geom::Vec3(0, 0, -10), -1.0f, hit);
    }
};

TEST_F(LightmapperRayTest, RaycastAnswersADistanceAndTheTriangle)
{
    Lightmapper lightmapper(true, false);
    // A decoy off to the side and above the ray's start is added first, so the floor's index is
    // not 0 and an answer of 0 would fail.
    lightmapper.AddTriangle(Triangle({20, 20, 5}, {21, 20, 5}, {20, 21, 5}));
    const int32_t floor = AddFloor(lightmapper, 0);
    Prepare(lightmapper);
    // -7 is neither an index nor the -1 of a miss, so a call that leaves hit unwritten shows up.
    int32_t hit = -7;
    EXPECT_EQ(Down(lightmapper, 0.25f, 0.25f, 0, &hit), 4.0f);
    EXPECT_EQ(hit, floor);
    // (50, 50) lies beyond the slanted edge x + y = 8. The miss must also overwrite the floor's
    // index left in hit by the call before.
    EXPECT_EQ(Down(lightmapper, 50, 50, 0, &hit), kKdTreeNoHit);
    EXPECT_EQ(hit, -1);
    // A positive maximum: t in units of the direction, within the limit.
    EXPECT_EQ(lightmapper.Raycast(0, 0, Geom::Vec3(0.25f, 0.25f, 4), Geom::Vec3(0, 0, -2), 3.0f, &hit), 2.0f);
    // The floor is 4 / 2 = 2 directions away, past the limit of 1.5.
    EXPECT_EQ(lightmapper.Raycast(0, 0, Geom::Vec3(0.25f, 0.25f, 4), Geom::Vec3(0, 0, -2), 1.5f, &hit),
              kKdTreeNoHit);
    EXPECT_EQ(hit, -1);
    EXPECT_EQ(lightmapper.Raycast(0, 0, Geom::Vec3(0.25f, 0.25f, 4), Geom::Vec3(0, 0, -2), 3.0f, nullptr), 2.0f);
}

TEST_F(LightmapperRayTest, TransparentTrianglesAreSeenOnlyWhenAskedFor)
{
    struct Case {
        int32_t flags;
        int32_t user;
        bool hit;
    };
    // A triangle with 0x1 or 0x10 set is hit only if 0x20 is set both in its flags and in the user
    // value: 0x21 is missed with user 0 and hit with user 0x20. With neither of those bits set the
    // user value makes no difference, as 0x20 with user 0 shows.
    const Case cases[] = {
        {0x1, 0, false},   {0x1, 0x20, false}, {0x10, 0x20, false}, {0x21, 0, false},
        {0x21, 0x20, true}, {0x30, 0x20, true}, {0x20, 0, true},     {0x0, 0x20, true},
    };
    for (const Case& c : cases) {
        Lightmapper lightmapper(true, false);
        AddFloor(lightmapper, c.flags);
        Prepare(lightmapper);
        EXPECT_EQ(Down(lightmapper, 0.25f, 0.25f, c.user) == 4.0f, c.hit) << c.flags << " " << c.user;
        // The segment runs from z = 4 to z = -4 and crosses the floor halfway, so occlusion has to
        // follow the same flag rule as the ray.
        EXPECT_EQ(lightmapper.IsOccluded(0, c.user, Geom::Vec3(0.25f, 0.25f, 4), Geom::Vec3(0, 0, -8)), c.hit)
            << c.flags << " " << c.user;
    }
}

TEST_F(LightmapperRayTest, HitsAtTheStartingSurfaceDoNotCount)
{
    struct Case {
        float height;
        bool hit;
    };
    // 1 / 2304 is about 0.000434. A start at exactly that height still misses and 0.00044 hits, so
    // the limit itself counts as the starting surface.
    const Case cases[] = {{1.0f / 2304.0f, false}, {0.0004f, false}, {0.00044f, true}, {0.001f, true}};
    Lightmapper lightmapper(true, false);
    AddFloor(lightmapper, 0);
    Prepare(lightmapper);
    for (const Case& c : cases) {
        // The direction is one unit long and the maximum is positive, so t is the height itself
        // and can be compared exactly.
        const float t =
            lightmapper.Raycast(0, 0, Geom::Vec3(0.25f, 0.25f, c.height), Geom::Vec3(0, 0, -1), 1.0f, nullptr);
        if (c.hit)
            EXPECT_EQ(t, c.height);
        else
            EXPECT_EQ(t, kKdTreeNoHit) << c.height;
    }
}

TEST_F(LightmapperRayTest, TheAlphaMaskLetsRaysThroughClearTexels)
{
    Lightmapper lightmapper(true, false);
    AddFloor(lightmapper, kLightmapAlphaMasked, "fence");
    Ref<BitMask> mask(new BitMask());
    ASSERT_TRUE(mask->Resize(2, 2));
    mask->Set(0, 0);                             // texel (1, 0) clear
    mask->Set(0, 1);
    mask->Set(1, 1);
    lightmapper.materials[lightmapper.triangles[0].material].mask = mask;
    Prepare(lightmapper);
    struct Case {
        float u;
        bool hit;
    };
    // u x 2 rounded half away from zero, wrapped into 0 .. 1.
    const Case cases[] = {{0.5f, false}, {1.5f, false}, {-0.25f, false}, {0.0f, true},
                          {1.0f, true},  {0.75f, true}, {-0.5f, false},  {0.125f, true}};
    // v = 0.125 gives 0.25, which rounds to row 0. In that row u = 0.75 gives 1.5, rounds to 2 and
    // wraps to the solid texel 0, while u = -0.25 gives -0.5, rounds to -1 and wraps to the clear
    // texel 1.
    for (const Case& c : cases)
        EXPECT_EQ(Down(lightmapper, c.u, 0.125f) != kKdTreeNoHit, c.hit) << c.u;
    // Row 1 is solid.
    EXPECT_EQ(Down(lightmapper, 0.5f, 0.5f), 4.0f);
}

TEST_F(LightmapperRayTest, UnrepresentableUvsReadTheFirstTexel)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float uv;
        bool firstTexelSet;
        bool hit;
    };
    // Neither NaN nor 1e30 x 2 has an int32_t value, and converting them directly is undefined in
    // C++. The rows with a clear first texel are the telling ones, as a hit alone could come from
    // any solid texel.
    const Case cases[] = {{nan, true, true}, {nan, false, false}, {1e30f, true, true}, {1e30f, false, false},
                          {-1e30f, false, false}};
    for (const Case& c : cases) {
        Lightmapper lightmapper(true, false);
        LightmapInputTriangle floor =
            Triangle({-4, -4, 0}, {12, -4, 0}, {-4, 12, 0}, "fence", 0, kLightmapAlphaMasked);
        for (Geom::Vec2& uv : floor.uvs)
            uv = Geom::Vec2(c.uv, c.uv);
        ASSERT_EQ(lightmapper.AddTriangle(floor), 0);
        Ref<BitMask> mask(new BitMask());
        ASSERT_TRUE(mask->Resize(2, 2));
        // These three texels are solid in every case, so a miss can come only from reading a clear
        // (0, 0).
        mask->Set(1, 0);
        mask->Set(0, 1);
        mask->Set(1, 1);
        if (c.firstTexelSet)
            mask->Set(0, 0);
        lightmapper.materials[0].mask = mask;
        Prepare(lightmapper);
        EXPECT_EQ(Down(lightmapper, 0.25f, 0.25f) == 4.0f, c.hit) << c.uv << " " << c.firstTexelSet;
    }
}

TEST_F(LightmapperRayTest, OcclusionCountsOnlyWhatLiesWithinTheSegment)
{
    Lightmapper lightmapper(true, false);
    AddFloor(lightmapper, 0);
    Prepare(lightmapper);
    const Geom::Vec3 from(0.25f, 0.25f, 4);
    EXPECT_TRUE(lightmapper.IsOccluded(0, 0, from, Geom::Vec3(0, 0, -8)));
    // The vector is the whole segment, not just a direction: -4.01 ends 0.01 below the floor and
    // is blocked, -3.99 ends 0.01 above it and is not.
    EXPECT_TRUE(lightmapper.IsOccluded(0, 0, from, Geom::Vec3(0, 0, -4.01f)));
    EXPECT_FALSE(lightmapper.IsOccluded(0, 0, from, Geom::Vec3(0, 0, -3.99f)));
    EXPECT_FALSE(lightmapper.IsOccluded(0, 0, from, Geom::Vec3(0, 0, 8)));
    // A segment of no length is not blocked by anything.
    EXPECT_FALSE(lightmapper.IsOccluded(0, 0, from, Geom::Vec3(0, 0, 0)));
    EXPECT_FALSE(lightmapper.IsOccluded(0, 0, Geom::Vec3(50, 50, 4), Geom::Vec3(0, 0, -8)));
}

TEST_F(LightmapperRayTest, AnEmptySceneAnswersNothing)
{
    Lightmapper lightmapper(true, false);
    // Building a tree from no triangles must work, and queries on it must still write -1 to hit.
    Prepare(lightmapper);
    int32_t hit = 3;
    EXPECT_EQ(Down(lightmapper, 0, 0, 0, &hit), kKdTreeNoHit);
    EXPECT_EQ(hit, -1);
    EXPECT_FALSE(lightmapper.IsOccluded(0, 0, Geom::Vec3(0, 0, 4), Geom::Vec3(0, 0, -8)));
}

// Every worker queries through its own context at once.
TEST_F(LightmapperRayTest, AllWorkersQueryAtOnce)
{
    Lightmapper lightmapper(true, false);
    AddFloor(lightmapper, 0);
    for (int32_t i = 0; i < 200; ++i) {
        // A 20 by 10 grid of small triangles above the floor, 0.3 wide at a spacing of 0.4, leaves
        // gaps, so some rays stop at the grid and others go on to the floor.
        const float x = float(i % 20) * 0.4f - 4.0f, y = float(i / 20) * 0.8f - 4.0f;
        lightmapper.AddTriangle(Triangle({x, y, 1}, {x + 0.3f, y, 1}, {x, y + 0.3f, 1.2f}));
    }
    Prepare(lightmapper);
    // The job's worker number is passed to Raycast, so each thread needs a slot of its own before
    // the parallel loop starts.
    ASSERT_EQ(lightmapper.tree.queryContexts.count, JobSystem::Global()->GetThreadCount());
    ASSERT_EQ(lightmapper.workerCandidates.count, JobSystem::Global()->GetThreadCount());
    constexpr int32_t kRays = 400;
    // Each ray writes only its own elements, so the threads need no lock.
    std::vector<float> serial(kRays), parallel(kRays);
    std::vector<int32_t> serialHit(kRays), parallelHit(kRays);
    const auto origin = [](int32_t i) {
        return Geom::Vec3(float(i % 40) * 0.2f - 3.9f, float(i / 40) * 0.7f - 3.5f, 4);
    };
    for (int32_t i = 0; i < kRays; ++i)
        serial[i] = lightmapper.Raycast(0, 0, origin(i), Geom::Vec3(0.01f, 0, -10), -1.0f, &serialHit[i]);
    JobSystem::ParallelFor(JobSystem::IndexBody::FromLambda([&](int32_t i, int32_t worker) {
                               parallel[i] = lightmapper.Raycast(worker, 0, origin(i), Geom::Vec3(0.01f, 0, -10),
                                                                 -1.0f, &parallelHit[i]);
                           }),
                           kRays, 1);
    // The serial run used worker 0 throughout. Exact equality shows that the answers depend
    // neither on the worker nor on what its context was used for before.
    EXPECT_EQ(parallel, serial);
    EXPECT_EQ(parallelHit, serialHit);
}

TEST_F(LightmapperRayTest, ClearDropsTheTreeWithTheTriangles)
{
    Lightmapper lightmapper(true, false);
    AddFloor(lightmapper, 0);
    Prepare(lightmapper);
    // This proves that the ray meets the floor, so the miss below can only be the work of Clear.
    ASSERT_EQ(Down(lightmapper, 0.25f, 0.25f), 4.0f);
    lightmapper.Clear();
    EXPECT_TRUE(lightmapper.tree.nodes.IsEmpty());
    EXPECT_TRUE(lightmapper.tree.elementIds.IsEmpty());
    int32_t hit = 5;
    // Prepare is not called again: queries straight after Clear must miss and not name a triangle
    // that is gone.
    EXPECT_EQ(Down(lightmapper, 0.25f, 0.25f, 0, &hit), kKdTreeNoHit);
    EXPECT_EQ(hit, -1);
    EXPECT_FALSE(lightmapper.IsOccluded(0, 0, Geom::Vec3(0.25f, 0.25f, 4), Geom::Vec3(0, 0, -8)));
}
