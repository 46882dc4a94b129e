// The compile driver over test node classes: symbol resolution with its
// passes, sweeps and diagnostics, and the order of the code-generation passes.
#include <gtest/gtest.h>

#include <string>

#include "script/compiler/AstStatements.h"
#include "script/compiler/AstTypes.h"
#include "script/compiler/SymbolScope.h"
#include "script/compiler/tests/CompilerTestSupport.h"
#include "script/compiler/tests/ScriptTestSupport.h"
#include "script/compiler/tests/TestNodes.h"

namespace {

using ScriptTest::ListCode;
using ScriptTest::PassLog;
using ScriptTest::RecordingParser;
using ScriptTest::TestEngine;
using ScriptTest::TestNode;
using ScriptTest::TestResolveNode;

const SourceLocation kDriverHere{3, 7, String("d.script")};

// A parser whose program list holds one program of the given nodes.
class DriverFixture : public ::testing::Test {
protected:
    DriverFixture()
    {
        // Keeps the pass count reported by the parser. It starts at -1, so a hook that was never
        // called can be told from a count of 0.
        recorder.parser.resolveHook.BindLambda([this](int32_t passes) { hookPasses = passes; });
    }
    // The program is made on first use. A test that adds no node therefore leaves the parser with
    // an empty program list.
    AstNode* Program()
    {
        if (!program) {
            AstPtr made(NewAstNode<AstProgram>(AST_PROGRAM, kDriverHere));
            // The raw pointer is taken before the move, since made is empty afterwards; the parser
            // then holds the node.
            program = made.get();
            recorder.parser.AppendProgram(std::move(made));
        }
        return program;
    }
    // resolveOnAttempt counts from 1, and 0 makes a node that never resolves. Without a parent the
    // node goes directly under the program.
    TestResolveNode* Unresolved(const char* text, int32_t resolveOnAttempt, AstNode* under = nullptr)
    {
        auto* node = NewAstNode<TestResolveNode>(kDriverHere);
        node->text = text;
        node->resolveOnAttempt = resolveOnAttempt;
        (under ? under : Program())->AddChild(node);
        return node;
    }

