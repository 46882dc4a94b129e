// The decal stores on the fixture "room" as the Runtime loads it (the ring
// sized by r_maxdecals): timed pieces overwriting the oldest ring slots in
// turn, a ring of decals that never age, no ring at all; and ageing as the
// decal pass draws it, from opaque through the fade to the emptied slot;
// and placements from many job workers at once.
#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/objects/Actor.h"
#include "engine/render/tests/DecalTestSupport.h"

using namespace DecalTestSupport;

namespace {

// On the red wall (x = 256, facing -x) inside one of its two triangles,
// whatever the diagonal: a box of size 4 at y = 200 - 10 k, z = 40 stays
// clear of both diagonals.
Geom::Vec3 WallSpot(int32_t k) { return Geom::Vec3(256.0f, 200.0f - 10.0f * float(k), 40.0f); }
constexpr float kSpotDecalSize = 4.0f;

}  // namespace

class MapRendererDecalStoresTest : public DecalTest {
protected:
    bool LoadRoom(int32_t ringSize)
    {
        CVars::r_maxdecals.value = ringSize;
        return LoadFixture("room");
    }
    void PlaceAt(int32_t k, float lifetime, float fadeTime = 0.0f)
    {
        mapRenderer->PlaceDecal(String(kDecalMaterial), WallSpot(k), Geom::Vec3(1, 0, 0), kSpotDecalSize, 0.0f, lifetime,
                                fadeTime);
    }
    // Which spot a ring slot's decal was placed at, -1 for an empty slot.
    int32_t SpotOf(const Engine::MapInfo::Decal& decal)
    {
        if (decal.vertexCount <= 0)
            return -1;
        return int32_t(std::lround((200.0f - decal.box.Center().y) / 10.0f));
    }
    std::vector<int32_t> RingSpots()
    {
        std::vector<int32_t> spots;
        for (const Engine::MapInfo::Decal& decal : Info().decals)
            spots.push_back(SpotOf(decal));
        return spots;
    }
    // The alphas of the vertices the decal pass draws from the room's centre.
    std::vector<int32_t> DrawnAlphas()
    {
        std::vector<int32_t> alphas;
        for (const PosColorUvVertex& vertex : Draw(StampEveryPoly(), ViewFrom(kRoomEye)))
            alphas.push_back(vertex.color[3]);
        return alphas;
    }
};

