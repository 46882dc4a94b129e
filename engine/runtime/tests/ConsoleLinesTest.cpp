// The console's scroll-back and history: splitting, the line limit, a view
// that keeps its lines while new ones arrive, history stepping, and
// printing from many threads while the main thread draws and scrolls.
#include <atomic>
#include <cstdio>
#include <thread>

#include "engine/runtime/tests/ConsoleTestSupport.h"

namespace {

constexpr int32_t kPageUp = 100;
constexpr int32_t kPageDown = 101;

// The texts in drawing order: the marker if it is shown, then the lines from newest to oldest, and
// the input line last.
std::vector<std::string> LineTexts(const Console::Layout& layout)
{
    std::vector<std::string> texts;
    for (const Console::TextRow& row : layout.texts)
        texts.emplace_back(row.text.CStr());
    return texts;
}

class ConsoleLinesTest : public ConsoleTest {
protected:
    // The open panel takes half the screen height, and one second of Tick completes the opening.
    void Open(int32_t screenHeight)
    {
        console->SetSize(800, screenHeight);
        console->Toggle();
        console->Tick(1.0f);
    }
    void PrintNumbered(int32_t first, int32_t count)
    {
        for (int32_t i = first; i < first + count; ++i)
            console->Print(String::FromFormat("line %d", int(i)));
    }
};

TEST_F(ConsoleLinesTest, PrintSplitsAtEveryBreakKeepingEmptyParts)
{
    struct Case {
        const char* text;
        std::vector<std::string> lines;
    };
    // Every \r and every \n is a break of its own, so "\r\n" leaves an empty line between its two
    // parts. An empty text still prints one empty line.
    const Case cases[] = {
        {"a\r\nb", {"a", "", "b"}},
        {"a\nb\rc", {"a", "b", "c"}},
        {"a\n\nb", {"a", "", "b"}},
        {"", {""}},
        {"plain", {"plain"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        console->Print(String(c.text));
        EXPECT_EQ(TakeLines(), c.lines);
    }
    console->AddLine(String("a\nb"));                // as is
    EXPECT_EQ(TakeLines(), (std::vector<std::string>{"a\nb"}));
}

TEST_F(ConsoleLinesTest, TheScrollBackKeepsTheNewestTenThousandLines)
{
    PrintNumbered(0, 10001);
    const std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 10000u);
    EXPECT_EQ(lines.front(), "line 1");
    EXPECT_EQ(lines.back(), "line 10000");
    EXPECT_EQ(console->scroll, 10000);               // still at the end
}

TEST_F(ConsoleLinesTest, AViewAtTheEndFollowsNewLines)
{
    // (150 - 1) / 16 gives the 9 rows.
    Open(300);                                       // panel 150: 9 rows
    PrintNumbered(0, 20);
    const Console::Layout layout = console->BuildLayout();
    ASSERT_GE(layout.texts.count, 2);
    EXPECT_STREQ(layout.texts[0].text.CStr(), "line 19");   // no marker, newest first
    PrintNumbered(20, 1);
    EXPECT_STREQ(console->BuildLayout().texts[0].text.CStr(), "line 20");
}

TEST_F(ConsoleLinesTest, AScrolledViewKeepsItsLinesAndMarkerWhileLinesArrive)
{
    Open(300);
    PrintNumbered(0, 30);
    Press(kPageUp, 3);
    const std::vector<std::string> shown = LineTexts(console->BuildLayout());
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown[0], std::string(59, '^'));
    EXPECT_EQ(shown[1], "line 27");
    // The position is kept as an index from the oldest line, not as a distance from the newest, so
    // additions at the end don't move the view.
    PrintNumbered(30, 5);
    EXPECT_EQ(LineTexts(console->BuildLayout()), shown);

    // Also while the oldest lines are dropped (lines 0 to 4 here).
    PrintNumbered(35, Console::kMaxLines - 30);
    EXPECT_EQ(Lines().front(), "line 5");
    EXPECT_EQ(LineTexts(console->BuildLayout()), shown);

    // Page Down walks back, one line per press, to the newest line.
    Press(kPageDown, 2 * Console::kMaxLines);
    // Page Down stops at the last index, 9999, and not at 10000, where a view that was never
    // scrolled stands. Both show the newest line without the marker.
    EXPECT_EQ(console->scroll, Console::kMaxLines - 1);
    EXPECT_EQ(LineTexts(console->BuildLayout())[0], "line " + std::to_string(35 + Console::kMaxLines - 30 - 1));
}

TEST_F(ConsoleLinesTest, PageKeysStayInsideTheScrollBack)
{
    Press(kPageUp);
    EXPECT_EQ(console->scroll, 0);
    Press(kPageDown);                                // no lines: at most 0
    // The upper limit is the line count less one, which is -1 for an empty scroll-back, so here
    // Page Down lowers the position.
    EXPECT_EQ(console->scroll, -1);
    console->scroll = -5;                            // counts as -1
    // Three lines have the indices 0 to 2, so five presses either way end at those limits.
    PrintNumbered(0, 3);
    Press(kPageDown, 5);
    EXPECT_EQ(console->scroll, 2);
    Press(kPageUp, 5);
    EXPECT_EQ(console->scroll, 0);
    console->OnKey(kPageDown, false);                // releases do nothing
    EXPECT_EQ(console->scroll, 0);
}

TEST_F(ConsoleLinesTest, HistoryKeepsAHundredAndStepsBetweenItsEnds)
{
    // The loop includes its bound and submits 101 lines, "v0" to "v100", so the oldest one falls
    // out.
    for (int32_t i = 0; i <= Console::kMaxHistory; ++i)
        Submit(("v" + std::to_string(i)).c_str());
    ASSERT_EQ(console->history.count, Console::kMaxHistory);
    EXPECT_STREQ(console->history[0].CStr(), "v1");
    // The cursor rests one past the last entry, so the first Up lands on the newest line.
    EXPECT_EQ(console->historyCursor, Console::kMaxHistory);

    Press(14);                                       // Up
    EXPECT_STREQ(console->line.CStr(), "v100");
    EXPECT_EQ(console->caret, 4);
    Press(14);
    EXPECT_STREQ(console->line.CStr(), "v99");
    // The cursor is at 98 by now; the surplus presses stay at the oldest entry and don't wrap
    // around.
    Press(14, 500);
    EXPECT_STREQ(console->line.CStr(), "v1");
    EXPECT_EQ(console->historyCursor, 0);
    Press(15);                                       // Down
    EXPECT_STREQ(console->line.CStr(), "v2");
    // Down ends on the newest entry, 99; it doesn't go on to an empty line past it.
    Press(15, 500);
    EXPECT_STREQ(console->line.CStr(), "v100");
    EXPECT_EQ(console->historyCursor, Console::kMaxHistory - 1);
}

TEST_F(ConsoleLinesTest, StepsInAnEmptyHistoryLeaveTheLine)
{
    Type("abc");
    Press(14);
    Press(15);
    EXPECT_STREQ(console->line.CStr(), "abc");
    EXPECT_EQ(console->caret, 3);
}

// Each thread's lines that the scroll-back still holds are the newest of
// that thread, none missing and in order; together they fill it.
TEST_F(ConsoleLinesTest, ThreadsPrintingThroughTheLogLoseNoLineAndKeepTheirOrder)
{
    // 8 x 5000 = 40000 lines against room for 10000, so old lines are being dropped for much of
    // the run.
    constexpr int32_t kThreads = 8;
    constexpr int32_t kLinesEach = 5000;
    Open(600);
    std::atomic<int32_t> running{kThreads};
    std::vector<std::thread> threads;
    for (int32_t t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &running] {
            for (int32_t i = 0; i < kLinesEach; ++i)
                LogLine::Printf("t%d %d", int(t), int(i));
            // Counted down after the thread's last line, so at zero every line has been printed.
            running.fetch_sub(1);
        });
    int32_t frames = 0;
    // Runs at least ten frames, even if the printers finish before the first one.
    while (running.load() > 0 || frames < 10) {
        // One Page Down for every two Page Ups, so the view leaves the end and moves about while
        // lines arrive and drop out.
        console->OnKey(frames % 3 ? kPageUp : kPageDown, true);
        // The input line is there in every frame, whatever the lines do.
        EXPECT_GE(console->BuildLayout().texts.count, 1);
        ++frames;
        std::this_thread::yield();                   // a frame's worth of room for the printers
    }
    // Joined before the results are read; destroying a thread that is still joinable would also
    // end the program.
    for (std::thread& thread : threads)
        thread.join();

    std::vector<std::vector<int32_t>> seen(kThreads);
    int32_t kept = 0;
    for (const std::string& line : Lines()) {
        // Lines of another form are passed over here, but the count below then falls short of the
        // limit, so none may be left.
        int thread = -1, number = -1;
        if (std::sscanf(line.c_str(), "t%d %d", &thread, &number) == 2 && thread >= 0 && thread < kThreads) {
            seen[size_t(thread)].push_back(number);
            ++kept;
        }
    }
    EXPECT_EQ(kept, Console::kMaxLines);
    for (int32_t t = 0; t < kThreads; ++t) {
        SCOPED_TRACE(t);
        const std::vector<int32_t>& numbers = seen[size_t(t)];
        // The last number must be 4999 and the rest must lead up to it without a gap. If 1200
        // lines of a thread are left, the first is 5000 - 1200 = 3800. A thread with no lines left
        // passes.
        for (size_t k = 0; k < numbers.size(); ++k)
            ASSERT_EQ(numbers[k], kLinesEach - int32_t(numbers.size()) + int32_t(k));
    }
}

}  // namespace
