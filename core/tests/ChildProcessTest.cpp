/*
 * Runs real programs such as cat, sh and sleep through ChildProcess and checks how they start,
 * exchange data, end and are killed; the last test checks the argument splitter on its own. The
 * process tests observe the child through a subclass whose callbacks count events and collect
 * output by pipe, 0 for standard output and 1 for standard error. Collected output sits behind a
 * lock and pipe closings are counted atomically, so both can be read while the child runs. The
 * start and exit counts are plain integers, read after the call that should have changed them has
 * returned.
 */
#include "core/system/ChildProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/threads/Atomic.h"
#include "core/system/ChildProcessArguments.h"
#include "core/threads/Mutex.h"
#include "core/tests/TestFolder.h"

namespace {

using Clock = std::chrono::steady_clock;

// Records every call; the output of each pipe in one string.
class RecordingProcess : public ChildProcess {
public:
    // Kill must run here, while the overrides and their members still exist: in the base
    // destructor a callback would no longer reach this class, and the output strings would be
    // gone. It also ends the child when a failed ASSERT leaves a test early.
    ~RecordingProcess() override { Kill(); }

    void OnStarted() override { ++started; }
    void OnExited() override { ++exited; }
    // Output may come in several pieces and may hold zero bytes, so it is appended by size and not
    // treated as a terminated string.
    void OnOutput(const void* data, int32_t size, int32_t pipeIndex) override
    {
        MutexLock lock(mutex_);
        output_[pipeIndex].append(static_cast<const char*>(data), size_t(size));
    }
    void OnPipeClosed(int32_t pipeIndex) override { AtomicIncrement(&closed_[pipeIndex]); }

    // Returns a copy made under the lock, so a test can compare it while more output is being
    // appended.
    std::string Output(int32_t pipeIndex)
    {
        MutexLock lock(mutex_);
        return output_[pipeIndex];
    }
    int32_t Closed(int32_t pipeIndex) const { return AtomicLoad(&closed_[pipeIndex]); }

