// The debugger's commands and notices, driven by a scripted front end over
// loopback against a module started with "--debug".
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <unistd.h>

#include "app/net/Net.h"
#include "core/io/FileSystem.h"
#include "core/io/Path.h"
#include "script/module/ScriptDebugCommands.h"
#include "script/module/tests/ScriptDebugFixture.h"

namespace {

// Ends each entry with a newline, the last one too, and gives an empty string for an empty array,
// so a reply without frames is compared against its bare head.
std::string Lines(const Array<String>& lines)
{
    std::string text;
    for (const String& line : lines)
        text += std::string(line.CStr()) + "\n";
    return text;
}

// Counts only the entries whose codeIndex is not negative. The size of the array would also take
// in entries that stand for no place in the code.
int32_t BreakpointCount(ScriptEngine* engine)
{
    int32_t count = 0;
    for (const ScriptBreakpoint& breakpoint : engine->breakpoints)
        count += breakpoint.codeIndex >= 0 ? 1 : 0;
    return count;
}

// "debug_break\n<context>\n<line>\n<file>": the line, or -1 when the notice
// is not a break of that context in the debug script.
int32_t BreakLine(const std::optional<std::string>& notice, const std::string& context)
{
    const std::string head = "debug_break\n" + context + "\n";
    const std::string tail = std::string("\n") + kDebugScriptFile;
    // The null test has to come first, since the rest dereference the notice. The size test keeps
    // head and tail from overlapping and stops the subtraction below it from wrapping on a short
    // notice.
    if (!notice || notice->compare(0, head.size(), head) != 0 || notice->size() < head.size() + tail.size() ||
        notice->compare(notice->size() - tail.size(), tail.size(), tail) != 0)
        return -1;
    // What lies between head and tail is the number alone, because the newlines around it belong
    // to them: "debug_break\n<context>\n5\nScripts/Debug.script" leaves "5", which gives 5.
    return std::stoi(notice->substr(head.size(), notice->size() - head.size() - tail.size()));
}

using ScriptDebugCommandsTest = ScriptDebugTest;

TEST_F(ScriptDebugCommandsTest, GetContextsListsEveryContext)
{
    ASSERT_TRUE(StartWithProgram());
    auto client = Connect();
    ASSERT_TRUE(client);
    ASSERT_TRUE(client->Send("getcontexts"));
    std::string expected = "getcontexts\n";
    for (const Ref<ScriptContext>& context : module->engine->GetContexts())
        expected += Describe(context.Get()) + "\n";
    EXPECT_EQ(client->Next(), expected);
    // The comparison above takes both sides from GetContexts, so it would still hold if that list
    // lacked a context. These two checks pin the main context and a worker to it.
    EXPECT_NE(expected.find(Describe(module->mainContext.Get())), std::string::npos);
    EXPECT_NE(expected.find(Describe(module->threadContexts[1].Get())), std::string::npos);
}

// Every module context breaks into the debugger: a breakpoint on a line of a
// function run on the worker's context stops it, its call stack is readable
// while it waits, a step over a call into a function further down the same
// file stops inside it, and continue_context lets it finish.
TEST_F(ScriptDebugCommandsTest, ABreakpointStopsAWorkerThatStepsAndContinues)
{
    ASSERT_TRUE(StartWithProgram());
    auto client = Connect();
    ASSERT_TRUE(client);
    ScriptContext* worker = module->threadContexts[1].Get();
    const std::string described = Describe(worker);
    ASSERT_GT(module->engine->GetLineRecords(String(kDebugScriptFile), 5).count, 0);
    ASSERT_TRUE(client->Send(std::string("toggle_breakpoint\n") + kDebugScriptFile + "\n5"));
    ASSERT_EQ(client->MessagesBeforeSync(), "");
    EXPECT_GT(BreakpointCount(module->engine.Get()), 0);

    // Starts at -1 so that the 0 expected at the end can only come from a finished Call.
    std::atomic<int32_t> result{-1};
    // Call does not return while the context is held at a break, so it needs a thread of its own;
    // this one goes on playing the debugger.
    std::thread script([&] { result = worker->Call(HashedName("run")); });
    EXPECT_EQ(BreakLine(client->Next(), described), 5);

    ASSERT_TRUE(client->Send("getcallstack\n" + described));
    const std::optional<std::string> stack = client->NextStartingWith("getcallstack\n");
    ASSERT_TRUE(stack);
    // The expected text is read straight from the worker's context, which relies on the worker
    // standing still at its break. Do not move this past the step or the continue.
    EXPECT_EQ(*stack, "getcallstack\n" + Lines(worker->GetCallStack()));
    // Equality alone would also hold for two empty call stacks.
    EXPECT_GT(stack->size(), std::string("getcallstack\n").size());
    ASSERT_TRUE(client->Send("getcallstack\n" + Describe(module->mainContext.Get())));
    EXPECT_EQ(client->NextStartingWith("getcallstack\n"), "getcallstack\n") << "main runs nothing";

    ASSERT_TRUE(client->Send("step_over\n" + described));
    // Stepping first releases the context, so its debug_continue comes before the debug_break of
    // the place where the step ends.
    EXPECT_EQ(client->Next(), "debug_continue\n" + described);
    const int32_t stepLine = BreakLine(client->Next(), described);
    EXPECT_GE(stepLine, 8) << "inside helper";
    EXPECT_LE(stepLine, 12);

    ASSERT_TRUE(client->Send("continue_context\n" + described));
    EXPECT_EQ(client->Next(), "debug_continue\n" + described);
    script.join();
    EXPECT_EQ(result.load(), 0);
    // run passes 1 to helper, which returns (1 + 1) * 2 = 4, and stores that in counter. It is
    // read after the join, when the script has finished writing.
    EXPECT_EQ(*static_cast<int32_t*>(module->engine->FindGlobal(String("counter"))), 4);
    EXPECT_FALSE(module->TakeMainBreak()) << "the break was the worker's";
}

TEST_F(ScriptDebugCommandsTest, BreakAllAndResumeAllHoldAndReleaseARunningContext)
{
    ASSERT_TRUE(StartWithProgram());
    auto client = Connect();
    ASSERT_TRUE(client);
    ScriptContext* worker = module->threadContexts[1].Get();
    const std::string described = Describe(worker);
    // spin loops while this global is 0, so the script never ends by itself. The pointer into the
    // engine's globals lets the test end it from outside.
    auto* stop = static_cast<int32_t*>(module->engine->FindGlobal(String("stop")));
    ASSERT_TRUE(stop);

    std::atomic<int32_t> result{-1};
    std::thread script([&] { result = worker->Call(HashedName("spin")); });
    // Nothing waits for spin to be running first: a pause request made before a call is still
    // pending when the script begins, so the break comes either way.
    ASSERT_TRUE(client->Send("break_all"));
    const int32_t line = BreakLine(client->Next(), described);
    EXPECT_GE(line, 17);
    EXPECT_LE(line, 18);
    // The request is set on idle contexts as well, not just on the one that reported a break.
    for (const Ref<ScriptContext>& context : module->engine->GetContexts())
        EXPECT_NE(context->stack.PauseRequest().load(), 0u) << Describe(context.Get());

    ASSERT_TRUE(client->Send("resume_all"));
    EXPECT_EQ(client->Next(), "debug_continue\n" + described);
    // Ends the loop, and must come before the join, which would otherwise wait forever. The store
    // is atomic because the script thread may be reading the same word.
    std::atomic_ref<int32_t>(*stop).store(1);
    script.join();
    EXPECT_EQ(result.load(), 0);
    for (const Ref<ScriptContext>& context : module->engine->GetContexts())
        EXPECT_EQ(context->stack.PauseRequest().load(), 0u) << Describe(context.Get());
}

TEST_F(ScriptDebugCommandsTest, ABreakOnTheMainContextIsNoted)
{
    ASSERT_TRUE(StartWithProgram());
    auto client = Connect();
    ASSERT_TRUE(client);
    ScriptContext* main = module->mainContext.Get();
    // Set before the thread starts, so the context breaks as run begins and no breakpoint is
    // needed.
    main->stack.PauseRequest().store(1);
    std::thread script([&] { main->Call(HashedName("run")); });
    EXPECT_GE(BreakLine(client->Next(), Describe(main)), 1);
    // The break's notice has arrived by now, so the flag is already set. The first call returns it
    // and the second finds it cleared.
    EXPECT_TRUE(module->TakeMainBreak());
    EXPECT_FALSE(module->TakeMainBreak()) << "taking it clears it";
    // The context is still held at its break; joining without this would hang.
    ASSERT_TRUE(client->Send("continue_context\n" + Describe(main)));
    script.join();
}

TEST_F(ScriptDebugCommandsTest, TheProgramsTextsComeBackWhole)
{
    ASSERT_TRUE(StartWithProgram());
    auto client = Connect();
    ASSERT_TRUE(client);

    ASSERT_TRUE(client->Send("getinternalscript"));
    EXPECT_EQ(client->Next(), std::string("internalscript\n") + module->engine->GetPrelude().CStr());

    ASSERT_TRUE(client->Send("disassemble"));
    const std::optional<std::string> listing = client->Next();
    ASSERT_TRUE(listing);
    // The listing has one line for each code word, in index order, with a newline after the last
    // as well.
    std::string expected = "disassembly\n";
    for (int32_t i = 0; i < module->engine->GetCodeSize(); ++i)
        expected += std::string(module->engine->DisassembleWord(i).CStr()) + "\n";
    EXPECT_EQ(*listing, expected);
    // Keeps the comparison above from passing on an empty or nearly empty program.
    EXPECT_GT(module->engine->GetCodeSize(), 10);

    ASSERT_TRUE(client->Send("get_project_folder"));
    EXPECT_EQ(client->Next(), std::string("project_folder\n") + Path(FileSystem::GetCurrentDir()).GetString().CStr());
}

TEST_F(ScriptDebugCommandsTest, GotoDefinitionAnswersTheDeclarationOfAUse)
{
    ASSERT_TRUE(StartWithProgram());
    auto client = Connect();
    ASSERT_TRUE(client);
    // "helper" in line 5, "    a = helper(a);", starts at column 9.
    ASSERT_TRUE(client->Send(std::string("goto_definition\n") + kDebugScriptFile + "\n9\n5"));
    const std::optional<std::string> answer = client->NextStartingWith("goto_definition\n");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->substr(0, answer->rfind('\n')), std::string("goto_definition\n") + kDebugScriptFile + "\n8");
    // Nothing for a position without a name, nor without all three arguments.
    ASSERT_TRUE(client->Send(std::string("goto_definition\n") + kDebugScriptFile + "\n1\n3"));
    ASSERT_TRUE(client->Send(std::string("goto_definition\n") + kDebugScriptFile + "\n9"));
    EXPECT_EQ(client->MessagesBeforeSync(), "");
}

