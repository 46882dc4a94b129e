// The engine's build half: construction with the parser, the builtins, the
// language's natives and the prelude; compiling sources and files; the build
// flags; the resolved-tree copy; the compile messages.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/io/MemoryStream.h"
#include "core/io/Vfs.h"
#include "script/compiler/tests/ScriptArchive.h"
#include "script/vm/VmNatives.h"
#include "script/vm/tests/ScriptSourceRun.h"

namespace {

// Takes script engines through construction, compiling, building and queries, and runs the built
// programs where the result can only be seen in code. Tests of the parser and the tree use a bare
// engine from NewEngine with the resolve-only flag; tests that execute something use
// ScriptSourceRun, which gathers compile messages, VM errors and printed text. The order is fixed
// by the engine: natives and sources go in before Build, and after a successful Build it accepts
// neither another source nor a second Build. Where a program's globals matter, their constructors
// run before the checks and their destructors at the end.
void HostNative(VmStack*) {}
void OtherHostNative(VmStack*) {}

// A program whose names resolve to declarations of its own and of the prelude.
constexpr const char kResolvableProgram[] =
    "int counter;\n"
    "int Twice(int v) { return v + v; }\n"
    "int Next() { counter = Twice(counter); return __int::max(counter, 1); }\n";

Ref<ScriptEngine> NewEngine(int32_t mode) { return Ref<ScriptEngine>(new ScriptEngine(mode)); }

// The unit name is what error places and the compiling callback show for this text. The result is
// false on a compile error and also once the engine has been built.
bool CompileText(ScriptEngine& engine, const char* text, const char* unit)
{
    MemoryStream stream = MemoryStream::FromCString(text);
    return engine.CompileStream(stream, String(unit));
}

// Walks the child links with its own stack instead of recursion, so a deep tree does not use up
// the call stack. Only children are followed, not target links, so the set holds just the nodes of
// this tree. The root must not be null, while empty child slots are skipped.
void CollectNodes(const AstNode* root, std::unordered_set<const AstNode*>& nodes)
{
    std::vector<const AstNode*> pending{root};
    while (!pending.empty()) {
        const AstNode* node = pending.back();
        pending.pop_back();
        nodes.insert(node);
        for (int32_t i = 0; i < node->ChildCount(); ++i)
            if (node->Child(i))
                pending.push_back(node->Child(i));
    }
}

TEST(ScriptEngineConstruction, ThePreludeBeginsWithTheGeneratedLinesOfItsMode)
{
    const struct {
        int32_t mode;
        const char* debug;
    } rows[] = {{ScriptEngine::kModeJit, "false"},
                {ScriptEngine::kModeRelease, "false"},
                {ScriptEngine::kModeDebug, "true"},
                {ScriptEngine::kModeDebugCodeFastLoop, "true"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.mode);
        Ref<ScriptEngine> engine = NewEngine(row.mode);
        // The comparison is exact to the character: the first line has spaces around the equals
        // sign and the second has none.
        const std::string expected =
            std::string("constexpr bool DEBUG = ") + row.debug + ";\nconstexpr bool OS_WINDOWS=true;\n";
        const std::string prelude = engine->GetPrelude().CStr();
        // The length is asserted first so that the comparison below always has a full prefix to
        // cut out.
        ASSERT_GE(prelude.size(), expected.size());
        EXPECT_EQ(prelude.substr(0, expected.size()), expected);
        // The stored text follows, with the two corrections of the table.
        EXPECT_NE(prelude.find("native string callstack();"), std::string::npos);
        EXPECT_NE(prelude.find("native void __da_insert(int before, int elem);"), std::string::npos);
        // Parsed as one program of the unit "*internal".
        ASSERT_NE(engine->GetAst(), nullptr);
        // Nothing has been compiled yet, so the prelude is the only child. The count is asserted
        // because Child(0) is read next.
        ASSERT_EQ(engine->GetAst()->ChildCount(), 1);
        EXPECT_STREQ(engine->GetAst()->Child(0)->position.file.CStr(), ScriptEngine::kPreludeUnitName);
    }
}

TEST(ScriptEngineConstruction, ThePreludeDeclaresItsTableAndResolves)
{
    Ref<ScriptEngine> engine = NewEngine(ScriptEngine::kModeDebug);
    std::vector<std::string> messages;
    engine->onError.BindLambda([&](const String& message, const SourceLocation&) { messages.push_back(message.CStr()); });
    // The global scope examined below belongs to the parser, which a build without the keep flag
    // would drop.
    ASSERT_TRUE(engine->Build(ScriptEngine::kBuildResolveOnly | ScriptEngine::kBuildKeepParser));
    // The streamed text is evaluated only when the check fails, and then there is at least one
    // message for front() to return.
    EXPECT_TRUE(messages.empty()) << messages.front();

    const SymbolScope* global = engine->parser->GlobalScope();
    const char* globals[] = {"DEBUG", "OS_WINDOWS", "const_bool", "const_byte", "const_sbyte", "const_short",
                             "const_ushort", "const_char", "const_int", "const_uint", "const_long", "const_ulong",
                             "const_float", "const_double", "const_name", "const_string", "string_view",
                             "decode_utf8", "float_from_binary", "float_to_binary", "double_from_binary",
                             "double_to_binary", "callstack", "__strlen", "__str_trim",
                             "__str_insert", "__str_find", "__str_starts_with", "__str_ends_with", "__str_replace",
                             "__str_erase", "__str_slice", "__str_split", "__str_toupper", "__str_tolower",
                             "__da_resize", "__da_reserve", "__da_clear", "__da_reset", "__da_shrink", "__da_pop",
                             "__da_erase", "__da_erase_unordered", "__da_reverse", "__da_sort", "__da_assign",
                             "__da_push", "__da_push_unique", "__da_insert", "__da_find", "__da_lower_bound",
                             "__da_upper_bound", "__da_find_sorted", "__da_insert_sorted",
                             "__da_insert_sorted_unique", "__da_push_heap", "__da_pop_heap", "__da_slice",
                             "__da_pred", "__da_succ", "__da_begin", "pointer", "const_pointer"};
    for (const char* name : globals)
        EXPECT_TRUE(global->symbols.Contains(String(name))) << name;

    // Names such as min and hash occur in several namespaces, so each one is looked up in its own
    // scope; finding it somewhere else would prove nothing.
    const struct {
        const char* space;
        std::vector<const char*> names;
    } namespaces[] = {
        {"__int", {"abs", "min", "max", "clamp", "sign"}},
        {"__uint", {"bsf", "bsr", "popcnt", "bswap", "min", "max", "clamp"}},
        {"__long", {"abs", "min", "max", "clamp", "sign"}},
        {"__ulong", {"bsf", "bsr", "popcnt", "bswap", "min", "max", "clamp"}},
        {"__float", {"sqrt", "abs", "min", "max", "clamp", "saturate", "lerp", "sign", "hash"}},
        {"__double", {"sqrt", "abs", "min", "max", "clamp", "saturate", "lerp", "sign", "hash"}},
        {"__name", {"hash"}},
        {"__string", {"hash"}},
        {"object", {"is", "class_name", "nonstate_class_name", "class_name_from_delegate", "vtable"}},
        {"set_entry", {"__node_color", "parent", "left", "right", "color"}},
    };
    for (const auto& space : namespaces) {
        const SymbolScope* scope = global->FindNamedChild(String(space.space));
        ASSERT_NE(scope, nullptr) << space.space;
        for (const char* name : space.names)
            EXPECT_TRUE(scope->symbols.Contains(String(name))) << space.space << "::" << name;
    }
}

// Every native of the language the prelude declares has its function at the
// index the language fixes; a host's natives follow.
TEST(ScriptEngineConstruction, BuiltinsThenTheLanguagesNativesThenTheHosts)
{
    Ref<ScriptEngine> engine = NewEngine(ScriptEngine::kModeRelease);
    const NativeRegistry& tables = engine->compiler->tables;
    EXPECT_EQ(tables.FindFunction("*LDELSTR1"), 4);
    EXPECT_EQ(tables.FindFunction("decode_utf8"), 128);
    EXPECT_EQ(tables.FindFunction("double_to_binary"), 180);
    // An ncall word holds the index of its native, so the place of each entry matters as much as
    // its presence. The language's natives must follow one another without gaps from
    // kVmFirstLanguageNative on.
    for (int32_t i = 0; i < kVmLanguageNativeCount; ++i)
        EXPECT_EQ(tables.FindFunction(kVmLanguageNatives[i].name), kVmFirstLanguageNative + i) << kVmLanguageNatives[i].name;

    // Registering a name that is already taken returns true but changes nothing, so true does not
    // mean that the given function is the one in use. The entries are therefore compared by
    // address below.
    EXPECT_TRUE(engine->RegisterNativeFunction(String("Host::First"), &HostNative));
    EXPECT_TRUE(engine->RegisterNativeFunction(String("Host::First"), &OtherHostNative));   // ignored, still true
    EXPECT_TRUE(engine->RegisterNativeFunction(String("decode_utf8"), &OtherHostNative));   // the language's stays
    // The language's last checked native sits at 180, so the first host native gets the next
    // index, 181.
    EXPECT_EQ(tables.FindFunction("Host::First"), 181);
    EXPECT_EQ(engine->program.functions[181], &HostNative);
    EXPECT_EQ(engine->program.functions[128], kVmLanguageNatives[0].function);
    // Indices 0 to 181 make 182 entries; the two ignored registrations added none.
    EXPECT_EQ(engine->program.functionCount, 182);
}

TEST(ScriptEngineBuilding, ResolveOnlyLeavesNoCodeAndDropsTheParser)
{
    Ref<ScriptEngine> engine = NewEngine(ScriptEngine::kModeDebug);
    ASSERT_TRUE(CompileText(*engine, kResolvableProgram, "program.script"));
    ASSERT_TRUE(engine->Build(ScriptEngine::kBuildResolveOnly));
    EXPECT_EQ(engine->compiler->code.count, 2);                // halt, ret 0
    EXPECT_EQ(engine->parser, nullptr);
    EXPECT_EQ(engine->GetAst(), nullptr);
    // A program is built once.
    EXPECT_FALSE(CompileText(*engine, "int more;", "more.script"));
    EXPECT_FALSE(engine->CompileFile(String("more.script")));
    EXPECT_FALSE(engine->Build(ScriptEngine::kBuildResolveOnly));
}

TEST(ScriptEngineBuilding, KeepingTheParserUntilDeleteParser)
{
    Ref<ScriptEngine> engine = NewEngine(ScriptEngine::kModeDebug);
    ASSERT_TRUE(CompileText(*engine, kResolvableProgram, "program.script"));
    ASSERT_TRUE(engine->Build(ScriptEngine::kBuildResolveOnly | ScriptEngine::kBuildKeepParser));
    ASSERT_NE(engine->parser, nullptr);
    // Without the flag that keeps a copy, GetAst hands out the parser's own list, which is why it
    // becomes null together with the parser below.
    EXPECT_EQ(engine->GetAst(), engine->parser->ProgramList());
    EXPECT_EQ(engine->GetAst()->ChildCount(), 2);              // the prelude and the program
    engine->DeleteParser();
    EXPECT_EQ(engine->parser, nullptr);
    EXPECT_EQ(engine->GetAst(), nullptr);
    // Deleting the parser does not make the engine buildable again.
    EXPECT_FALSE(engine->Build(0));
}

TEST(ScriptEngineBuilding, TheKeptTreeIsACloneWhoseLinksPointIntoItself)
{
    Ref<ScriptEngine> engine = NewEngine(ScriptEngine::kModeDebug);
    ASSERT_TRUE(CompileText(*engine, kResolvableProgram, "program.script"));
    // The parser is kept only so that the source tree is still there to compare with;
    // kBuildKeepAst is what produces the copy.
    ASSERT_TRUE(engine->Build(ScriptEngine::kBuildResolveOnly | ScriptEngine::kBuildKeepParser |
                              ScriptEngine::kBuildKeepAst));
    const AstNode* source = engine->parser->ProgramList();
    const AstNode* clone = engine->GetAst();
    ASSERT_NE(clone, nullptr);
    ASSERT_NE(clone, source);
    EXPECT_EQ(clone, engine->astClone.get());
    std::unordered_set<const AstNode*> sourceNodes;
    std::unordered_set<const AstNode*> cloneNodes;
    CollectNodes(source, sourceNodes);
    CollectNodes(clone, cloneNodes);
    // Equal counts show that no node was lost or added on the way; the link checks below then show
    // where the copied nodes point.
    EXPECT_EQ(sourceNodes.size(), cloneNodes.size());
    int32_t linksInside = 0;
    for (const AstNode* node : cloneNodes) {
        if (!node->target)
            continue;
        // A target inside the source tree would dangle as soon as the parser is deleted.
        EXPECT_EQ(sourceNodes.count(node->target), 0u) << AstKindName(node->kind) << " links into the source tree";
        // count on a set gives 0 or 1, so this adds up the links that stay inside the copy. A
        // target in neither tree is allowed, so the sum only has to be above 0.
        linksInside += int32_t(cloneNodes.count(node->target));
    }
    EXPECT_GT(linksInside, 0);                                 // counter, Twice, v resolved inside the copy

    // The copy outlives the parser; a new build without flag 4 drops it.
    engine->DeleteParser();
    EXPECT_EQ(engine->GetAst(), clone);
}

TEST(ScriptEngineBuilding, CompileErrorsReachOnErrorWithTheirPlace)
{
    Ref<ScriptEngine> engine = NewEngine(ScriptEngine::kModeDebug);
    std::vector<std::string> messages;
    std::vector<std::string> compiling;
    std::vector<int32_t> resolvedSteps;
    engine->onError.BindLambda([&](const String& message, const SourceLocation& where) {
        messages.push_back(String::FromFormat("%s@%s:%d:%d", message.CStr(), where.file.CStr(), where.line,
                                              where.column)
                               .CStr());
    });
    engine->onCompiling.BindLambda([&](const String& file) { compiling.push_back(file.CStr()); });
    engine->onResolved.BindLambda([&](int32_t steps) { resolvedSteps.push_back(steps); });

    EXPECT_FALSE(CompileText(*engine, "int ok;\nint bad = ;\n", "broken.script"));
    ASSERT_EQ(messages.size(), 1u);
    // The faulty declaration is the second line of the text. The column is left open, since the
    // search ends after the line number.
    EXPECT_NE(messages[0].find("@broken.script:2:"), std::string::npos) << messages[0];
    // The callback names the unit even though compiling it fails.
    EXPECT_EQ(compiling, std::vector<std::string>{"broken.script"});

    messages.clear();
    EXPECT_FALSE(engine->CompileFile(String("no/such/file.script")));
    ASSERT_EQ(messages.size(), 1u);
    // Only the part before the @ is compared, so the place reported for a file that could not be
    // opened is not fixed here.
    EXPECT_EQ(messages[0].substr(0, messages[0].find('@')), "Stream not open: no/such/file.script");

    // A failed unit leaves nothing behind: a correct one still builds.
    messages.clear();
    ASSERT_TRUE(CompileText(*engine, kResolvableProgram, "program.script"));
    EXPECT_TRUE(engine->Build(ScriptEngine::kBuildResolveOnly));
    EXPECT_TRUE(messages.empty()) << messages.front();
    // The two failed compiles reported no resolution; the one successful build reports exactly
    // once, with a positive number of steps.
    ASSERT_EQ(resolvedSteps.size(), 1u);
    EXPECT_GT(resolvedSteps[0], 0);
}

// Resolution ends and reports the name, also where a recursive call's
// argument is the unknown name (which once kept rebinding the call forever).
TEST(ScriptEngineBuilding, UnresolvedNamesFailTheBuild)
{
    // The unknown name appears as a plain value, as the whole argument of a recursive call, and
    // inside an argument next to a recursive call that is correct.
    const char* sources[] = {"int f() { return nowhere; }\n", "int f(int n) { return f(nowhere); }\n",
                             "int f(int n) { return n < 2 ? n : f(n - 1) + f(nowhere - 2); }\n"};
    for (const char* source : sources) {
        SCOPED_TRACE(source);
        Ref<ScriptEngine> engine = NewEngine(ScriptEngine::kModeRelease);
        std::vector<std::string> messages;
        engine->onError.BindLambda([&](const String& message, const SourceLocation&) { messages.push_back(message.CStr()); });
        // Compiling succeeds because the text is well formed; the unknown name is only noticed
        // when Build resolves it.
        ASSERT_TRUE(CompileText(*engine, source, "u.script"));
        EXPECT_FALSE(engine->Build(0));
        ASSERT_FALSE(messages.empty());
        // The last message is the one examined, so others may come before it.
        EXPECT_NE(messages.back().find("nowhere"), std::string::npos) << messages.back();
        EXPECT_NE(engine->parser, nullptr);                    // a failed build keeps the engine destructible
    }
}

// What only a program with code shows. Until the compiler generates every
// construct used here the test is skipped with the compiler's message.
TEST(ScriptEngineBuilding, BuiltProgramsByMode)
{
    constexpr const char* kSource =
        "native __format void printf(string format, ...);\n"
        "native int HostValue();\n"
        "int global_value = 5;\n"
        "void main() { printf(\"%d %d %d\\n\", DEBUG, OS_WINDOWS, HostValue()); }\n";
    for (int32_t mode : {ScriptEngine::kModeRelease, ScriptEngine::kModeDebug, ScriptEngine::kModeDebugCodeFastLoop}) {
        SCOPED_TRACE(mode);
        ScriptSourceRun run(mode);
        // The native takes no arguments and leaves its result in sp[0]. It is registered before
        // the build because a called native without a function fails the build.
        run.engine->RegisterNativeFunction(String("HostValue"), [](VmStack* stack) { stack->sp[0] = 42; });
        ASSERT_TRUE(run.Compile(kSource) && run.Build()) << run.messages;
        ScriptEngine& engine = *run.engine;
        EXPECT_EQ(engine.parser, nullptr);
        EXPECT_FALSE(engine.CompileFile(String("later.script")));
        const bool debugCode = mode != ScriptEngine::kModeRelease;
        EXPECT_EQ(engine.program.opcodeCopy != nullptr, debugCode);
        // The copy has one entry for each code word in the debug code modes and stays empty in
        // release mode.
        EXPECT_EQ(engine.compiler->opcodeCopy.count, debugCode ? engine.GetCodeSize() : 0);
        ASSERT_EQ(run.RunGlobalConstructors(), VmResult::Halted);
        EXPECT_EQ(run.Call("main"), VmResult::Halted) << run.vmErrors;
        // The three values are DEBUG, OS_WINDOWS and HostValue(), so the debug code modes print 1
        // 1 42 and release prints 0 1 42.
        EXPECT_EQ(run.output, std::string(debugCode ? "1" : "0") + " 1 42\n");
        const int32_t* global = static_cast<const int32_t*>(engine.FindGlobal(String("global_value")));
        ASSERT_NE(global, nullptr);
        EXPECT_EQ(*global, 5);
        const int32_t main = engine.FindFunction("main");
        // Even a program without functions has two words of code, so a real function starts at 2
        // or later. That leaves 0 free to mean that nothing was found.
        EXPECT_GT(main, 1);
        // The name query takes an address, not a code index, so the index is converted first.
        EXPECT_STREQ(engine.GetFunctionNameAt(engine.GetFunctionAddress(main)).CStr(), "main");
        EXPECT_EQ(engine.GetLineRecords(String("test.script"), 4).IsEmpty(), !debugCode);

        // A breakpoint on main's first word: mode 2 stops there with 9.
        const int32_t entry = engine.SetBreakpoint(String("test.script"), main, 0);
        EXPECT_EQ(entry, mode == ScriptEngine::kModeRelease ? -1 : 0);
        // Mode 3 has accepted the breakpoint too, but it is not run into it here; ClearBreakpoints
        // removes it before main is called again.
        if (mode == ScriptEngine::kModeDebug) {
            std::vector<int32_t> stoppedAt;
            run.context->onBreak.BindLambda([&](ScriptContext* context, int32_t* result) {
                // Any other reason for stopping is recorded as -1, so the comparison with main
                // below checks the reason and the place at once.
                stoppedAt.push_back(*result == VmResult::Breakpoint ? int32_t(context->stack.pc - engine.program.code) : -1);
                return true;
            });
            EXPECT_EQ(run.Call("main"), VmResult::Breakpoint);
            EXPECT_EQ(stoppedAt, std::vector<int32_t>{main});
            // The stop leaves single stepping requested in the context. Unless the request is
            // cleared, the next call of main would stop again instead of running to its end.
            run.context->stack.PauseRequest().store(0);
        }
        engine.ClearBreakpoints();
        // Emptied so that the comparison below sees only what the second run prints.
        run.output.clear();
        EXPECT_EQ(run.Call("main"), VmResult::Halted) << run.vmErrors;
        EXPECT_EQ(run.output, std::string(debugCode ? "1" : "0") + " 1 42\n");
        EXPECT_EQ(run.RunGlobalDestructors(), VmResult::Halted);
    }
}

}  // namespace

