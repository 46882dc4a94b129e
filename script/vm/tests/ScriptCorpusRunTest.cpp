// Script programs end to end: each program of tests/corpus/ is compiled by
// a real engine and run in modes 0 (translated by the JIT), 1, 2 and 3; what it prints through the test
// native printf must be its expected text in every mode, and nothing may be
// left alive afterwards (script objects, String blocks).
//
// A program's expectations are comment lines of its own:
//   //> text              one line of expected output (in order)
//   //! result N          the result of main (default 0)
//   //! error text        a VM error containing the text is reported
//   //! modes 2 3         the modes it runs in (default 0 1 2 3)
//   //! resume G C N      after main, N host calls of the current_state_delegate
//                         of the object in global G (of class C)
//
// A program the compiler cannot build yet is skipped with its messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "script/vm/VmSlots.h"
#include "script/vm/tests/ScriptSourceRun.h"

namespace {

struct ScriptCorpusProgram {
    std::string source;
    std::string expectedOutput;
    int32_t expectedResult = VmResult::Halted;
    std::string expectedError;
    std::vector<int32_t> modes{ScriptEngine::kModeJit, ScriptEngine::kModeRelease, ScriptEngine::kModeDebug,
                               ScriptEngine::kModeDebugCodeFastLoop};
    std::string resumeGlobal;
    std::string resumeClass;
    int32_t resumeCalls = 0;
};

std::filesystem::path ScriptCorpusFolder()
{
    if (const char* root = std::getenv("ENGINE_SOURCE_DIR"))
        return std::filesystem::path(root) / "script/vm/tests/corpus";
    return std::filesystem::path(__FILE__).parent_path() / "corpus";
}

ScriptCorpusProgram LoadScriptCorpusProgram(const std::string& fileName)
{
    ScriptCorpusProgram program;
    std::ifstream file(ScriptCorpusFolder() / fileName);
    std::stringstream text;
    text << file.rdbuf();
    program.source = text.str();
    std::istringstream lines(program.source);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("//>", 0) == 0) {
            program.expectedOutput += line.size() > 4 ? line.substr(4) : std::string();
            program.expectedOutput += "\n";
            continue;
        }
        if (line.rfind("//! ", 0) != 0)
            continue;
        std::istringstream words(line.substr(4));
        std::string key;
        words >> key;
        if (key == "result") {
            words >> program.expectedResult;
        } else if (key == "error") {
            std::getline(words >> std::ws, program.expectedError);
        } else if (key == "modes") {
            program.modes.clear();
            for (int32_t mode; words >> mode;)
                program.modes.push_back(mode);
        } else if (key == "resume") {
            words >> program.resumeGlobal >> program.resumeClass >> program.resumeCalls;
        }
    }
    return program;
}

// The host's side of a state machine: call the object's state delegate while
// it names something.
void ResumeState(ScriptSourceRun& run, const ScriptCorpusProgram& program)
{
    ScriptEngine& engine = *run.engine;
    const void* global = engine.FindGlobal(String(program.resumeGlobal.c_str()));
    ASSERT_NE(global, nullptr) << program.resumeGlobal;
    const DataType* type = engine.programInfo.FindClass(StringView(program.resumeClass.c_str()));
    ASSERT_NE(type, nullptr) << program.resumeClass;
    const DataType::Member* member = type->FindMember(String("current_state_delegate"));
    ASSERT_NE(member, nullptr);
    for (int32_t call = 0; call < program.resumeCalls; ++call) {
        const uint8_t* object = VmPointer<uint8_t>(VmSlot::Read<uint32_t>(global));
        ASSERT_NE(object, nullptr);
        DataType::DelegateValue state{VmPointer<void>(VmSlot::Read<uint32_t>(object + member->offset)),
                                      VmSlot::Read<uint32_t>(object + member->offset + 4)};
        if (state.object == nullptr)
            break;
        ASSERT_EQ(run.context->CallMethodByPointer(state), VmResult::Halted) << run.vmErrors;
    }
}

struct ScriptCorpusCase {
    const char* file;
    int32_t mode;
};

std::string ScriptCorpusCaseName(const ::testing::TestParamInfo<ScriptCorpusCase>& info)
{
    std::string name = info.param.file;
    name = name.substr(0, name.find('.'));
    return name + "_mode" + std::to_string(info.param.mode);
}

class ScriptCorpusRun : public ::testing::TestWithParam<ScriptCorpusCase> {};

TEST_P(ScriptCorpusRun, PrintsItsExpectedTextAndLeavesNothingAlive)
{
    const ScriptCorpusProgram program = LoadScriptCorpusProgram(GetParam().file);
    ASSERT_FALSE(program.source.empty()) << "cannot read " << GetParam().file;
    const int32_t mode = GetParam().mode;
    if (std::find(program.modes.begin(), program.modes.end(), mode) == program.modes.end())
        GTEST_SKIP() << "not a program of this mode";

    ScriptSourceRun run(mode);
    ASSERT_TRUE(run.Compile(program.source, GetParam().file) && run.Build()) << GetParam().file << ":\n" << run.messages;
    EXPECT_EQ(run.RunGlobalConstructors(), VmResult::Halted) << run.vmErrors;
    EXPECT_EQ(run.Call("main"), program.expectedResult) << run.vmErrors;
    if (program.resumeCalls > 0)
        ResumeState(run, program);
    if (program.expectedError.empty()) {
        EXPECT_EQ(run.vmErrors, "");
    } else {
        EXPECT_NE(run.vmErrors.find(program.expectedError), std::string::npos) << run.vmErrors;
    }
    EXPECT_EQ(run.RunGlobalDestructors(), VmResult::Halted) << run.vmErrors;
    EXPECT_EQ(run.output, program.expectedOutput);          // destructors print too
    EXPECT_EQ(run.LiveObjects(), 0);
    // A run that ended in a VM error abandons its frames (their Strings with
    // them); only the normal ends must leave no String behind.
    if (program.expectedResult == VmResult::Halted) {
        EXPECT_EQ(run.LeftoverStrings(), 0) << "String blocks left behind";
    }
}

constexpr const char* kScriptCorpusFiles[] = {
    "Fib.script",      "Strings.script", "Arrays.script",  "Structs.script",      "Classes.script",
    "Delegates.script", "State.script",  "Switches.script", "Longs.script",       "Formats.script",
    "Globals.script",  "Defer.script",   "DivideByZero.script", "StackOverflow.script", "IndexOutOfRange.script",
    "Flow.script",     "NoBreak.script", "ArrayRefArguments.script", "LogicalConditionals.script",
    "CastOrCall.script", "FailingComparison.script", "ElementFunctionReentry.script",
};

std::vector<ScriptCorpusCase> ScriptCorpusCases()
{
    std::vector<ScriptCorpusCase> cases;
    for (const char* file : kScriptCorpusFiles)
        for (int32_t mode : {ScriptEngine::kModeJit, ScriptEngine::kModeRelease, ScriptEngine::kModeDebug,
                             ScriptEngine::kModeDebugCodeFastLoop})
            cases.push_back({file, mode});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Programs, ScriptCorpusRun, ::testing::ValuesIn(ScriptCorpusCases()), ScriptCorpusCaseName);

}  // namespace