TEST_F(ScriptDebugCommandsTest, CompileErrorsAndWarningsReachTheDebugger)
{
    ASSERT_TRUE(StartWithProgram());
    auto client = Connect();
    ASSERT_TRUE(client);
    ASSERT_EQ(client->MessagesBeforeSync(), "");

    // A real compile error of a second engine's build goes through the same delegates.
    module->Init();
    // Init announces itself to connected clients with this notice. Taking it here also shows that
    // the client stayed connected through the second Init.
    EXPECT_EQ(client->Next(), "clear_errors");
    // The undeclared name stands on the third line of this source, which is the 3 expected in the
    // notice.
    MemoryStream source = MemoryStream::FromCString("void f()\n{\n    undeclaredThing = 1;\n}\n");
    module->engine->CompileStream(source, String("Scripts/sub/Broken.script"));
    // The results of compiling and building are not looked at, as the source is meant to fail; the
    // notice is what counts.
    module->engine->Build(0);
    const std::optional<std::string> error = client->NextStartingWith("error\n");
    ASSERT_TRUE(error);
    const std::string head = "error\nScripts/sub/Broken.script\n3\n";
    EXPECT_EQ(error->compare(0, head.size(), head), 0) << *error;
    // The message text between head and tail is left open. An error ends with -1 where a warning
    // carries its own number, like the 4 below.
    EXPECT_EQ(error->substr(error->size() - 3), "\n-1");

    // The column comes first here and the line second, while the notice sends the line first: {7,
    // 12} arrives as "12\n7".
    SourceLocation where{7, 12, String("Scripts/Door.script")};
    module->engine->onWarning.Invoke(String("unused variable"), where, 4);
    EXPECT_EQ(client->NextStartingWith("error\n"), "error\nScripts/Door.script\n12\n7\nunused variable\n4");
    Net::Shutdown();                                 // the second Init started the network module again
}