    // Counts, not flags, so that a notification delivered twice shows up as 2.
    int started = 0;
    int exited = 0;

private:
    Mutex mutex_;
    std::string output_[2];
    volatile int32_t closed_[2] = {0, 0};
};

// Polls until the condition holds, for at most a few seconds.
bool Eventually(const std::function<bool()>& condition)
{
    // The steady clock keeps the 10 second limit independent of changes to the system time. The
    // condition is tested before the limit, so one that already holds succeeds at once.
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

TEST(ChildProcess, CatEchoesInputOnStandardOutput)
{
    RecordingProcess cat;
    ASSERT_TRUE(cat.Start("/bin/cat", nullptr, ""));
    EXPECT_EQ(cat.started, 1);
    EXPECT_TRUE(cat.IsRunning());
    // A size of -1 takes the length from the terminating zero; a size of 3 sends only xyz of the
    // longer text. Together cat must echo hello, a newline and xyz.
    EXPECT_TRUE(cat.Write("hello\n", -1));
    EXPECT_TRUE(cat.Write("xyz-not-this", 3));
    EXPECT_TRUE(Eventually([&] { return cat.Output(0) == "hello\nxyz"; })) << cat.Output(0);
    // A timeout of 0 only asks: false means the child is still running.
    EXPECT_FALSE(cat.Wait(0)) << "cat runs until its input ends";
    EXPECT_TRUE(cat.IsRunning());
    EXPECT_FALSE(cat.Write(nullptr, 1));
    // Ending the input is what makes cat finish by itself. Without it the unlimited Wait below
    // would not return.
    ASSERT_TRUE(cat.CloseInput());
    EXPECT_FALSE(cat.Write("late", -1));
    EXPECT_TRUE(cat.Wait(-1));
    EXPECT_FALSE(cat.IsRunning());
    EXPECT_EQ(cat.exited, 1);
    EXPECT_EQ(cat.Closed(0), 1);
    EXPECT_EQ(cat.Closed(1), 1);
    EXPECT_EQ(cat.Output(1), "");
    // Without a child, Wait reports true at once, and the Kill and Close that follow must not
    // announce the exit a second time.
    EXPECT_TRUE(cat.Wait(0)) << "no child any more";
    cat.Kill();
    cat.Close();
    EXPECT_EQ(cat.exited, 1);
}

TEST(ChildProcess, StandardErrorArrivesOnPipeOne)
{
    RecordingProcess shell;
    // The double quotes keep everything after -c together as one argument, which the shell then
    // runs as its script.
    ASSERT_TRUE(shell.Start("/bin/sh", nullptr, "-c \"echo to-error 1>&2; echo to-output\""));
    // Wait delivers what the ended child left in the pipes before it returns.
    EXPECT_TRUE(Eventually([&] { return shell.Wait(0); }));
    EXPECT_FALSE(shell.IsRunning());
    EXPECT_EQ(shell.Output(0), "to-output\n");
    EXPECT_EQ(shell.Output(1), "to-error\n");
    EXPECT_EQ(shell.exited, 1);
}

// Far more than a pipe holds: the readers keep the child from blocking, and
// every byte arrives.
TEST(ChildProcess, LargeOutputArrivesWhole)
{
    RecordingProcess shell;
    ASSERT_TRUE(shell.Start("/bin/sh", nullptr, "-c \"head -c 300000 /dev/zero\""));
    // Nothing here drains the output explicitly, so a child blocked on a full pipe would leave
    // this Wait hanging.
    EXPECT_TRUE(shell.Wait(-1));
    const std::string output = shell.Output(0);
    EXPECT_EQ(output.size(), 300000u);
    EXPECT_EQ(output.find_first_not_of('\0'), std::string::npos);
    EXPECT_EQ(shell.Output(1), "");
}

// A program the child left running still holds the output pipe open; Wait
// returns once the child itself has ended, with all it wrote.
TEST(ChildProcess, WaitDoesNotWaitForTheChildsOwnChildren)
{
    RecordingProcess shell;
    ASSERT_TRUE(shell.Start("/bin/sh", nullptr, "-c \"sleep 5 & echo done\""));
    const auto before = Clock::now();
    EXPECT_TRUE(shell.Wait(-1));
    // The limit of 4 seconds lies below the 5 second sleep, so a Wait that held on until the pipe
    // closed would fail here.
    EXPECT_LT(Clock::now() - before, std::chrono::seconds(4));
    EXPECT_EQ(shell.Output(0), "done\n");
    EXPECT_EQ(shell.exited, 1);
}

TEST(ChildProcess, KillEndsALongChildPromptly)
{
    int exited = 0;
    {
        RecordingProcess sleeper;
        ASSERT_TRUE(sleeper.Start("/bin/sleep", nullptr, "30"));
        EXPECT_FALSE(sleeper.Wait(0));
        // Both ways of running out of time give false: 0 without waiting, 50 after a short wait.
        // Neither disturbs the child.
        EXPECT_FALSE(sleeper.Wait(50));
        const auto before = Clock::now();
        sleeper.Kill();
        EXPECT_LT(Clock::now() - before, std::chrono::seconds(3));
        EXPECT_FALSE(sleeper.IsRunning());
        EXPECT_EQ(sleeper.exited, 1);
        // After a kill the closing of the pipes is not reported, unlike a normal end seen through
        // Wait, where each pipe reports it once.
        EXPECT_EQ(sleeper.Closed(0), 0) << "nothing is delivered after a kill";
        sleeper.Kill();
        exited = sleeper.exited;
    }
    EXPECT_EQ(exited, 1);
}

// printf repeats its format for every argument, one per line, so the output
// shows exactly the vector the child received.
TEST(ChildProcess, ArgumentsReachTheChildUninterpreted)
{
    RecordingProcess echo;
    // The first quoted group is printf's format. The rest makes ten arguments: single quotes do
    // not group, so 'q r' becomes two; the empty pair of double quotes becomes one empty argument;
    // a backslash before a double quote makes it literal. A shell in between would have expanded
    // $HOME, * and `id`.
    ASSERT_TRUE(echo.Start("/usr/bin/printf", nullptr, "\"[%s]\\n\" \"a b\" c;d $HOME * ; `id` 'q r' \"\" \\\"x\\\""));
    EXPECT_TRUE(echo.Wait(-1));
    EXPECT_EQ(echo.Output(0), "[a b]\n[c;d]\n[$HOME]\n[*]\n[;]\n[`id`]\n['q]\n[r']\n[]\n[\"x\"]\n");
    EXPECT_EQ(echo.Output(1), "");
}

TEST(ChildProcess, WorkingFolderAndRelativeProgram)
{
    TestFolder folder;
    RecordingProcess pwd;
    ASSERT_TRUE(pwd.Start("/bin/pwd", folder.Root().string().c_str(), nullptr));
    EXPECT_TRUE(pwd.Wait(-1));
    // The newline that pwd prints is cut off, and the expected path is canonical, so a temporary
    // folder reached through a symbolic link is compared by its resolved path.
    EXPECT_EQ(std::filesystem::path(pwd.Output(0).substr(0, pwd.Output(0).size() - 1)),
              std::filesystem::canonical(folder.Root()));
    // A relative program path is taken from this process's folder, not the
    // child's.
    EXPECT_FALSE(pwd.Start("pwd", folder.Root().string().c_str(), nullptr));
}

TEST(ChildProcess, ProgramThatCannotStart)
{
    TestFolder folder;
    folder.Write("plain.txt", "not a program");
    const std::string plain = folder / "plain.txt";
    struct Case {
        const char* executable;
        const char* folder;
    };
    // The cases cover a missing file, an empty and a null path, an existing file that is no
    // program, a good program with a missing folder, and a bare name. Each must fail in Start
    // itself, with neither callback made.
    const Case cases[] = {
        {"/no/such/program", nullptr},
        {"", nullptr},
        {nullptr, nullptr},
        {plain.c_str(), nullptr},
        {"/bin/cat", "/no/such/folder"},
        {"cat", nullptr},                             // never searched for on PATH
    };
    for (const Case& c : cases) {
        RecordingProcess process;
        EXPECT_FALSE(process.Start(c.executable, c.folder, "")) << (c.executable ? c.executable : "null");
        EXPECT_FALSE(process.IsRunning());
        EXPECT_EQ(process.started, 0);
        EXPECT_TRUE(process.Wait(0));
        EXPECT_EQ(process.exited, 0);
    }
}

// The child closes its input: writing then fails instead of ending this
// process with a broken-pipe signal.
TEST(ChildProcess, WriteAfterTheReaderLeftFails)
{
    RecordingProcess child;
    ASSERT_TRUE(child.Start("/bin/sh", nullptr, "-c \"exec 0<&-; sleep 30\""));
    // Until the shell has run its exec, writes still land in the pipe and succeed, so the test
    // keeps writing until one fails. The sleep keeps the child alive, so the failure comes from
    // the closed input and not from an ended child.
    EXPECT_TRUE(Eventually([&] { return !child.Write("x", 1); }));
    child.Kill();
    EXPECT_EQ(child.exited, 1);
}

TEST(ChildProcess, RestartKillsThePreviousChild)
{
    RecordingProcess child;
    ASSERT_TRUE(child.Start("/bin/sleep", nullptr, "30"));
    // Starting again on the same object first ends the sleeping child, and its exit is counted
    // before Start returns: two starts, one exit.
    ASSERT_TRUE(child.Start("/bin/sh", nullptr, "-c \"echo second\""));
    EXPECT_EQ(child.exited, 1);
    EXPECT_EQ(child.started, 2);
    EXPECT_TRUE(child.Wait(-1));
    EXPECT_EQ(child.Output(0), "second\n");
    EXPECT_EQ(child.exited, 2);
}

TEST(ChildProcessArguments, SplitByTheRuntimeRule)
{
    struct Case {
        const char* line;
        std::vector<std::string> arguments;
    };
    // Backslashes count only in front of a double quote: each pair gives one backslash, and an odd
    // one left over makes the quote literal. So a, three backslashes, a quote and b give a, one
    // backslash, a quote and b, while the two backslashes in a\\b stay as they are. A doubled
    // quote inside a quoted part gives one literal quote, and an unclosed quote runs to the end of
    // the line.
    const Case cases[] = {
        {nullptr, {}},
        {"  \t ", {}},
        {"a b", {"a", "b"}},
        {"\"a b\" c;d", {"a b", "c;d"}},
        {"  lead \t trail  ", {"lead", "trail"}},
        {"\"\"", {""}},
        {"a\"\"b", {"ab"}},
        {"--name=\"a b\"c", {"--name=a bc"}},
        {"\"a\"\"b\"", {"a\"b"}},
        {"\\\"x\\\"", {"\"x\""}},
        {"a\\\\b \\c", {"a\\\\b", "\\c"}},
        {"\"a\\\\\" b", {"a\\", "b"}},
        {"a\\\\\\\"b", {"a\\\"b"}},
        {"\"open quote", {"open quote"}},
        {"$HOME * ; 'q r' |", {"$HOME", "*", ";", "'q", "r'", "|"}},
        {"caf\xC3\xA9 \"\xE2\x82\xAC x\"", {"caf\xC3\xA9", "\xE2\x82\xAC x"}},
    };
    for (const Case& c : cases) {
        Array<String> out;
        // An element put in beforehand shows that splitting appends and leaves earlier entries
        // alone, which is why the comparison starts at index 1.
        out.Add(String("kept"));
        SplitCommandArguments(c.line, out);
        std::vector<std::string> got;
        for (int32_t i = 1; i < out.count; ++i)
            got.push_back(std::string(out[i].CStr(), size_t(out[i].Length())));
        EXPECT_EQ(got, c.arguments) << (c.line ? c.line : "null");
        EXPECT_TRUE(out[0] == "kept");
    }
}

}  // namespace
