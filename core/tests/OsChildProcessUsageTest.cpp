// The exit code and peak resident memory a reaped child reports.
#include "core/os/OsChildProcess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

struct UsageCase {
    const char* arguments[4];   // the program first, null-terminated
    // A child ended by a signal is expected to report 128 plus the signal number, so signal 9
    // gives 137.
    int32_t exitCode;
};

constexpr UsageCase kUsageCases[] = {
    {{"/bin/true", nullptr}, 0},
    {{"/bin/false", nullptr}, 1},
    {{"/bin/sh", "-c", "kill -9 $$", nullptr}, 128 + 9},   // ended by a signal
};

TEST(OsChildProcessUsage, ReportsTheExitCodeAndAPeakResidentSize)
{
    // Opened for both reading and writing, because the one descriptor serves as all three streams
    // of the child.
    const int32_t nothing = open("/dev/null", O_RDWR);
    ASSERT_GE(nothing, 0);
    for (const UsageCase& c : kUsageCases) {
        const char* program = c.arguments[0];
        const OsChildProcess::Id child =
            OsChildProcess::Spawn(program, c.arguments, nullptr, {nothing, nothing, nothing});
        ASSERT_NE(child, 0) << program;
        // Starting from -1 makes a field that was left unset fail the checks.
        OsChildProcess::ExitUsage usage{-1, -1};
        ASSERT_TRUE(OsChildProcess::WaitExitWithUsage(child, usage)) << program;
        EXPECT_EQ(usage.exitCode, c.exitCode) << program;
        EXPECT_GT(usage.peakResidentKiB, 0) << program;
        // The first wait consumed the child's exit status, so a second one has nothing to collect.
        EXPECT_FALSE(OsChildProcess::WaitExitWithUsage(child, usage)) << "reaped once";
    }
    close(nothing);
}

}  // namespace