TEST_F(ScriptDebugCommandsTest, ModuleNoticesReachEveryClient)
{
    ASSERT_TRUE(StartWithProgram());
    auto first = Connect();
    auto second = Connect();
    ASSERT_TRUE(first && second);
    // Empties both connections before anything is sent, so the notices below are the first
    // messages each client reads.
    ASSERT_EQ(first->MessagesBeforeSync(), "");
    ASSERT_EQ(second->MessagesBeforeSync(), "");
    module->SendDebugOutput(String("hello"));
    module->SendReloadSuccess();
    module->SendReloadFailure();
    for (ScriptDebugTestClient* client : {first.get(), second.get()}) {
        // The text gains a newline at its end on the way out; the two reload notices carry none.
        EXPECT_EQ(client->Next(), "debug_output\nhello\n");
        EXPECT_EQ(client->Next(), "reload_success");
        EXPECT_EQ(client->Next(), "reload_failure");
    }
}

TEST_F(ScriptDebugCommandsTest, IncompleteOrUnknownCommandsDoNothing)
{
    ASSERT_TRUE(StartWithProgram());
    auto client = Connect();
    ASSERT_TRUE(client);
    const std::string file = kDebugScriptFile;
    // Each entry fails in its own way: a missing argument, a number with trailing characters or
    // beyond 32 bits, a context that does not exist, or a name that is not matched exactly.
    const std::string commands[] = {
        "toggle_breakpoint\n" + file,           // no line
        "toggle_breakpoint\n" + file + "\n12x",
        "toggle_breakpoint\n" + file + "\n\n",  // empty parts are dropped: no line
        "toggle_breakpoint\n" + file + "\n99999999999",
        "continue_context\nmain (00000000)",
        "step_over\nnobody (12345678)",
        "getcontexts ",                         // commands without arguments match exactly
        "break_all\n",
        "nonsense",
        "",
    };
    for (const std::string& command : commands)
        ASSERT_TRUE(client->Send(command));
    EXPECT_EQ(client->MessagesBeforeSync(), "");
    // Silence proves little, since commands such as break_all do their work without a reply. The
    // state they could have changed is checked as well.
    EXPECT_EQ(BreakpointCount(module->engine.Get()), 0);
    EXPECT_EQ(module->GetReloadRequests(), 0);
    for (const Ref<ScriptContext>& context : module->engine->GetContexts()) {
        EXPECT_EQ(context->stack.PauseRequest().load(), 0u);
        EXPECT_EQ(context->StepRequest().load(), 0);
    }
}

