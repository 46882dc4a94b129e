// The decal stores on the fixture "room" as the Runtime loads it (the ring
// sized by r_maxdecals): timed pieces overwriting the oldest ring slots in
// turn, a ring of decals that never age, no ring at all; and ageing as the
// decal pass draws it, from opaque through the fade to the emptied slot.
#include <vector>

#include "engine/render/tests/DecalTestSupport.h"

using namespace DecalTestSupport;

namespace {

// On the red wall (x = 256, facing -x) inside one of its two triangles,
// whatever the diagonal: a box of size 4 at y = 200 - 10 k, z = 40 stays
// clear of both diagonals.
Geom::Vec3 WallSpot(int32_t k) { return Geom::Vec3(256.0f, 200.0f - 10.0f * float(k), 40.0f); }
constexpr float kSize = 4.0f;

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
        mapRenderer->PlaceDecal(String(kDecalMaterial), WallSpot(k), Geom::Vec3(1, 0, 0), kSize, 0.0f, lifetime,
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
