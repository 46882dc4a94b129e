/*
 * Checks how logged lines reach registered callbacks: their order, duplicates, removal, cutting of
 * long lines and logging from inside a callback. The LogTest fixture makes a log if there is none,
 * and its Recorders append to one shared list that the tests compare. Another test follows string
 * blocks through a release observer to see when a dropped string is freed. The death tests run
 * fatal exits in a child process and read its stderr.
 */
#include "core/system/Log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "core/text/StringData.h"

namespace {

// Collects the lines that reach it, tagged with its name.
struct Recorder {
    std::string tag;
    // Not owned. The fixture's two recorders point to the same list, so its order is the order in
    // which they were called.
    std::vector<std::string>* lines;

    void OnLine(const String& line) { lines->push_back(tag + line.CStr()); }
    // Builds a new callback on each call. Adding, refusing duplicates and removing work because
    // callbacks for the same object and method compare equal. The recorder's address is part of
    // it, so it must not move while registered.
    LogCallback Callback() { return LogCallback::FromMethod(this, &Recorder::OnLine); }
};

// The log is made here when the core has not made it; callbacks registered by
// a test are removed before the next one.
class LogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ownsLog_ = Log::Get() == nullptr;
        if (ownsLog_)
            Log::Create();
        ASSERT_NE(Log::Get(), nullptr);
        // The log may already have callbacks of its own, so TearDown compares with this count and
        // not with zero.
        baseCallbacks_ = Log::Get()->CallbackCount();
    }
    void TearDown() override
    {
        for (Recorder* recorder : registered_)
            Log::Get()->RemoveCallback(recorder->Callback());
        EXPECT_EQ(Log::Get()->CallbackCount(), baseCallbacks_);
        if (ownsLog_)
            Log::Destroy();
    }
    bool Register(Recorder& recorder)
    {
        bool added = Log::Get()->AddCallback(recorder.Callback());
        // A test may remove a recorder and register it again. Listing it twice would make TearDown
        // remove it twice, and the second attempt would fail and log a line.
        if (added && std::find(registered_.begin(), registered_.end(), &recorder) == registered_.end())
            registered_.push_back(&recorder);
        return added;
    }

    std::vector<std::string> lines_;
    Recorder a_{"", &lines_};
    Recorder b_{"", &lines_};

private:
    bool ownsLog_ = false;
    int32_t baseCallbacks_ = 0;
    std::vector<Recorder*> registered_;
};

TEST_F(LogTest, DuplicateCallbackIsRefused)
{
    EXPECT_TRUE(Register(a_));
    EXPECT_FALSE(Register(a_));
    LogLine::Printf("value %d", 7);
    EXPECT_EQ(lines_, std::vector<std::string>{"value 7"});
}

TEST_F(LogTest, CallbacksRunInRegistrationOrder)
{
    a_.tag = "A:";
    b_.tag = "B:";
    Register(a_);
    Register(b_);
    LogLine::Print("one");
    LogLine::Print(String("two"));
    EXPECT_EQ(lines_, (std::vector<std::string>{"A:one", "B:one", "A:two", "B:two"}));
}

TEST_F(LogTest, RemovingAnUnknownCallbackLogsAndFails)
{
    Register(a_);
    EXPECT_FALSE(Log::Get()->RemoveCallback(b_.Callback()));
    // The failure is itself logged, and a_ hears it because it is still registered.
    EXPECT_EQ(lines_, std::vector<std::string>{"failed to remove log callback!"});

    // A removed callback hears nothing more.
    EXPECT_TRUE(Log::Get()->RemoveCallback(a_.Callback()));
    LogLine::Print("after");
    EXPECT_EQ(lines_.size(), 1u);
    EXPECT_TRUE(Register(a_));
}

TEST_F(LogTest, PrintfCutsLongLinesAndPrintDoesNot)
{
    Register(a_);
    std::string text(20000, 'x');
    // Index 15998 is the last character that survives the cut to 15999. Finding 'y' at the end
    // shows that the line lost only its tail.
    text[15998] = 'y';
    LogLine::Printf("%s", text.c_str());
    LogLine::Print(text.c_str());
    ASSERT_EQ(lines_.size(), 2u);
    EXPECT_EQ(lines_[0].size(), 15999u);
    EXPECT_EQ(lines_[0].back(), 'y');
    EXPECT_EQ(lines_[1], text);
}

TEST_F(LogTest, TimestampedLinesStartWithTheLocalTimeAndAreCut)
{
    Register(a_);
    Log::Get()->WriteTimestamped("event");
    Log::Get()->WriteTimestamped(String(std::string(20000, 'z').c_str()));
    ASSERT_EQ(lines_.size(), 2u);
    const std::string& line = lines_[0];
    // The time takes 12 characters, the two blanks 2 and "event" 5.
    ASSERT_EQ(line.size(), 19u);  // "hh:mm:ss.mmm  event"
    for (size_t i : {0u, 1u, 3u, 4u, 6u, 7u, 9u, 10u, 11u})
        EXPECT_TRUE(line[i] >= '0' && line[i] <= '9') << line;
    EXPECT_EQ(line.substr(2, 1) + line.substr(5, 1) + line.substr(8, 1), "::.");
    EXPECT_EQ(line.substr(12), "  event");
    // The limit covers the whole line, time included, so fewer than 15999 of the z's remain.
    EXPECT_EQ(lines_[1].size(), 15999u);
}