// The game's variable that asks for a reload; the command acts only when it exists.
CVarInt g_reloadScripts("reload_scripts", 0);

TEST_F(ScriptDebugCommandsTest, ReloadsAreAskedForThroughConsoleVariables)
{
    ASSERT_TRUE(StartWithProgram());
    auto client = Connect();
    ASSERT_TRUE(client);
    // Both variables are global and keep their values between tests, so they are cleared before
    // the commands are sent.
    g_reloadScripts.value = 0;
    CVars::r_reload_shaders.value = 0;
    ASSERT_TRUE(client->Send(std::string("toggle_breakpoint\n") + kDebugScriptFile + "\n5"));
    // No script is running, so this only leaves pause requests behind and sends no break notice.
    // Together with the breakpoint it gives the reload something to clear.
    ASSERT_TRUE(client->Send("break_all"));
    ASSERT_EQ(client->MessagesBeforeSync(), "");
    ASSERT_GT(BreakpointCount(module->engine.Get()), 0);

    ASSERT_TRUE(client->Send("reload_scripts"));
    ASSERT_TRUE(client->Send("reload_shaders"));
    EXPECT_EQ(client->MessagesBeforeSync(), "");
    // Two commands were sent but one request is counted: the shader reload shows only in its
    // variable.
    EXPECT_EQ(module->GetReloadRequests(), 1);
    EXPECT_EQ(g_reloadScripts.value, 1);
    EXPECT_EQ(CVars::r_reload_shaders.value, 1);
    // Breakpoints and pause requests are both gone once the commands are handled, so no context is
    // left to stop on a request made before the reload.
    EXPECT_EQ(BreakpointCount(module->engine.Get()), 0);
    for (const Ref<ScriptContext>& context : module->engine->GetContexts())
        EXPECT_EQ(context->stack.PauseRequest().load(), 0u) << Describe(context.Get());
    CVars::r_reload_shaders.value = 0;
}

TEST_F(ScriptDebugCommandsTest, NumbersMustBeWholeDecimalIntegers)
{
    const struct {
        const char* text;
        bool valid;
        int32_t value;
    } rows[] = {
        {"12", true, 12},          {"-7", true, -7},         {"0", true, 0},
        {"2147483647", true, INT32_MAX}, {"-2147483648", true, INT32_MIN},
        {"2147483648", false, 0},  {"99999999999", false, 0}, {"12x", false, 0},
        {"", false, 0},            {"-", false, 0},          {" 1", false, 0}, {"+1", false, 0},
    };
    for (const auto& row : rows) {
        int32_t value = 0;
        // The output is compared only for valid rows; for a rejected text the test promises
        // nothing about it. The limits are exact: 2147483647 passes and 2147483648 does not.
        EXPECT_EQ(ScriptDebugCommands::ParseNumber(String(row.text), value), row.valid) << row.text;
        if (row.valid) {
            EXPECT_EQ(value, row.value) << row.text;
        }
    }
}