// With r_maxdecals 8 and the last slot handed out 5, ten pieces take slots
// 6, 7, 0 ... 5, 6, 7: the last two overwrite the first two.
TEST_F(MapRendererDecalStoresTest, TimedPiecesOverwriteTheOldestSlotsFromTheRingIndexOn)
{
    ASSERT_TRUE(LoadRoom(8));
    ASSERT_EQ(Info().decals.count, 8);
    Info().decalIndex = 5;
    for (int32_t k = 0; k < 10; ++k) {
        PlaceAt(k, 10.0f);
        ASSERT_EQ(SpotOf(Info().decals[Info().decalIndex]), k) << "one piece per placement";
    }
    EXPECT_EQ(RingSpots(), (std::vector<int32_t>{2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(Info().decalIndex, 7);
    EXPECT_EQ(Info().permanentDecals.count, 0);
}

// Decals that never age are passed over; a ring of nothing else takes no
// placement, and the index comes round to where it was.
TEST_F(MapRendererDecalStoresTest, ARingOfDecalsThatNeverAgeTakesNoPlacement)
{
    ASSERT_TRUE(LoadRoom(8));
    PlaceAt(0, 0.0f);
    PlaceAt(1, 5.0f);
    PlaceAt(2, 0.0f);
    EXPECT_EQ(RingSpots(), (std::vector<int32_t>{-1, 0, 1, 2, -1, -1, -1, -1}));
    for (int32_t k = 3; k < 12; ++k)
        PlaceAt(k, 0.0f);
    EXPECT_EQ(RingSpots(), (std::vector<int32_t>{7, 0, 8, 2, 3, 4, 5, 6})) << "spot 1 aged; the rest never do";
    const int32_t index = Info().decalIndex;
    PlaceAt(12, 3.0f);
    EXPECT_EQ(RingSpots(), (std::vector<int32_t>{7, 0, 8, 2, 3, 4, 5, 6}));
    EXPECT_EQ(Info().decalIndex, index);
    EXPECT_EQ(Info().permanentDecals.count, 0);
}

TEST_F(MapRendererDecalStoresTest, WithoutARingTimedDecalsAreDroppedAndPermanentOnesKept)
{
    ASSERT_TRUE(LoadRoom(0));
    EXPECT_EQ(Info().decals.count, 0);
    PlaceAt(0, 10.0f);
    PlaceAt(1, 0.0f);
    EXPECT_EQ(Info().decals.count, 0);
    EXPECT_EQ(Info().permanentDecals.count, 0);
    PlaceAt(2, kNoLifetime);
    ASSERT_EQ(Info().permanentDecals.count, 1);
    EXPECT_EQ(SpotOf(Info().permanentDecals[0]), 2);
}

// Lifetime 10, fade time 2: opaque until 2 seconds remain, then linear
// (half alpha at 1 second rounds up to 128), the slot empty at 0. A decal
// that never ages is invisible with a fade time and opaque without one;
// a permanent one is opaque.
TEST_F(MapRendererDecalStoresTest, TimedDecalsFadeOverTheirLastSecondsAndThenLeaveTheirSlot)
{
    ASSERT_TRUE(LoadRoom(8));
    struct Row {
        float lifetime, fadeTime, elapsed;
        int32_t alpha;                               // -1: nothing drawn
    };
    const Row rows[] = {
        {10.0f, 2.0f, 0.0f, 255},  {10.0f, 2.0f, 7.5f, 255}, {10.0f, 2.0f, 8.0f, 255},
        {10.0f, 2.0f, 8.5f, 191},  {10.0f, 2.0f, 9.0f, 128}, {10.0f, 2.0f, 9.75f, 32},
        {10.0f, 2.0f, 10.0f, -1},  {0.0f, 2.0f, 100.0f, 0},  {0.0f, 0.0f, 100.0f, 255},
        {-1.0f, 0.0f, 100.0f, 255},
    };
    for (const Row& row : rows) {
        Info().decals.Clear();
        Info().decals.Resize(8);
        Info().permanentDecals.Clear();
        PlaceAt(0, row.lifetime, row.fadeTime);
        runtime->renderer.TickDecals(row.elapsed);
        const std::vector<int32_t> alphas = DrawnAlphas();
        const std::vector<int32_t> expected(row.alpha < 0 ? 0 : 4, row.alpha);
        EXPECT_EQ(alphas, expected) << row.lifetime << " " << row.fadeTime << " " << row.elapsed;
        if (row.alpha < 0) {
            EXPECT_EQ(Info().decals[Info().decalIndex].vertexCount, 0);
            EXPECT_EQ(Info().decals[Info().decalIndex].lifetime, 0.0f);
        }
    }
}

// Script natives place decals from every job worker at once: eight workers
// and ten thousand placements, half timed and half permanent, in three
// materials, leave whole records only (each the square of one spot), every
// permanent piece kept and each material listed once.
TEST_F(MapRendererDecalStoresTest, PlacementsFromManyWorkersAtOnceLeaveWholeRecords)
{
    ASSERT_TRUE(LoadRoom(64));
    Ref<Core::Object> held(ClassDesc::CreateInstance(Engine::Actor::StaticClass()));
    auto* actor = static_cast<Engine::Actor*>(held.Get());
    const String names[3] = {String("first"), String("second"), String("third")};
    constexpr int32_t kPlacements = 10000;
    constexpr int32_t kSpots = 30;                   // y = 200 - 10 k at z = 20: one triangle each
    JobSystem::Global()->Start(8);
    const JobSystem::IndexBody place = JobSystem::IndexBody::FromLambda([&](int32_t first, int32_t) {
        for (int32_t i = first; i < std::min(first + 16, kPlacements); ++i) {
            const Geom::Vec3 at(256.0f, 200.0f - 10.0f * float(i % kSpots), 20.0f);
            actor->PlaceDecal(names[i % 3], at, Geom::Vec3(1, 0, 0), kSpotDecalSize, 0.0f, i % 2 ? kNoLifetime : 10.0f, 1.0f);
        }
    });
    JobSystem::ParallelFor(place, kPlacements, 16);
    JobSystem::Global()->Start(1);

    EXPECT_EQ(Info().decalMaterials.count, 3);
    EXPECT_EQ(Info().permanentDecals.count, kPlacements / 2);
    const auto whole = [this](const Engine::MapInfo::Decal& decal, float lifetime, float lifetimeMin) {
        const Geom::Vec3 centre = decal.box.Center();
        const int32_t spot = int32_t(std::lround((200.0f - centre.y) / 10.0f));
        Geom::Box3 bounds;
        for (int32_t i = 0; i < decal.vertexCount; ++i)
            bounds.AddPoint(decal.vertex[i].pos);
        return decal.vertexCount == 4 && decal.lifetime == lifetime && decal.lifetimeMin == lifetimeMin &&
               decal.mi >= 0 && decal.mi < 3 && decal.bi == -1 && spot >= 0 && spot < kSpots &&
               std::fabs(centre.y - (200.0f - 10.0f * float(spot))) < 1e-3f && std::fabs(centre.z - 20.0f) < 1e-3f &&
               bounds == decal.box && std::fabs(bounds.maxv.y - bounds.minv.y - 2.0f * kSpotDecalSize) < 1e-3f &&
               std::fabs(bounds.maxv.z - bounds.minv.z - 2.0f * kSpotDecalSize) < 1e-3f;
    };
    int32_t broken = 0;
    for (const Engine::MapInfo::Decal& decal : Info().permanentDecals)
        broken += !whole(decal, kNoLifetime, kNoLifetime);
    for (const Engine::MapInfo::Decal& decal : Info().decals)
        broken += !whole(decal, 10.0f, 1.0f);
    EXPECT_EQ(broken, 0);
}
