// The profiler view's frame build over hand-made rings: which scopes become
// spans of the frame, their self times, and how each mode lays them in rows.
#include "engine/runtime/tests/ProfilerViewTestSupport.h"

namespace {

// Feeds hand-made frame stamps and scope events to the view and compares the rows it builds,
// written out by DescribeRows. Frame n lies between stamps n and n + 1, so three stamps make two
// frames. SetProfilerData keeps pointers to both rings, selects the last complete frame and builds
// it, unless the view is paused; BuildFrame then builds a given frame from the same rings in the
// current mode. The rings therefore have to live as long as the view reads them.
constexpr bool kOnMain = true;
constexpr bool kOnJob = false;

struct BuildEvent {
    // Picks the thread the event belongs to; a begin and its end are matched within one thread.
    bool main;
    uint64_t ticks;
    const char* label;                               // null: end
};

struct BuildCase {
    const char* what;
    std::vector<uint64_t> stamps;                    // the frame built is stamps 0 to 1
    int32_t mode;
    std::vector<BuildEvent> events;
    // The expected text: a thread name and its spans as label begin-end/self, with new braces for
    // each row.
    const char* rows;
};

// In the first case A begins at 90, before the frame, so its end at 150 finds nothing open and is
// dropped. In the second, main's A is cut at 200, while the job's open B is left out though its
// child C stays. In the self time case A lasts 100 and loses B's 10 and C's 20, which leaves 70;
// D's 5 come off C alone, because C's 20 already contain them.
const BuildCase kBuildCases[] = {
    {"a scope entered before the frame is not in it", {100, 200, 300}, 1,
     {{kOnMain, 90, "A"}, {kOnMain, 150, nullptr}, {kOnMain, 160, "B"}, {kOnMain, 170, nullptr}},
     "main{B 160-170/10}"},
    {"a scope still open at the end is closed there on main only", {100, 200, 300}, 1,
     {{kOnMain, 180, "A"}, {kOnJob, 180, "B"}, {kOnJob, 190, "C"}, {kOnJob, 195, nullptr}},
     "job thread 1{C 190-195/5} main{A 180-200/20}"},
    {"an end without an open scope is ignored", {100, 200, 300}, 1,
     {{kOnJob, 110, nullptr}, {kOnJob, 120, "A"}, {kOnJob, 130, nullptr}, {kOnJob, 140, nullptr}},
     "job thread 1{A 120-130/10}"},
    {"events after the frame's end are skipped", {100, 200, 300}, 1,
     {{kOnMain, 150, "A"}, {kOnMain, 160, nullptr}, {kOnMain, 210, "B"}, {kOnMain, 220, nullptr}},
     "main{A 150-160/10}"},
    {"mode 1 keeps touching spans in one row", {100, 200, 300}, 1,
     {{kOnMain, 110, "A"}, {kOnMain, 120, nullptr}, {kOnMain, 120, "B"}, {kOnMain, 130, nullptr}},
     "main{A 110-120/10 B 120-130/10}"},
    {"mode 1 puts overlapping spans in two rows", {100, 200, 300}, 1,
     {{kOnMain, 110, "A"}, {kOnMain, 115, "B"}, {kOnMain, 120, nullptr}, {kOnMain, 130, nullptr}},
     "main{A 110-130/15} main{B 115-120/5}"},
    {"mode 0 gives a recursing label a second row that takes its later spans", {100, 200, 300}, 0,
     {{kOnMain, 110, "A"}, {kOnMain, 120, "A"}, {kOnMain, 130, nullptr}, {kOnMain, 150, nullptr},
      {kOnMain, 160, "A"}, {kOnMain, 170, nullptr}, {kOnMain, 175, "B"}, {kOnMain, 180, nullptr}},
     "main{A 110-150/30} main{A 120-130/10 A 160-170/10} main{B 175-180/5}"},
    {"mode 2 puts main first, then names in order, each name's rows largest first", {100, 200, 300}, 2,
     {{kOnJob, 110, "X"}, {kOnJob, 120, nullptr}, {kOnJob, 130, "Y"}, {kOnJob, 160, nullptr},
      {kOnMain, 110, "A"}, {kOnMain, 115, nullptr}, {kOnMain, 120, "B"}, {kOnMain, 150, nullptr}},
     "main{B 120-150/30} main{A 110-115/5} job thread 1{Y 130-160/30} job thread 1{X 110-120/10}"},
    {"self time is the duration less the direct children", {100, 250, 300}, 1,
     {{kOnMain, 110, "A"}, {kOnMain, 120, "B"}, {kOnMain, 130, nullptr}, {kOnMain, 140, "C"}, {kOnMain, 145, "D"},
      {kOnMain, 150, nullptr}, {kOnMain, 160, nullptr}, {kOnMain, 210, nullptr}},
     "main{A 110-210/70} main{B 120-130/10 C 140-160/15} main{D 145-150/5}"},
    {"zero-length spans take no row", {100, 200, 300}, 0,
     {{kOnMain, 110, "A"}, {kOnMain, 110, nullptr}, {kOnMain, 120, "B"}, {kOnMain, 125, nullptr}},
     "main{B 120-125/5}"},
};

}  // namespace