TEST_F(ScriptDebugCommandsTest, ProjectPathsAreRelativeNormalisedAndStayInside)
{
    const struct {
        const char* path;
        bool allowed;
    } rows[] = {
        {"Scripts/a.script", true}, {"a", true},          {"/etc/passwd", false}, {"../x", false},
        {"Scripts/../../x", false}, {"a/..", false},       {"./a", false},         {"a//b", false},
        {"a\\b", false},            {"C:/x", false},       {"", false},                {"a/", false},
    };
    // The check goes by the text alone, as the test creates none of these files. "a/.." is refused
    // although it would not leave the folder, and "Scripts/../../x" because it climbs one level
    // above it.
    for (const auto& row : rows)
        EXPECT_EQ(ScriptDebugCommands::IsProjectPath(String(row.path)), row.allowed) << row.path;
}

// Files come from the current directory: the test runs in a folder of its own.
class ScriptDebugFilesTest : public ScriptDebugTest {
protected:
    void SetUp() override
    {
        ScriptDebugTest::SetUp();
        previous_ = std::filesystem::current_path();
        // The process id keeps test runs going on at the same time out of each other's folder.
        folder_ = std::filesystem::temp_directory_path() / ("script-debug-files-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_ / "Scripts");
        // Comes after the folder is made, because changing to a missing one throws, and after
        // previous_ is saved, because TearDown has to return there.
        std::filesystem::current_path(folder_);
    }
    void TearDown() override
    {
        // Leaves the folder before deleting it, so the process is never left with a removed
        // current directory.
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(folder_);
        ScriptDebugTest::TearDown();
    }
    static void Write(const std::string& path, const std::string& content)
    {
        // Relative paths land in the test's folder, so SetUp must have run. The temporary stream
        // is closed at the end of the statement, so the content is written out on return; binary
        // mode keeps the bytes as given.
        std::ofstream(path, std::ios::binary) << content;
    }

    std::filesystem::path previous_;
    std::filesystem::path folder_;
};

TEST_F(ScriptDebugFilesTest, GetFilesListsTheScriptsSortedByteWise)
{
    for (const char* name : {"b.script", "a.script", "B.script", "big.script", "notes.txt"})
        Write(std::string("Scripts/") + name, "x");
    ASSERT_TRUE(StartWithProgram());
    auto client = Connect();
    ASSERT_TRUE(client);
    ASSERT_TRUE(client->Send("getfiles"));
    // By byte value 'B' (0x42) sorts before 'a' (0x61), and "b.script" before "big.script" because
    // '.' (0x2E) is less than 'i' (0x69). notes.txt is left out for its extension.
    EXPECT_EQ(client->Next(),
              "getfiles\nScripts/B.script\nScripts/a.script\nScripts/b.script\nScripts/big.script\n");
}

TEST_F(ScriptDebugFilesTest, QueryFileAnswersOnlyForFilesInsideTheProject)
{
    std::string big(100 * 1024, '\0');
    // The pattern repeats every 26 bytes, which divides no power of two, so blocks of such a size
    // that arrive swapped or repeated change the text.
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = char('a' + i % 26);
    Write("Scripts/big.script", big);
    // This file really exists, one level above the test's folder, so silence about it means a
    // refusal and not a failed open.
    Write("../script-debug-outside.txt", "secret");
    ASSERT_TRUE(StartWithProgram());
    auto client = Connect();
    ASSERT_TRUE(client);

    // An absolute path, one that climbs out, a file that is missing and a folder: none may be
    // answered.
    for (const char* path : {"/etc/passwd", "../script-debug-outside.txt", "Scripts/missing.script", "Scripts"})
        ASSERT_TRUE(client->Send(std::string("query_file\n") + path));
    EXPECT_EQ(client->MessagesBeforeSync(), "");

    ASSERT_TRUE(client->Send("query_file\nScripts/big.script"));
    // All 102400 bytes must come back in a single message, after the path that was asked for.
    EXPECT_EQ(client->Next(), "file\nScripts/big.script\n" + big);
    // Lies outside folder_, so TearDown's remove_all would not reach it.
    std::filesystem::remove(folder_ / ".." / "script-debug-outside.txt");
}

}  // namespace
