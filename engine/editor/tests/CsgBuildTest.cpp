// The CSG build as a whole: its log lines and progress, the brushes it
// leaves out, its scratch groups, repeatability across runs, worker counts
// and the background variant, and independence of display settings.
#include "core/threads/Atomic.h"
#include "core/threads/JobSystem.h"
#include "core/threads/Thread.h"
#include "engine/editor/tests/CsgTestSupport.h"

namespace {

using namespace EdMapTest;
using namespace CsgTest;
using Engine::Brush;

// The arguments of one progress call, plus the number of groups the map had at that moment, which
// shows whether the scratch groups were present.
struct ProgressCall {
    float percent;
    float second;
    std::string label;
    int32_t groupCount;
};

// Fixture that records what the build reports while it runs. The delegate sits on the current map,
// so RecordProgress belongs after the last SetUp and before the build to be watched; calls pile up
// in progress, which is not cleared here.
class CsgBuild : public MapTest {
protected:
    void RecordProgress()
    {
        map->onProgress = Delegate<void(float, float, const String&)>::FromLambda(
            [this](float percent, float second, const String& label) {
                progress.push_back({percent, second, label.CStr(), map->groups.count});
                // A call with an empty label, such as the closing one, is not inspected, because
                // the scratch groups need not exist then.
                if (!label.IsEmpty()) {
                    // The semi-solid scratch room sits at the second highest index.
                    const EdBrush& room = *map->groups[map->groups.count - 2];
                    // The dot product with the origin is 0, so this asks whether the plane's d is
                    // positive, meaning the origin lies in front of the face. The &= makes one bad
                    // call stick. With no labelled call the flag stays true, so tests check the
                    // number of calls too.
                    roomFacesInward &= room.polys.count >= 6 &&
                                       Geom::Dot(room.polys[0].plane.n, Vec3(0, 0, 0)) + room.polys[0].plane.d > 0.0f;
                }
            });
    }
    // Returns the array by value, so a test can hold on to one build's result while the next build
    // replaces the world.
    Array<EdPoly> World() const { return map->groups[1]->polys; }

    std::vector<ProgressCall> progress;
    bool roomFacesInward = true;
};

TEST_F(CsgBuild, AMapWithoutBrushesKeepsTheWorldBox)
{
    RecordProgress();
    map->BuildCsgWorld();
    ASSERT_EQ(map->groups[1]->polys.count, 6);
    EXPECT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "Building CSG world");
    EXPECT_EQ(lines[1], "0 final polys merged in 1 iterations");
    EXPECT_EQ(lines[2], "CSG world: 6 poly fragments total; 8 unique vertex positions");
    // The time taken differs from run to run, so only the start of the line is compared.
    EXPECT_EQ(lines[3].rfind("took ", 0), 0u);
    // With no brushes to list, the closing call is the only one; it is marked by -1 for both
    // numbers and an empty label.
    ASSERT_EQ(progress.size(), 1u);
    EXPECT_EQ(progress[0].percent, -1.0f);
    EXPECT_EQ(progress[0].second, -1.0f);
    EXPECT_EQ(progress[0].label, "");
    EXPECT_EQ(map->groups.count, 3);
}

// Builds a lone room for reference, then the same room with three more brushes that must be
// skipped. Each would show if it were not: the long subtraction would break through the wall at x
// = 8, and the active addition would stand on the floor inside the room.
TEST_F(CsgBuild, BrushesOutsideTheBuildLeaveTheWorldAlone)
{
    AddCsgBox(*map, Brush::CSG_SUBTRACT, {0, 0, 0}, {8, 8, 8});
    map->BuildCsgWorld();
    const Array<EdPoly> alone = World();

    TearDown();
    SetUp();
    AddCsgBox(*map, Brush::CSG_SUBTRACT, {0, 0, 0}, {8, 8, 8});
    const int32_t none = AddCsgBox(*map, Brush::CSG_SUBTRACT, {2, 2, 2}, {20, 4, 4});
    const int32_t active = AddCsgBox(*map, Brush::CSG_ADD, {2, 2, 0}, {4, 4, 4});
    // Both start as ordinary CSG brushes and only the actor's type is changed, so the build has to
    // go by the actor's csgType.
    static_cast<Brush*>(map->groups[none]->actor.Get())->csgType = Brush::CSG_NONE;
    static_cast<Brush*>(map->groups[active]->actor.Get())->csgType = Brush::CSG_ACTIVE;
    map->groups[0]->polys.Clear();
    AddBox(*map, 0, {1, 1, 1}, {3, 3, 3});
    for (int32_t i = 0; i < 6; ++i)
        map->SelectPolygon(0, uint32_t(i), false);
    map->UpdateSelectionBounds();
    ASSERT_TRUE(map->AddBrushFromSelection(Name("Engine::Mover")));
    // Taken after the mover is added, so the only groups beyond this number during the build are
    // the two scratch groups.
    const int32_t groups = map->groups.count;

    RecordProgress();
    map->BuildCsgWorld();
    EXPECT_TRUE(SamePolys(World(), alone));
    ASSERT_EQ(progress.size(), 2u);              // the one listed brush, then the end
    EXPECT_EQ(progress[0].percent, 0.0f);
    EXPECT_EQ(progress[0].second, 0.0f);
    EXPECT_EQ(progress[0].label, "Brush CSG");
    EXPECT_EQ(progress[0].groupCount, groups + 2);  // the scratch groups exist during the build
    EXPECT_TRUE(roomFacesInward);
    EXPECT_EQ(map->groups.count, groups);
    // Adding the mover recorded an undo step, so zero here means the build leaves the undo history
    // empty.
    EXPECT_EQ(StepCount(), 0);
}