    RecordingParser recorder;
    AstNode* program = nullptr;
    int32_t hookPasses = -1;
};

TEST_F(DriverFixture, WithoutProgramsThereIsNothingToResolve)
{
    EXPECT_FALSE(recorder.parser.ResolveSymbols(false));
    TestEngine engine;
    EXPECT_FALSE(recorder.parser.GenerateCode(engine.Compiler()));
}

TEST_F(DriverFixture, UndeclaredNameIsReportedWithItsDump)
{
    Unresolved("missing", 0);
    EXPECT_FALSE(recorder.parser.ResolveSymbols(false));
    EXPECT_EQ(recorder.Messages(),
              "Error: unresolved symbol [[AST_IDENT] missing] at line 7 near col 3 in file d.script\n");
    // A run that never progresses ends after one sweep.
    EXPECT_EQ(hookPasses, 2);
}

TEST_F(DriverFixture, InsideATemplateInstanceTheMessageNamesIt)
{
    AstTypeStruct* instance = NewAstNode<AstTypeStruct>(AST_STRUCT, kDriverHere);
    instance->qualifiers |= QualTemplateInstance;
    instance->explicitName = "box<int>";
    Program()->AddChild(instance);
    Unresolved("item", 0, instance);
    AstTypeStruct* definition = NewAstNode<AstTypeStruct>(AST_STRUCT, kDriverHere);
    // Names inside a template definition, such as T, may stay open until an instance is made. The
    // node below is therefore not reported, and only the message about the instance appears.
    definition->qualifiers |= QualTemplateDefinition;
    Program()->AddChild(definition);
    Unresolved("T", 0, definition);
    EXPECT_FALSE(recorder.parser.ResolveSymbols(false));
    EXPECT_EQ(recorder.Messages(),
              "Error: unresolved symbol [[AST_IDENT] item] in `box<int>' at line 7 near col 3 in file d.script\n");
}

TEST_F(DriverFixture, ParallelStepsThenSweepsWithTwoTries)
{
    TestResolveNode* early = Unresolved("early", 1);
    TestResolveNode* late = Unresolved("late", 3);
    EXPECT_TRUE(recorder.parser.ResolveSymbols(false));
    EXPECT_EQ(recorder.Messages(), "");
    // The parallel step resolves early (a leaf that resolves itself reports
    // no progress); the first sweep resolves late on its second try, the
    // second sweep finds nothing more.
    EXPECT_EQ(hookPasses, 3);
    EXPECT_EQ(early->secondTries.substr(0, 2), "00");
    // Each digit is one attempt, with 1 for a second try. Late is tried in the parallel step (0),
    // then twice in the first sweep (0, 1), where attempt 3 resolves it, and once more in the
    // second sweep (0). Only the start of the text is compared, so later attempts do not matter.
    EXPECT_EQ(late->secondTries.substr(0, 4), "0010");
    EXPECT_TRUE(recorder.parser.ProgramList()->HasFlags(NodeResolved));
}

TEST_F(DriverFixture, FatalResolutionStopsTheSweeps)
{
    TestResolveNode* broken = Unresolved("broken", 0);
    // The failure comes on the first attempt, in the parallel step, so the count stays at 1 and no
    // sweep follows. The node is still listed as unresolved after the fatal message.
    broken->fatalOnAttempt = 1;
    EXPECT_FALSE(recorder.parser.ResolveSymbols(false));
    EXPECT_EQ(hookPasses, 1);
    EXPECT_EQ(broken->attempts, 1);
    EXPECT_EQ(recorder.Messages(),
              "Error: cannot resolve node at line 7 near col 3 in file d.script\n"
              "Error: unresolved symbol [[AST_IDENT] broken] at line 7 near col 3 in file d.script\n");
}

TEST_F(DriverFixture, QuietResolutionReportsNothing)
{
    Unresolved("missing", 0);
    // Quiet silences only the messages; the result still tells that resolution failed.
    EXPECT_FALSE(recorder.parser.ResolveSymbols(true));
    EXPECT_EQ(recorder.Messages(), "");
}

// An operator chain nests its tree one level per operator although the
// parser reads it in a loop, and the passes walk trees recursively: a tree
// past 4096 levels is refused before any pass, where it used to overflow the
// stack.
TEST(DriverLimits, TreesDeeperThanTheLimitAreRefusedBeforeAnyPass)
{
    struct Row {
        int32_t operators;
        bool resolves;
    };
    // 4000 operators stay just under the limit of 4096 levels, and 200000 are far beyond it.
    const Row rows[] = {{4000, true}, {200000, false}};
    for (const Row& row : rows) {
        RecordingParser recorder;
        // The chain stands on the second line of the source, which is the line the error has to
        // name.
        std::string source = "int a;\nint f() { return 0";
        for (int32_t i = 0; i < row.operators; ++i)
            source += "+a";
        source += "; }\n";
        // Parsing must succeed even for the long chain, so that the refusal is known to come from
        // ResolveSymbols.
        ASSERT_TRUE(recorder.ParseAndAppend(source, "deep.script")) << recorder.Messages();
        EXPECT_EQ(recorder.parser.ResolveSymbols(false), row.resolves) << row.operators;
        ASSERT_EQ(recorder.errors.size(), row.resolves ? 0u : 1u) << recorder.Messages();
        if (!row.resolves)
            EXPECT_NE(recorder.errors[0].find("Error: maximum recursion depth reached at line 2"), std::string::npos)
                << recorder.errors[0];
    }
}

// Code generation.

class GenerateFixture : public DriverFixture {
protected:
    TestNode* Node(int32_t id)
    {
        auto* node = NewAstNode<TestNode>(id, &log);
        Program()->AddChild(node);
        return node;
    }
    // Two vtable entries, both without code yet.
    int32_t TwoVtableEntries()
    {
        NativeRegistry& tables = compiler.tables;
        // A double is used only for its 8 bytes, which give room for two 4-byte entries side by
        // side. The value -1 marks an entry that has no code yet.
        const int32_t offset = tables.AllocGlobal(QualType(compiler.BuiltinType(DataType::KindDouble)));
        reinterpret_cast<int32_t*>(tables.GlobalBase() + offset)[0] = -1;
        reinterpret_cast<int32_t*>(tables.GlobalBase() + offset)[1] = -1;
        compiler.AddVtableRange(offset, 2);
        return offset;
    }