namespace {

// The queries on a compiled class: a virtual method answers its slot with
// the virtual-call flag and the class's own implementation without it.
TEST(ScriptEngineBuilding, QueriesOnABuiltProgram)
{
    constexpr const char* kSource =
        "class Base\n"
        "{\n"
        "    int value;\n"
        "    int Get() { return value; }\n"
        "    final int Fixed() { return 1; }\n"
        "}\n"
        "class Derived : Base\n"
        "{\n"
        "    override int Get() { return value + 1; }\n"
        "}\n"
        "Base instance = new Derived;\n"
        "int counter = 7;\n";
    ScriptSourceRun run(ScriptEngine::kModeDebug);
    ASSERT_TRUE(run.Compile(kSource) && run.Build()) << run.messages;
    ScriptEngine& engine = *run.engine;
    // With the last argument true the answer for a virtual method is its slot as a negative
    // number; with false it is the code index of the class's own implementation, which is
    // positive.
    const int32_t slot = engine.FindMethodIndex("Get", Name("Derived"), true);
    EXPECT_LT(slot, 0);
    EXPECT_EQ(engine.FindMethodIndex("Get", Name("Base"), true), slot);   // the same slot in the base
    EXPECT_EQ(engine.FindMethodIndex("Get", Name("Derived"), false), engine.FindFunction("Derived::Get"));
    EXPECT_EQ(engine.FindMethodIndex("Get", Name("Base"), false), engine.FindFunction("Base::Get"));
    EXPECT_GT(engine.FindFunction("Derived::Get"), 1);
    // A final method has no slot, so even the virtual query gives a code index. It is found
    // through Derived although Base declares it.
    EXPECT_EQ(engine.FindMethodIndex("Fixed", Name("Derived"), true), engine.FindFunction("Base::Fixed"));
    EXPECT_EQ(engine.FindMethodIndex("Missing", Name("Derived"), true), 0);
    // Slots become odd addresses: a slot of -3, for example, gives 3 * 2 + 1 = 7.
    EXPECT_EQ(engine.GetFunctionAddress(slot), uint32_t(-slot) * 2 + 1);

    const uint32_t* vtable = engine.FindClassVtable(Name("Derived"));
    ASSERT_NE(vtable, nullptr);
    // The negated slot is the index into the vtable, and the entry there is a function address
    // that the name query accepts directly.
    EXPECT_EQ(engine.GetFunctionNameAt(vtable[-slot]), String("Derived::Get"));
    EXPECT_EQ(engine.FindClassVtable(Name("Nobody")), nullptr);
    EXPECT_EQ(engine.FindGlobal(String("nothing")), nullptr);
    // This creates the Derived object held by instance and gives counter its 7, so it has to run
    // before the value is read.
    ASSERT_EQ(run.RunGlobalConstructors(), VmResult::Halted) << run.vmErrors;
    const int32_t* counter = static_cast<const int32_t*>(engine.FindGlobal(String("counter")));
    ASSERT_NE(counter, nullptr);
    EXPECT_EQ(*counter, 7);
    EXPECT_EQ(run.RunGlobalDestructors(), VmResult::Halted);
    // The only object was held by instance, so the count falls to 0 once the global destructors
    // have released it.
    EXPECT_EQ(run.LiveObjects(), 0);
}

// A recursive call whose arguments only convert to the parameters stays
// bound to its function (releasing it for the look-up by argument type,
// which finds nothing else, repeated forever).
TEST(ScriptEngineBuilding, RecursiveCallsWithConvertedArgumentsBuild)
{
    ScriptSourceRun run(ScriptEngine::kModeDebug);
    ASSERT_TRUE(run.Compile("native __format void printf(string format, ...);\n"
                            "float Scale(float v, int k) { return k == 0 ? v : Scale(2, k - 1) * v; }\n"
                            "void main() { printf(\"%f\\n\", Scale(3.0, 2)); }\n"));
    ASSERT_TRUE(run.Build()) << run.messages;
    EXPECT_EQ(run.Call("main"), VmResult::Halted) << run.vmErrors;
    // Scale(2, 0) is 2, Scale(2, 1) is 2 * 2 = 4, and Scale(3.0, 2) is 4 * 3 = 12. The literal 2
    // is an int passed to a float parameter, which is the conversion under test.
    EXPECT_EQ(run.output, "12\n");
}

// A native declared and never called builds; only a call of it needs the
// function.
TEST(ScriptEngineBuilding, NativesWithoutFunctionsBuildUntilCalled)
{
    ScriptSourceRun unused(ScriptEngine::kModeRelease);
    ASSERT_TRUE(unused.Compile("native int Missing();\nint Other() { return 3; }\n"));
    ASSERT_TRUE(unused.Build()) << unused.messages;
    EXPECT_EQ(unused.messages, "");

    // A second run is needed because an engine that has been built takes no further source.
    ScriptSourceRun called(ScriptEngine::kModeRelease);
    ASSERT_TRUE(called.Compile("native int Missing();\nint Other() { return Missing(); }\n"));
    EXPECT_FALSE(called.Build());
    EXPECT_NE(called.messages.find("native function not found: `Missing'"), std::string::npos) << called.messages;
}

}  // namespace

