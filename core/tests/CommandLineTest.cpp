/*
 * Checks how CommandLine turns a text line, or the arguments of the running process, into a count
 * and a null-terminated vector handed back through its constructor's parameters.
 */
#include "core/system/CommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> Arguments(int32_t count, const char** vector)
{
    std::vector<std::string> arguments(vector, vector + count);
    // The entry after the last argument must be null, as in main's argv. It is read even for a
    // count of 0, so the vector itself must not be null.
    EXPECT_EQ(vector[count], nullptr);
    return arguments;
}

struct SplitCase {
    const char* line;
    std::vector<std::string> arguments;
};

TEST(CommandLine, SplitsALine)
{
    // A quote starts a new argument and discards the text directly before it: ab"cd"ef gives cd
    // and ef, and \"y gives y. An empty pair gives no argument.
    const SplitCase cases[] = {
        {"prog  a   b", {"prog", "a", "b"}},
        {"prog \"C:\\My Maps\\x.t3d\"", {"prog", "C:\\My Maps\\x.t3d"}},
        {"prog \"\" x", {"prog", "x"}},
        {"ab\"cd\"ef", {"cd", "ef"}},
        {"a\tb\r\nc", {"a", "b", "c"}},
        {"prog \"unclosed  tail ", {"prog", "unclosed  tail "}},
        {"x \\\"y", {"x", "y"}},
        {"prog caf\xC3\xA9 \xE2\x82\xAC", {"prog", "caf\xC3\xA9", "\xE2\x82\xAC"}},
        {"   ", {}},
        {"", {}},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.line);
        int32_t count = -1;
        const char** vector = nullptr;
        CommandLine commandLine(c.line, count, vector);
        EXPECT_EQ(count, int32_t(c.arguments.size()));
        ASSERT_NE(vector, nullptr);
        EXPECT_EQ(Arguments(count, vector), c.arguments);
    }
}

TEST(CommandLine, NullLineGivesNoArguments)
{
    int32_t count = -1;
    const char** vector = nullptr;
    CommandLine commandLine(nullptr, count, vector);
    EXPECT_EQ(count, 0);
}

TEST(CommandLine, ProcessArgumentsMatchMain)
{
    int32_t count = 0;
    const char** vector = nullptr;
    CommandLine commandLine(count, vector);
    EXPECT_EQ(Arguments(count, vector), testing::internal::GetArgvs());
}

}  // namespace