TEST_F(ProfilerViewTest, BuildFrameTable)
{
    for (const BuildCase& row : kBuildCases) {
        SCOPED_TRACE(row.what);
        ProfilerRings rings;
        for (uint64_t stamp : row.stamps)
            rings.frames.Push(stamp);
        // Single records are pushed instead of whole scopes, so a case can hold an end without a
        // begin or a begin without an end.
        for (const BuildEvent& event : row.events)
            rings.events.Push(ProfilerRecord{event.ticks, event.label, rings.Thread(event.main)});
        // Set before the builds below, since writing the field rebuilds nothing by itself.
        view->mode = row.mode;
        view->SetProfilerData(&rings.frames, &rings.events, 1000);
        // The call above has already built the second frame, so this one must replace those rows
        // with the first frame's.
        view->BuildFrame(0, 1);
        EXPECT_EQ(DescribeRows(view->rows), row.rows);
    }
}

TEST_F(ProfilerViewTest, SetProfilerDataSelectsTheLastCompleteFrame)
{
    ProfilerRings rings;
    rings.Stamps({100, 200, 300});
    rings.Scope(kOnMain, 150, 160, "early");
    rings.Scope(kOnMain, 250, 260, "late");
    view->SetProfilerData(&rings.frames, &rings.events, 1000);
    // Three stamps make frames 0 and 1; choosing 1 leaves out the scope at 150.
    EXPECT_EQ(view->selectedFrame, 1);
    EXPECT_EQ(DescribeRows(view->rows), "main{late 250-260/10}");

    view->SetViewMode(0);                            // rebuilds the same frame
    EXPECT_EQ(view->mode, 0);
    EXPECT_EQ(DescribeRows(view->rows), "main{late 250-260/10}");

    // A single stamp closes no frame, so the rows of the previous data must go and the selection
    // must fall back from 1 to 0.
    RingQueue<uint64_t> one;
    one.Push(100);
    view->SetProfilerData(&one, &rings.events, 1000);
    EXPECT_TRUE(view->rows.IsEmpty());
    EXPECT_EQ(view->selectedFrame, 0);
}

TEST_F(ProfilerViewTest, PausedViewKeepsItsData)
{
    ProfilerRings rings, other;
    rings.Stamps({100, 200, 300});
    rings.Scope(kOnMain, 250, 260, "kept");
    other.Stamps({100, 200});
    view->SetProfilerData(&rings.frames, &rings.events, 1000);
    view->paused = true;
    // The other ring has one frame, so accepting it would move the selection to 0. Rings, rate and
    // rows belong together: taking only some of them would read one ring's events against
    // another's stamps.
    view->SetProfilerData(&other.frames, &other.events, 5);
    EXPECT_EQ(view->frames, &rings.frames);
    EXPECT_EQ(view->events, &rings.events);
    EXPECT_EQ(view->ticksPerSecond, 1000u);
    EXPECT_EQ(view->selectedFrame, 1);
    EXPECT_EQ(DescribeRows(view->rows), "main{kept 250-260/10}");
}

TEST_F(ProfilerViewTest, ShiftSelectionStopsAtZero)
{
    struct Row {
        int32_t selected, shift, expected;
    };
    // The shift is subtracted: 7 - 2 gives 5, and 3 - 5 stops at 0, as -2 would be no valid frame
    // index.
    for (const Row& row : {Row{3, 5, 0}, Row{7, 2, 5}, Row{4, 0, 4}, Row{2, 2, 0}}) {
        view->selectedFrame = row.selected;
        view->ShiftSelection(row.shift);
        EXPECT_EQ(view->selectedFrame, row.expected) << row.selected << " - " << row.shift;
    }
}

// The build suspends recording: only its own scope's begin and end reach the
// thread's buffer, whatever it allocates inside.
TEST_F(ProfilerViewTest, BuildRecordsNoEventsOfItsOwn)
{
    ProfilerRings rings;
    rings.Stamps({100, 200, 300});
    // Makes 40 scopes of one tick, 20 on main at the multiples of 4 and 20 on the job thread. They
    // share a label and do not overlap, so each thread needs one row, hence the 2 rows at the end.
    for (uint64_t t = 110; t < 190; t += 2)
        rings.Scope(t % 4 == 0, t, t + 1, "work");
    view->SetProfilerData(&rings.frames, &rings.events, 1000);
    Profiler::FlushThreadEvents(Profiler::CurrentContext());   // what earlier work left in the buffer
    // Cleared after the flush: in the other order the flushed leftovers would land in the emptied
    // store and be counted below.
    Profiler::ClearEvents();
    Profiler::SetMode(9);
    view->BuildFrame(0, 1);
    // Put back before the flush and the array below, so that level 9 covers the build alone.
    Profiler::SetMode(0);
    Profiler::FlushThreadEvents(Profiler::CurrentContext());
    Array<ProfilerRecord> recorded;
    Profiler::TakeEvents(recorded);
    // One record is the begin, which carries the label, and one the end, whose label is null. A
    // third would mean that something inside the build was recorded too.
    ASSERT_EQ(recorded.count, 2);
    EXPECT_STREQ(recorded[0].label, "Profiler::BuildFrame");
    EXPECT_EQ(recorded[1].label, nullptr);
    EXPECT_EQ(view->rows.count, 2);
}