    TestEngine engine;
    ScriptCompiler& compiler = engine.Compiler();
    PassLog log;
};

TEST_F(GenerateFixture, PassesRunInOrderAndFinish)
{
    TestNode* first = Node(1);
    TestNode* second = Node(2);
    // One fold with progress forces a second sweep over both nodes, so the log shows fold twice
    // for each.
    first->foldsLeft = 1;
    SymbolScope* block = new SymbolScope(SymbolScope::Block);
    // The test keeps a reference of its own, so the scope outlives the build until the Release at
    // the end.
    block->AddRef();
    second->scope = block;
    const int32_t offset = TwoVtableEntries();
    first->vtableWordOffset = offset;
    first->vtableWordValue = 3;
    second->vtableWordOffset = offset + 4;
    second->vtableWordValue = 4;
    // The second node skips its first call and writes its entry on the next one, so the virtual
    // table pass has to run twice.
    second->vtableCallsBeforeWrite = 1;

    EXPECT_TRUE(recorder.parser.GenerateCode(compiler));
    EXPECT_EQ(log.Joined(),
              "1:declare 2:declare 1:fold 2:fold 1:fold 2:fold 1:typedefs 2:typedefs 1:types 2:types "
              "1:prepare 2:prepare 2:globalinit 1:code 2:code 1:vtables 2:vtables 1:vtables 2:vtables");
    EXPECT_EQ(compiler.globalCtorPos, 2);
    // The listing starts at position 2 with the return of the global constructor. The code of node
    // 1 follows at position 3 and that of node 2 at position 4.
    EXPECT_EQ(ListCode(compiler, 2), "ret 0; chkstk 1; chkstk 2");
    EXPECT_EQ(compiler.globalDtorPos, -1);
    EXPECT_EQ(compiler.jumpTargets.Last(), compiler.CodeSize());
    // The entries are 32 bits wide, so they are compared with the low 32 bits of the code address.
    const uint32_t base = uint32_t(reinterpret_cast<uintptr_t>(compiler.code.items));
    const int32_t* entries = reinterpret_cast<const int32_t*>(compiler.tables.GlobalBase() + offset);
    // The nodes wrote word positions, which the build turns into addresses: position 3 is 3 * 4 =
    // 12 bytes into the code, and position 4 is 16.
    EXPECT_EQ(uint32_t(entries[0]), base + 12);
    EXPECT_EQ(uint32_t(entries[1]), base + 16);
    EXPECT_NE(compiler.functions.FindValue(String("$$global_ctor")), nullptr);
    ASSERT_EQ(compiler.lineTable.count, 2);
    EXPECT_EQ(compiler.lineTable[0].codePosition, 3);
    EXPECT_EQ(compiler.lineTable[0].line, 1);
    EXPECT_EQ(compiler.lineTable[1].codePosition, 4);
    EXPECT_EQ(compiler.lineTable[1].line, 2);
    block->Release();
}

TEST_F(GenerateFixture, TheFirstFailingPassEndsTheBuild)
{
    Node(1);
    Node(2)->failingPass = "types";
    EXPECT_FALSE(recorder.parser.GenerateCode(compiler));
    // Both nodes were asked for their types, and nothing from the prepare pass or later appears.
    EXPECT_EQ(log.Joined(), "1:declare 2:declare 1:fold 2:fold 1:typedefs 2:typedefs 1:types 2:types");
}

TEST_F(GenerateFixture, VirtualTablesThatNeverCompleteFail)
{
    Node(1);
    // No node here writes these entries, so both keep -1 and are counted in the message.
    TwoVtableEntries();
    EXPECT_FALSE(recorder.parser.GenerateCode(compiler));
    EXPECT_EQ(engine.Messages(), "0:0: 2 virtual table entries have no code\n");
    const std::string calls = log.Joined();
    // The last 19 characters are exactly two calls of the pass: a sweep that leaves the same
    // entries open ends the build instead of looping.
    EXPECT_EQ(calls.substr(calls.size() - 19), "1:vtables 1:vtables");
}

TEST_F(GenerateFixture, AnOperandErrorDuringAPassFailsTheBuild)
{
    Node(1);
    // 8388608 is 2 to the power 23, one more than a signed 24-bit number can hold. The error
    // arises before the build starts, and the driver notices it after the first pass, so only
    // declare is logged.
    compiler.EmitWithOperand(VmWord(VmOp::lpush32), 8388608);
    EXPECT_FALSE(recorder.parser.GenerateCode(compiler));
    EXPECT_EQ(log.Joined(), "1:declare");
}

}  // namespace