// Percent is the brush's index over the number listed: with four brushes 0, 25, 50 and 75, then -1
// at the end. The non-solid brush counts like the others.
TEST_F(CsgBuild, ProgressCountsTheListedBrushes)
{
    for (int32_t i = 0; i < 4; ++i)
        AddCsgBox(*map, i == 2 ? Brush::CSG_ADD_NONSOLID : Brush::CSG_SUBTRACT, {float(10 * i), 0, 0},
                  {float(10 * i + 4), 4, 4});
    RecordProgress();
    map->BuildCsgWorld();
    ASSERT_EQ(progress.size(), 5u);
    const float expected[] = {0.0f, 25.0f, 50.0f, 75.0f, -1.0f};
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(progress[i].percent, expected[i]);
    EXPECT_TRUE(roomFacesInward);
    EXPECT_EQ(StepCount(), 0);
    // The non-solid box lies in uncarved space and leaves no faces. The three separate rooms give
    // 3 * 8 = 24 corners and the world box 8, together 32.
    EXPECT_TRUE(Logged("CSG world: " + std::to_string(map->groups[1]->polys.count) +
                       " poly fragments total; 32 unique vertex positions"));
}

// The second build starts from a world that already holds the first one's faces, so it must
// replace them and not add to them.
TEST_F(CsgBuild, ABuildTwiceGivesTheSameWorld)
{
    AddGeneratedScene(*map, 7, 2);
    map->BuildCsgWorld();
    const Array<EdPoly> first = World();
    map->BuildCsgWorld();
    EXPECT_TRUE(SamePolys(World(), first));
}

TEST_F(CsgBuild, HiddenFacesAndPickingSettingsDoNotChangeTheWorld)
{
    AddGeneratedScene(*map, 11, 2);
    map->BuildCsgWorld();
    const Array<EdPoly> plain = World();
    // A new map has three groups, so the brushes begin at index 3. Every second polygon of each is
    // hidden, which mixes hidden and shown faces in one brush.
    for (int32_t g = 3; g < map->groups.count; ++g)
        for (int32_t i = 0; i < map->groups[g]->polys.count; i += 2)
            map->groups[g]->polys[i].flags |= PF_HIDDEN;
    map->editState.options[EdMapEditState::kPickBackFaces] = 1;
    map->editState.options[EdMapEditState::kPickStructuralOnly] = 1;
    map->BuildCsgWorld();
    // PF_HIDDEN is passed along because the test itself changed that flag on the brushes after the
    // reference build.
    EXPECT_TRUE(SamePolys(World(), plain, PF_HIDDEN));
}

TEST_F(CsgBuild, TheWorldDoesNotDependOnWorkersOrTheBackgroundJob)
{
    AddGeneratedScene(*map, 3, 24);
    JobSystem& jobs = *JobSystem::Global();
    jobs.Start(1);
    map->BuildCsgWorld();
    const Array<EdPoly> reference = World();
    // Guards the test itself: a scene with few fragments would say little about how work is split
    // between workers.
    EXPECT_GT(reference.count, 600);
    map->BuildCsgWorld();
    EXPECT_TRUE(SamePolys(World(), reference));
    for (int32_t workers : {2, 0}) {
        SCOPED_TRACE(workers);
        jobs.Start(workers);
        map->BuildCsgWorld();
        EXPECT_TRUE(SamePolys(World(), reference));
    }
    // The background variant: busy until the completion delegate ran.
    map->BuildCsgWorldAsync(jobs);
    EXPECT_TRUE(map->IsBusy() || map->groups[1]->polys.count > 6);
    // The world may be compared only when the map is no longer busy, since the background build
    // delivers its result on completion.
    while (map->IsBusy())
        Thread::Sleep(1);
    EXPECT_TRUE(SamePolys(World(), reference));
    // The job system is global, so it is left at one worker and not at the loop's last setting.
    jobs.Start(1);
}

}  // namespace
