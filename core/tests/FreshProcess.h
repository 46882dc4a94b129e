#pragma once
// Runs the current test again, alone, in a program of its own, so that
// process-wide state it uses first (the generators seeded on first use)
// starts as a new program's does. gtest's re-executing death tests cannot
// serve where i386 programs run through the emulator: the kernel cannot
// execute the test program itself. The child runs through the prefix in
// ENGINE_RUNNER (ctest sets it; empty where programs run natively), and
// without the shard variables, which could leave its one test out.
//
//     if (!FreshProcess::InChild()) {
//         EXPECT_EQ(FreshProcess::RunCurrentTestAlone(), 0);
//         return;
//     }
//     ... the checks, in the new program
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "core/os/OsChildProcess.h"
#include "core/os/OsFileSystem.h"
#include "core/text/String.h"

namespace FreshProcess {

inline constexpr const char* kChildVariable = "ENGINE_FRESH_PROCESS_CHILD";

inline bool InChild()
{
    return std::getenv(kChildVariable) != nullptr;
}

// The exit code of the current test run alone in a new program: 0 when it
// passed, -1 when the program could not be started.
inline int RunCurrentTestAlone()
{
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    String program;
    if (test == nullptr || !OsFileSystem::GetExecutablePath(program))
        return -1;
    std::vector<std::string> words{"/usr/bin/env", "-u", "GTEST_TOTAL_SHARDS", "-u", "GTEST_SHARD_INDEX",
                                   std::string(kChildVariable) + "=1"};
    if (const char* runner = std::getenv("ENGINE_RUNNER")) {
        std::istringstream prefix(runner);
        for (std::string word; prefix >> word;)
            words.push_back(word);
    }
    words.push_back(program.CStr());
    words.push_back(std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name());
    words.push_back("--gtest_brief=1");
    std::vector<const char*> arguments;
    for (const std::string& word : words)
        arguments.push_back(word.c_str());
    arguments.push_back(nullptr);
    const OsChildProcess::Id child = OsChildProcess::Spawn(arguments[0], arguments.data(), nullptr, {0, 1, 2});
    OsChildProcess::ExitUsage usage{};
    if (child == 0 || !OsChildProcess::WaitExitWithUsage(child, usage))
        return -1;
    return usage.exitCode;
}

}  // namespace FreshProcess
