// The map's BSP build: which polygons split the world, the three options,
// the progress calls and cancelling.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/threads/JobSystem.h"
#include "engine/compiler/BspOrders.h"
#include "engine/compiler/tests/BspRoomGrid.h"
#include "engine/editor/PolyFlags.h"
#include "engine/editor/tests/EdMapTestSupport.h"
#include "engine/editor/tests/MapJobHold.h"
#include "engine/objects/Brush.h"
#include "engine/objects/MapInfo.h"

using EdMapTest::Fill;
using EdMapTest::Square;

namespace EdMapBspBuildTest {

// Lists the set bits in ascending order. FindNext returns the first set bit at or after its
// argument and a negative number when there is none, so the search goes on from i + 1; from i it
// would find the same bit for ever.
std::vector<int32_t> SetBits(const BitSet& set)
{
    std::vector<int32_t> bits;
    for (int32_t i = set.FindNext(0); i >= 0; i = set.FindNext(i + 1))
        bits.push_back(i);
    return bits;
}

// Everything the passes leave in the tree, for comparing two builds.
struct VisResult {
    int32_t nodes = 0;
    int32_t leafs = 0;
    std::vector<std::vector<int32_t>> visportalSets;
    std::vector<std::vector<int32_t>> leafSets;
    std::vector<std::vector<int32_t>> leafPolys;
    // Compares member by member, so a field added to this struct takes part in each comparison
    // without further work.
    bool operator==(const VisResult&) const = default;
};

// Copies everything out of the tree, so a result stays usable after the same map has been built
// again, which is how the tests compare two builds of one map.
VisResult ResultOf(const BspTree& tree)
{
    VisResult result;
    result.nodes = tree.nodes.count;
    result.leafs = tree.leafs.count;
    for (const BspVisPortal& visportal : tree.visportals)
        result.visportalSets.push_back(SetBits(visportal.vis));
    for (const BspLeaf& leaf : tree.leafs) {
        result.leafSets.push_back(SetBits(leaf.pvs));
        result.leafPolys.emplace_back(leaf.polys.begin(), leaf.polys.end());
    }
    return result;
}

// A map polygon of the room grid: positions, plane and flags as generated,
// structural besides.
EdPoly EdPolyOf(const Geom::Polygon3& source)
{
    EdPoly poly;
    for (const Geom::Vec3& p : source.points)
        poly.verts.Add(EdMapTest::Vertex(p));
    // The plane is taken over as generated and not worked out again from the points, so rounding
    // cannot make it differ from the source.
    poly.plane = source.plane;
    // Without PF_STRUCTURAL a plain wall would not be gathered as a splitter and the rooms would
    // not divide the world.
    poly.flags = BspInputFlags(source) | PF_STRUCTURAL;
    poly.UpdateBounds();
    return poly;
}

// Rooms in a row (or grid) joined by corridors, every corridor with a zone
// portal across it.
BspRoomGrid::Spec Rooms(int32_t columns, int32_t rows)
{
    BspRoomGrid::Spec spec;
    spec.columns = columns;
    spec.rows = rows;
    spec.zonePortalEvery = 1;
    return spec;
}

// Adds to the map fixture the means to fill a map with generated rooms, to look at what the
// gathering passes on, and to make a brush group of the semi-solid kind.
class EdMapBspBuild : public EdMapTest::MapTest {
protected:
    void TearDown() override
    {
        // The job system is shared by the whole process, so a worker count chosen by one test
        // would otherwise carry over into the next.
        JobSystem::Global()->Start(1);
        MapTest::TearDown();
    }
    // Replaces the polygons of group 0 and leaves the other groups alone. The map is a parameter
    // because several tests load the same rooms into a second, fresh map for comparison.
    void LoadRooms(EdMap& target, const BspRoomGrid::Spec& spec)
    {
        target.groups[0]->polys.Clear();
        for (const Geom::Polygon3& poly : BspRoomGrid::Make(spec).polys)
            target.groups[0]->polys.Add(EdPolyOf(poly));
    }
    // Gathers the input anew on each call, so a test can change a setting and call again. Only
    // points and flags are copied back; the other fields of the returned polygons keep their
    // defaults.
    std::vector<EdPoly> Splitters()
    {
        EdBspInput input;
        map->GatherBspInput(input);
        std::vector<EdPoly> out;
        for (const BspInputPoly& poly : input.splitters) {
            EdPoly p;
            for (const Geom::Vec3& v : poly.points)
                p.verts.Add(EdMapTest::Vertex(v));
            p.flags = BspInputFlags(poly);
            out.push_back(p);
        }
        return out;
    }
    // Needs the map info to exist: the result of FindMetaObject is dereferenced without a check,
    // so this must not be called once the object has been destroyed.
    Engine::MapInfo& Info() { return *static_cast<Engine::MapInfo*>(map->FindMetaObject()); }
    int32_t AddSemisolidBrushGroup()
    {
        const int32_t g = map->AddGroup();
        // The CSG type sits in the flag bits from kBrushCsgTypeShift upwards. The shift binds
        // tighter than the |, so only the type is moved.
        map->groups[g]->flags = kBrushCsgGroup | uint32_t(Engine::Brush::CSG_ADD_SEMISOLID) << kBrushCsgTypeShift;
        return g;
    }
};

// --- Gathering ---

TEST_F(EdMapBspBuild, WorkingListIsGroupZeroThenTheWorldAfterItsBox)
{
    ASSERT_EQ(map->groups.count, 3);
    ASSERT_EQ(map->groups[1]->polys.count, kWorldBoxFaceCount);
    Fill(*map, 0, {Square(0, 0), Square(1, 0)});
    Fill(*map, 2, {Square(5, 5)});
    const int32_t brush = map->AddGroup();
    Fill(*map, brush, {Square(6, 6)});
    // These polygons are made structural so that only their group can be the reason they are left
    // out.
    for (EdPoly& poly : map->groups[2]->polys)
        poly.flags = PF_STRUCTURAL;
    for (EdPoly& poly : map->groups[brush]->polys)
        poly.flags = PF_STRUCTURAL;

    EdBspInput input;
    map->GatherBspInput(input);
    ASSERT_EQ(input.polys.count, 2) << "the world box, group 2 and the brush groups never take part";
    // A source index counts through group 0 and then on through group 1, with the world box faces
    // included in the count.
    EXPECT_EQ(std::vector<int32_t>(input.sourceIndices.begin(), input.sourceIndices.end()),
              (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(input.splitters.count, 0) << "neither square is structural";

    Fill(*map, 1, {Square(2, 0), Square(3, 0)});
    // The same input object is filled a second time. Four polygons and not six show that the
    // earlier contents are dropped first.
    map->GatherBspInput(input);
    ASSERT_EQ(input.polys.count, 4);
    // Group 0 has two polygons and the box's six faces take the indices 2 to 7, so the squares
    // appended to group 1 come out as 8 and 9.
    EXPECT_EQ(std::vector<int32_t>(input.sourceIndices.begin(), input.sourceIndices.end()),
              (std::vector<int32_t>{0, 1, 2 + 6, 2 + 7}));
    EXPECT_EQ(input.polys[2].bounds.minv.x, 2.0f);
}

TEST_F(EdMapBspBuild, ShapingFlagsQualifyAndTravelUnchanged)
{
    struct Case {
        uint64_t flags;
        bool qualifies;
    };
    // Being structural, a portal or a hint is enough to qualify, whatever else is set; being
    // invisible is not. Two cases set bits above the lower 32, which would be lost if the flags
    // passed through a narrower type.
    const Case cases[] = {
        {0, false},
        {PF_INVISIBLE, false},
        {PF_STRUCTURAL, true},
        {PF_PORTAL | PF_INVISIBLE, true},
        {PF_HINT | (uint64_t(0x5A) << 40), true},
        {PF_STRUCTURAL | PF_CSG | (uint64_t(1) << 63), true},
    };
    for (const Case& c : cases) {
        EdPoly poly = Square(0, 0);
        poly.flags = c.flags;
        map->groups[0]->polys.Add(poly);
    }
    EdBspInput input;
    map->GatherBspInput(input);
    // Collected in the order of the cases, so comparing the two lists checks the order of the
    // splitters as well as their flags.
    std::vector<uint64_t> expected;
    for (const Case& c : cases)
        if (c.qualifies)
            expected.push_back(c.flags);
    std::vector<uint64_t> got;
    for (const BspInputPoly& poly : input.splitters) {
        got.push_back(BspInputFlags(poly));
        EXPECT_EQ(poly.user0, 0u);
        EXPECT_EQ(poly.points.count, 4);
        // The squares all share one plane, so the first polygon can stand for each of them.
        EXPECT_EQ(poly.plane.n.z, map->groups[0]->polys[0].plane.n.z);
    }
    EXPECT_EQ(got, expected);
}

TEST_F(EdMapBspBuild, EmptyPolygonsAndPatchesOnlyGoToTheLeafAssignment)
{
    EdPoly empty;
    empty.flags = PF_STRUCTURAL;
    EdPoly patch = Square(0, 0);
    patch.flags = PF_STRUCTURAL;
    // A patch width other than 0 is all that makes this square a patch; in flags and position it
    // equals the wall below it.
    patch.patchWidth = 2;
    EdPoly wall = Square(0, 0);
    wall.flags = PF_STRUCTURAL;
    Fill(*map, 1, {empty, patch, wall});
    EdBspInput input;
    map->GatherBspInput(input);
    ASSERT_EQ(input.polys.count, 3);
    // Group 0 is empty here, so the three polygons follow straight after the six faces of the
    // world box.
    EXPECT_EQ(std::vector<int32_t>(input.sourceIndices.begin(), input.sourceIndices.end()),
              (std::vector<int32_t>{6, 7, 8}));
    EXPECT_EQ(input.polys[1].patchWidth, 2);
    // All three are structural, but the one without vertices and the patch cannot split anything;
    // only the wall is left.
    ASSERT_EQ(input.splitters.count, 1);
    EXPECT_EQ(input.splitters[0].points.count, 4);
}

TEST_F(EdMapBspBuild, SemisolidFragmentsQualifyOnlyWhenTheMapInfoSaysSo)
{
    const int32_t semisolid = AddSemisolidBrushGroup();
    const int32_t solid = map->AddGroup();
    map->groups[solid]->flags = kBrushCsgGroup | uint32_t(Engine::Brush::CSG_ADD) << kBrushCsgTypeShift;
    EdPoly fragment = Square(0, 0);
    // PF_CSG alone does not qualify a polygon. Whether this one does depends on the type of the
    // brush group that brushLinkGroup names.
    fragment.flags = PF_CSG;
    fragment.brushLinkGroup = semisolid;
    EdPoly solidFragment = fragment;
    solidFragment.brushLinkGroup = solid;
    EdPoly stale = fragment;
    stale.brushLinkGroup = 99;                      // past the groups: a damaged file
    EdPoly unlinked = fragment;
    // No link at all. Like the index past the end, it must be ruled out before it is used to look
    // up a group.
    unlinked.brushLinkGroup = -1;
    Fill(*map, 1, {fragment, solidFragment, stale, unlinked});
    // Guards the test itself: if the map ever had a hundred groups, 99 would be a valid link and
    // the stale case would prove nothing.
    ASSERT_LT(map->groups.count, 99);

    EXPECT_FALSE(Info().semisolidsBlockVis);
    EXPECT_TRUE(Splitters().empty());
    Info().semisolidsBlockVis = true;
    const std::vector<EdPoly> blocking = Splitters();
    ASSERT_EQ(blocking.size(), 1u) << "only the fragment of the semi-solid brush";
    EXPECT_EQ(blocking[0].flags, PF_CSG) << "its flags as stored";

    // Without a map info the setting counts as off, although it was on a moment ago, and the build
    // must not depend on the object being there.
    map->metaPackage->children[0]->Destroy();
    ASSERT_EQ(map->FindMetaObject(), nullptr);
    EXPECT_TRUE(Splitters().empty());
}

// --- Options ---

TEST_F(EdMapBspBuild, OptionsChooseTheSetsTheTreeKeeps)
{
    // Two rooms and one corridor with a zone portal, the smallest row of rooms that has a
    // visportal to check.
    LoadRooms(*map, Rooms(2, 1));
    for (uint8_t sampled : {0, 1}) {
        SCOPED_TRACE(int(sampled));
        // Neither visibility nor flow is computed, so nothing may be ruled out: each visportal and
        // each leaf has to see all n leafs.
        map->BuildBsp(0, sampled, 1);
        ASSERT_GT(map->bsp.leafs.count, 2);
        ASSERT_GT(map->bsp.visportals.count, 0);
        const int32_t n = map->bsp.leafs.count;
        for (const BspVisPortal& visportal : map->bsp.visportals)
            EXPECT_EQ(int32_t(SetBits(visportal.vis).size()), n);
        for (const BspLeaf& leaf : map->bsp.leafs)
            EXPECT_EQ(int32_t(SetBits(leaf.pvs).size()), n);

        // Emptied before each build whose log is read, so that a line from an earlier build cannot
        // satisfy the check.
        lines.clear();
        map->BuildBsp(0, sampled, 0);
        EXPECT_TRUE(Logged("0 hint points extracted"));
        // With the flow pass but no visibility pass, the flow sets are the final answer and are
        // taken over unchanged.
        for (const BspVisPortal& visportal : map->bsp.visportals)
            EXPECT_EQ(SetBits(visportal.vis), SetBits(visportal.flow));
        EXPECT_FALSE(Logged("vis_sum=0"));
    }
    for (uint8_t sampled : {0, 1}) {
        SCOPED_TRACE(int(sampled));
        lines.clear();
        map->BuildBsp(1, sampled, 0);
        const BspTree& tree = map->bsp;
        EXPECT_TRUE(Logged("0 hint points extracted"));
        // The expected line is put together from the tree's own counts, so the log has to agree
        // with what was really built.
        EXPECT_TRUE(Logged("BSP stats: " + std::to_string(tree.nodes.count) + " nodes, " +
                           std::to_string(tree.leafs.count) + " leafs, " + std::to_string(tree.splitCount) +
                           " splits"));
        bool visLogged = false, sumLogged = false;
        for (const std::string& line : lines) {
            // rfind with position 0 can match only at the start of the line, which makes this a
            // test for a prefix.
            visLogged |= line.rfind("Visibility took ", 0) == 0;
            sumLogged |= line.rfind("vis_sum=", 0) == 0;
        }
        EXPECT_TRUE(visLogged && sumLogged);
        // The least that any correct result must fulfil: a leaf sees itself.
        for (int32_t i = 0; i < tree.leafs.count; ++i)
            EXPECT_TRUE(tree.leafs[i].pvs.Test(i)) << "leaf " << i;
    }
}

TEST_F(EdMapBspBuild, StaleOrderOfALargerMapIsNotUsed)
{
    // The larger map's flow leaves an order of more visportals than the
    // smaller one has; a build without flow must not take it.
    LoadRooms(*map, Rooms(3, 2));
    map->BuildBsp(1, 0, 0);
    const int32_t largerCount = map->bsp.visportals.count;
    LoadRooms(*map, Rooms(2, 1));
    map->BuildBsp(1, 0, 1);
    // Checks that the second map really has fewer visportals, since the leftover order could do no
    // harm otherwise and the test would pass without meaning.
    ASSERT_LT(map->bsp.visportals.count, largerCount);

    // A map that has never been built has no order to carry over, so its result is the one to
    // expect.
    EdMap fresh(&cache, &defs);
    LoadRooms(fresh, Rooms(2, 1));
    fresh.BuildBsp(1, 0, 1);
    EXPECT_TRUE(ResultOf(map->bsp) == ResultOf(fresh.bsp));
}

TEST_F(EdMapBspBuild, ResultsDoNotDependOnTheWorkerCount)
{
    LoadRooms(*map, Rooms(2, 2));
    for (uint8_t sampled : {0, 1}) {
        SCOPED_TRACE(int(sampled));
        // One worker gives the reference, made afresh for both values of sampled since the two
        // need not agree with each other.
        JobSystem::Global()->Start(1);
        map->BuildBsp(1, sampled, 0);
        const VisResult single = ResultOf(map->bsp);
        ASSERT_GT(single.leafs, 4);
        for (int32_t workers : {2, 0}) {
            JobSystem::Global()->Start(workers);
            map->BuildBsp(1, sampled, 0);
            EXPECT_TRUE(ResultOf(map->bsp) == single) << workers << " workers";
        }
    }
}

// --- Progress and cancelling ---

// Counts calls from any thread.
struct ProgressLog {
    struct Call {
        float value;
        float second;
        std::string label;
    };
    void Record(float value, float second, const String& label)
    {
        // The visibility passes report from worker threads, so two calls can arrive at the same
        // moment.
        std::lock_guard<std::mutex> lock(mutex);
        // The label is copied into a string of its own, because the reference is only good for the
        // duration of the call.
        calls.push_back({value, second, label.CStr()});
    }
    std::mutex mutex;
    std::vector<Call> calls;
};

TEST_F(EdMapBspBuild, ProgressStartsAndEndsAndCountsEachVisportalOnce)
{
    ProgressLog log;
    // The delegate is bound to the log by address, so the log has to stay alive for as long as the
    // build may report.
    map->onProgress = Delegate<void(float, float, const String&)>::FromMethod(&log, &ProgressLog::Record);
    LoadRooms(*map, Rooms(2, 2));
    JobSystem::Global()->Start(2);
    map->BuildBsp(1, 0, 0);
    ASSERT_GE(log.calls.size(), 2u);
    EXPECT_EQ(log.calls.front().value, 0.0f);
    EXPECT_EQ(log.calls.front().second, 100.0f);
    EXPECT_EQ(log.calls.front().label, "Building BSP");
    // The last report carries -1 in both values and an empty label, which no pass uses; it tells a
    // listener that the build is over.
    EXPECT_EQ(log.calls.back().value, -1.0f);
    EXPECT_EQ(log.calls.back().second, -1.0f);
    EXPECT_EQ(log.calls.back().label, "");

    const int32_t n = map->bsp.visportals.count;
    ASSERT_GT(n, 1);
    for (const char* pass : {"Portal flow", "Visibility"}) {
        SCOPED_TRACE(pass);
        // A multiset, because with two workers the order of the reports is not fixed, while a
        // visportal reported twice or left out must still show.
        std::multiset<float> values;
        for (const ProgressLog::Call& call : log.calls)
            if (call.label == pass) {
                values.insert(call.value);
                EXPECT_EQ(call.second, -1.0f);
            }
        std::multiset<float> expected;
        // For four visportals these are 0, 25, 50 and 75, so 100 is never reported. The floats are
        // compared exactly, so this expression has to round just as the one in the passes does.
        for (int32_t i = 0; i < n; ++i)
            expected.insert(float(i) * 100.0f / float(n));
        EXPECT_EQ(values, expected);
        EXPECT_LT(*values.rbegin(), 100.0f);
    }
}

TEST_F(EdMapBspBuild, AMapWithoutGroupsOnlyReportsTheStart)
{
    ProgressLog log;
    map->onProgress = Delegate<void(float, float, const String&)>::FromMethod(&log, &ProgressLog::Record);
    map->groups.Clear();
    lines.clear();
    map->BuildBsp(1, 1, 0);
    // Only the first report arrives. The build returns before the closing one, so a listener gets
    // no end signal from a map without groups.
    ASSERT_EQ(log.calls.size(), 1u);
    EXPECT_EQ(log.calls[0].label, "Building BSP");
    EXPECT_TRUE(lines.empty());
}

// Cancels the map's build from inside the visibility pass, once.
struct VisibilityCanceller {
    // Runs on whichever worker reports. The label is tested first, so other passes do not use up
    // the one cancel, and the exchange lets just one of several jobs reporting at once request it.
    void Record(float, float, const String& label)
    {
        if (std::string(label.CStr()) == "Visibility" && !cancelled.exchange(true))
            tree->RequestCancel();
        if (label.IsEmpty())
            ++finalCalls;
    }
    // Must be set before the build starts, as Record uses it without a check.
    BspTree* tree;
    std::atomic<bool> cancelled{false};
    std::atomic<int32_t> finalCalls{0};
};

TEST_F(EdMapBspBuild, CancelLeavesAnEmptyTreeAndTheNextBuildIsWhole)
{
    LoadRooms(*map, Rooms(3, 2));
    EdMap fresh(&cache, &defs);
    LoadRooms(fresh, Rooms(3, 2));
    // The expected result comes from a second map that was never cancelled, so anything left over
    // from the broken build would show in the comparison.
    fresh.BuildBsp(1, 0, 0);
    const VisResult whole = ResultOf(fresh.bsp);

    JobSystem::Global()->Start(2);
    VisibilityCanceller canceller;
    canceller.tree = &map->bsp;
    map->onProgress = Delegate<void(float, float, const String&)>::FromMethod(&canceller, &VisibilityCanceller::Record);
    map->BuildBsp(1, 0, 0);
    EXPECT_TRUE(canceller.cancelled);
    EXPECT_EQ(map->bsp.nodes.count, 0);
    EXPECT_EQ(map->bsp.leafs.count, 0);
    EXPECT_EQ(map->bsp.visportals.count, 0);
    // A cancelled build still sends its closing report, and sends it once.
    EXPECT_EQ(canceller.finalCalls, 1);

    map->onProgress = Delegate<void(float, float, const String&)>();
    map->BuildBsp(1, 0, 0);
    // Equal to a whole build, so the cancel request did not outlive the build it was meant for.
    EXPECT_TRUE(ResultOf(map->bsp) == whole);
}

// Holds every visibility job that reports until another thread has
// cancelled; the jobs after it return without reporting.
struct CancelFromAnotherThread {
    void Record(float, float, const String& label)
    {
        if (std::string(label.CStr()) != "Visibility")
            return;
        std::unique_lock<std::mutex> lock(mutex);
        reached = true;
        wake.notify_all();
        // Waiting gives up the mutex, so further jobs can come in here and the cancelling thread
        // can go on. A job that arrives after the cancel finds the condition true already and does
        // not wait.
        wake.wait(lock, [this] { return cancelled || gaveUp; });
    }
    void Cancel(BspTree& tree)
    {
        std::unique_lock<std::mutex> lock(mutex);
        // A build that never reaches the pass fails the test, not hangs it.
        if (!wake.wait_for(lock, std::chrono::minutes(5), [this] { return reached; })) {
            // No wake-up is needed: reached is still false under the same mutex, so no job is
            // waiting, and one that arrives later sees gaveUp.
            gaveUp = true;
            return;
        }
        // Comes before cancelled is set, so the tree already has the request when a held job moves
        // on. The other way round, a job could go on to report another visportal.
        tree.RequestCancel();
        cancelled = true;
        wake.notify_all();
    }
    bool reached = false;
    bool cancelled = false;
    bool gaveUp = false;
    std::mutex mutex;
    std::condition_variable wake;
};

TEST_F(EdMapBspBuild, CancelFromAnotherThreadDuringVisibility)
{
    LoadRooms(*map, Rooms(3, 2));
    for (int32_t workers : {1, 2}) {
        SCOPED_TRACE(workers);
        JobSystem::Global()->Start(workers);
        CancelFromAnotherThread gate;
        ProgressLog log;
        map->onProgress = Delegate<void(float, float, const String&)>::FromLambda(
            [&gate, &log](float value, float second, const String& label) {
                // The gate comes first, so a call enters the log only after the cancel; each held
                // job is still counted once it is let go.
                gate.Record(value, second, label);
                log.Record(value, second, label);
            });
        // Started before the build, because BuildBsp keeps this thread until it is done, and the
        // build itself waits in the gate for this thread to cancel.
        std::thread canceller([&] { gate.Cancel(map->bsp); });
        map->BuildBsp(1, 0, 0);
        // After the join no other thread touches the gate, so its fields can be read without the
        // lock and it can be destroyed at the end of the pass.
        canceller.join();
        EXPECT_TRUE(gate.cancelled);
        EXPECT_EQ(map->bsp.nodes.count, 0);
        EXPECT_EQ(map->bsp.leafs.count, 0);
        ASSERT_FALSE(log.calls.empty());
        EXPECT_EQ(log.calls.back().value, -1.0f);
        EXPECT_EQ(log.calls.back().second, -1.0f);
        EXPECT_EQ(log.calls.back().label, "");
        int32_t visibilityCalls = 0;
        for (const ProgressLog::Call& call : log.calls)
            visibilityCalls += call.label == "Visibility";
        EXPECT_GE(visibilityCalls, 1);
        // Each worker can be held in one job at a time, and the jobs after it return without a
        // report, so there is at most one call per worker.
        EXPECT_LE(visibilityCalls, workers) << "only the jobs running when the cancel came reported";
    }
    // The delegate refers to the gate and log of the last pass of the loop, which no longer exist,
    // so it has to be replaced before another build.
    map->onProgress = Delegate<void(float, float, const String&)>();
    map->BuildBsp(1, 0, 0);
    EXPECT_GT(map->bsp.leafs.count, 0) << "the next build clears the flag";
}

// --- The build as a job ---

// Holds the progress report of one stage until the test lets it go, so the
// test sees the map while the job is inside that stage.
struct StageGate {
    void Record(float, float, const String& label)
    {
        // Read without the lock, so the stage has to be set before the build starts and left alone
        // after that.
        if (std::string(label.CStr()) != stage)
            return;
        std::unique_lock<std::mutex> lock(mutex);
        reached = true;
        wake.notify_all();
        // A cancel does not notify: the tree's flag is polled.
        while (!wake.wait_for(lock, std::chrono::milliseconds(5),
                              [this] { return released || (tree && tree->IsCancelled()); })) {
        }
    }
    // False when the job never reaches the stage (the test fails, not hangs).
    bool WaitUntilReached()
    {
        std::unique_lock<std::mutex> lock(mutex);
        return wake.wait_for(lock, std::chrono::minutes(5), [this] { return reached; });
    }
    void Release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Stays true, so later reports of the same stage pass straight through and one release is
        // enough for the whole build.
        released = true;
        wake.notify_all();
    }
    std::string stage;
    BspTree* tree = nullptr;                       // when set, a cancel of it releases the stage too
    bool reached = false;
    bool released = false;
    std::mutex mutex;
    std::condition_variable wake;
};

TEST_F(EdMapBspBuild, AsyncBuildIsBusyUntilItsCompletionAndKeepsItsOptions)
{
    LoadRooms(*map, Rooms(3, 2));
    EdMap fresh(&cache, &defs);
    LoadRooms(fresh, Rooms(3, 2));
    fresh.BuildBsp(1, 0, 1);
    const VisResult expected = ResultOf(fresh.bsp);

    StageGate gate;
    // This is the first report of a build, so the job is held before it has done any work on the
    // tree.
    gate.stage = "Building BSP";
    map->onProgress = Delegate<void(float, float, const String&)>::FromMethod(&gate, &StageGate::Record);
    JobSystem& jobs = *JobSystem::Global();
    map->BuildBspAsync(jobs, 1, 0, 1);
    ASSERT_TRUE(gate.WaitUntilReached());
    EXPECT_TRUE(map->IsBusy());
    // Has to come before WaitForAll, which would otherwise wait for a job that is itself waiting
    // for the gate.
    gate.Release();
    jobs.WaitForAll();
    EXPECT_FALSE(map->IsBusy());
    // The reference was built directly with the same three options, so an option lost on the way
    // to the job would give a different result.
    EXPECT_TRUE(ResultOf(map->bsp) == expected);
}

TEST_F(EdMapBspBuild, CancellingTheAsyncBuildDuringVisibilityLeavesAnEmptyTree)
{
    LoadRooms(*map, Rooms(3, 2));
    StageGate gate;
    gate.stage = "Visibility";
    // Lets the cancel itself free the held job. CancelBspBuild returns only when the map is no
    // longer busy, so there is no later point at which the test could call Release.
    gate.tree = &map->bsp;
    map->onProgress = Delegate<void(float, float, const String&)>::FromMethod(&gate, &StageGate::Record);
    JobSystem& jobs = *JobSystem::Global();
    map->BuildBspAsync(jobs, 1, 0, 0);
    // Kept in a variable and asserted only after the cancel: leaving the test here would destroy
    // the gate while the job could still be using it.
    const bool reached = gate.WaitUntilReached();
    if (!reached)
        gate.Release();
    map->CancelBspBuild(jobs);
    ASSERT_TRUE(reached);
    EXPECT_FALSE(map->IsBusy());
    EXPECT_EQ(map->bsp.nodes.count, 0);
    EXPECT_EQ(map->bsp.leafs.count, 0);
}

TEST_F(EdMapBspBuild, ACancelBeforeTheAsyncBuildStartsIsNotLost)
{
    LoadRooms(*map, Rooms(3, 2));
    // Builds once beforehand, so the map has a tree and finding it empty at the end means
    // something.
    map->BuildBsp(1, 0, 0);
    ASSERT_GT(map->bsp.leafs.count, 0);
    JobSystem& jobs = *JobSystem::Global();
    // Taken before the build is queued, so the job cannot start while this is in place and the
    // cancel is certain to arrive first.
    EdMapTest::MapJobHold hold(jobs, *map);
    std::vector<std::string> labels;
    map->onProgress = Delegate<void(float, float, const String&)>::FromLambda(
        [&labels](float, float, const String& label) { labels.push_back(label.CStr()); });

    map->BuildBspAsync(jobs, 1, 0, 0);
    // The request comes between queueing and start. If the job cleared the cancel flag only when
    // it began to run, this request would be wiped out and the build would go ahead.
    map->CancelBspBuild(jobs);
    ASSERT_TRUE(hold.Holding());
    EXPECT_FALSE(map->IsBusy());
    EXPECT_TRUE(labels.empty()) << "the build never started";
    // The old tree is gone although the build never ran, so a cancel leaves the same empty tree
    // whether it comes early or late.
    EXPECT_EQ(map->bsp.nodes.count, 0);
    EXPECT_EQ(map->bsp.leafs.count, 0);
}

}  // namespace EdMapBspBuildTest