namespace {

// An archive mounted from memory for the length of a test.
class ScriptEngineTestMount {
public:
    explicit ScriptEngineTestMount(const std::vector<ScriptTest::ArchiveFile>& files)
        : bytes_(ScriptTest::BuildStoredZip(files)),
          mounted_(Vfs::Get()->MountMemory(bytes_.data(), int32_t(bytes_.size()), String("EngineTest.zip"), nullptr))
    {
    }
    // The body runs before the members are destroyed, so the archive is unmounted while bytes_
    // still exists. A mount that failed is left alone.
    ~ScriptEngineTestMount()
    {
        if (mounted_)
            Vfs::Get()->Unmount(String("EngineTest.zip"));
    }
    bool Mounted() const { return mounted_; }

private:
    // Declared before mounted_ because members are initialised in this order and the mount reads
    // these bytes.
    std::string bytes_;
    bool mounted_;
};

// CompileFile reads through the file system: a plugin archive mounted from
// memory, the file importing another beside it, then built and run.
TEST(ScriptEngineBuilding, CompileFileReadsThroughTheFileSystemWithImports)
{
    // Declared before the run so that it is destroyed after it and the files stay mounted for as
    // long as the engine exists.
    ScriptEngineTestMount archive({
        {"Plugins/Main.script",
         "import \"Helper.script\";\n"
         "native __format void printf(string format, ...);\n"
         "void main() { printf(\"%d\\n\", Helper(20)); }\n"},
        {"Plugins/Helper.script", "int Helper(int v) { return v * 2 + 2; }\n"},
    });
    ASSERT_TRUE(archive.Mounted());
    ScriptSourceRun run(ScriptEngine::kModeDebug);
    std::vector<std::string> compiling;
    run.engine->onCompiling.BindLambda([&](const String& file) { compiling.push_back(file.CStr()); });
    EXPECT_TRUE(run.engine->CompileFile(String("Plugins/Main.script"))) << run.messages;
    // The importing file is announced first. The import names only Helper.script, and the callback
    // shows it resolved to the folder of the file that imports it.
    EXPECT_EQ(compiling, (std::vector<std::string>{"Plugins/Main.script", "Plugins/Helper.script"}));
    ASSERT_TRUE(run.Build()) << run.messages;
    EXPECT_EQ(run.RunGlobalConstructors(), VmResult::Halted);
    EXPECT_EQ(run.Call("main"), VmResult::Halted) << run.vmErrors;
    // Helper(20) is 20 * 2 + 2 = 42, so the call really reached the imported file.
    EXPECT_EQ(run.output, "42\n");
    EXPECT_EQ(run.RunGlobalDestructors(), VmResult::Halted);
}

}  // namespace