TEST_F(LogTest, CallbackMayLogAgain)
{
    struct Echo {
        std::vector<std::string>* lines;
        void OnLine(const String& line)
        {
            lines->push_back(line.CStr());
            // Only "outer" logs again. Without this test each line would cause another, and the
            // dispatch would never end.
            if (line == "outer")
                LogLine::Print("inner");
        }
    } echo{&lines_};
    LogCallback callback = LogCallback::FromMethod(&echo, &Echo::OnLine);
    ASSERT_TRUE(Log::Get()->AddCallback(callback));
    LogLine::Print("outer");
    EXPECT_TRUE(Log::Get()->RemoveCallback(callback));
    EXPECT_EQ(lines_, (std::vector<std::string>{"outer", "inner"}));
}

namespace {

// Addresses are kept for comparison only; the blocks may be freed by then and must not be read
// through them.
std::vector<const void*> g_releasedBlocks;

void NoteRelease(const void* block, int32_t) { g_releasedBlocks.push_back(block); }

bool WasReleased(const void* block)
{
    return std::find(g_releasedBlocks.begin(), g_releasedBlocks.end(), block) != g_releasedBlocks.end();
}

// The block behind a string of its own.
const void* BlockOf(const String& text) { return text.CStr() - offsetof(StringData, text); }

}  // namespace

// A string a callback drops is not released inside the dispatch: its block
// holds the thread's next line when the line fits, and is released when it
// does not. Dropped outside a dispatch, a string is released at once.
TEST_F(LogTest, AStringDroppedInADispatchHoldsTheThreadsNextLine)
{
    // A scroll-back of one line: each line drops the one before.
    struct OneLineScrollback {
        String kept{"the oldest line of a full scroll-back"};
        bool releasedInside = false;
        std::vector<const void*> lineBlocks;
        void OnLine(const String& line)
        {
            lineBlocks.push_back(BlockOf(line));
            // Taken before the move, after which kept no longer refers to this block.
            const void* dropped = BlockOf(kept);
            Log::ReleaseAfterDispatch(std::move(kept));
            // Gathers over all lines, so one early release is enough to fail the check at the end.
            releasedInside |= WasReleased(dropped);
            kept = line;
        }
    } scrollback;
    const void* firstBlock = BlockOf(scrollback.kept);
    g_releasedBlocks.clear();
    SetStringReleaseObserver(&NoteRelease);
    LogCallback callback = LogCallback::FromMethod(&scrollback, &OneLineScrollback::OnLine);
    ASSERT_TRUE(Log::Get()->AddCallback(callback));
    LogLine::Print("short");
    // The 18 characters fit the block of the 37-character string dropped during "short", so this
    // line is written there. Its own dispatch then drops the block of "short", which is held in
    // turn.
    LogLine::Print("the next line fits");
    EXPECT_FALSE(WasReleased(firstBlock));
    ASSERT_EQ(scrollback.lineBlocks.size(), 2u);
    EXPECT_EQ(scrollback.lineBlocks[1], firstBlock) << "the dropped block holds the next line";
    const void* shortBlock = scrollback.lineBlocks[0];
    EXPECT_FALSE(WasReleased(shortBlock)) << "kept for the next line";
    // Too long for the block of "short", so that one is released and the line gets another. The
    // first block is dropped again in this dispatch and held, which is why it is still unreleased
    // below.
    LogLine::Print("a line longer than the block that was kept for it");
    EXPECT_TRUE(Log::Get()->RemoveCallback(callback));
    EXPECT_FALSE(scrollback.releasedInside);
    ASSERT_EQ(scrollback.lineBlocks.size(), 3u);
    EXPECT_NE(scrollback.lineBlocks[2], shortBlock);
    EXPECT_TRUE(WasReleased(shortBlock)) << "released when the line did not fit";
    EXPECT_FALSE(WasReleased(firstBlock));

    String outside("dropped with no line being written");
    const void* block = BlockOf(outside);
    Log::ReleaseAfterDispatch(std::move(outside));
    EXPECT_TRUE(WasReleased(block));
    // The observer is global, so it is taken out here; otherwise strings released in later tests
    // would be recorded too.
    SetStringReleaseObserver(nullptr);
}

// EXPECT_EXIT matches its pattern against the child's stderr, so logged lines have to be printed
// there to be seen.
void PrintToStderr(const String& line) { std::fprintf(stderr, "%s\n", line.CStr()); }

// A death test's child makes the log if it has none and watches it through a
// callback that prints to stderr.
void WatchLogOnStderr()
{
    Log::Create();
    LogCallback callback;
    callback.BindFunction(&PrintToStderr);
    Log::Get()->AddCallback(callback);
}

TEST(LogDeathTest, AssertionFailedLogsAndExitsWithItsCode)
{
    // The statement runs in a child process, so neither the log made there nor the exit touches
    // this one.
    EXPECT_EXIT(
        {
            WatchLogOnStderr();
            AssertionFailed("x > 0", "a/b.cpp", 42, 1);
        },
        ::testing::ExitedWithCode(1), "Assertion failed: x > 0 at line 42 in file a/b\\.cpp");
}

TEST(LogDeathTest, FatalErrorWithoutLogStillExits)
{
    EXPECT_EXIT(
        {
            Log::Destroy();
            FatalError("unheard", 3);
        },
        ::testing::ExitedWithCode(3), "");
}

TEST(LogDeathTest, MissingPropertyTypeIsFatal)
{
    EXPECT_EXIT(
        {
            WatchLogOnStderr();
            FatalPropertyTypeNotFound("Geom::Vec9");
        },
        ::testing::ExitedWithCode(1), "Property type not found for Geom::Vec9");
}

}  // namespace
