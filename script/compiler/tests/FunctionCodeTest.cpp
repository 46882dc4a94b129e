// The code of function definitions compiled from source: the frame the
// callers build, the stack check in every engine mode, native stubs,
// forward calls, calls with default arguments, constructor bodies with the
// member initialisers, overrides and the named return value.
#include <gtest/gtest.h>

#include <string>

#include "script/compiler/AstDeclarations.h"
#include "script/compiler/AstExpressions.h"
#include "script/compiler/AstStatements.h"
#include "script/compiler/AstText.h"
#include "script/compiler/CodeWords.h"
#include "script/compiler/tests/FunctionTestSupport.h"

namespace {

using ScriptTest::ListCode;
using ScriptTest::PrintChildren;
using ScriptTest::SourceFunctions;

// Compiles small script sources and compares the words generated for one function with an expected
// listing, along with the slots, flags and messages left on its nodes. SourceFunctions holds the
// engine and the program: Check stops before code generation, so a test can change the tree or a
// compiler setting and then call GenerateCode itself, while Compile also generates the code.
// Prepared takes the first way and puts a ReturnPointNode in place of the body's first statement,
// which keeps the listing short. CallMatching adds call nodes built by hand, and the table-driven
// tests build a new engine for each row.
const SourceLocation kFunctionCodeWhere{2, 9, String("fn.script")};

// A return as its statement leaves it: ret; a return of a value (a value
// already in the result slot) also recorded as a return point.
class ReturnPointNode : public AstNode {
public:
    explicit ReturnPointNode(uint16_t returnKind = AST_RETURN_VALUE) : AstNode(returnKind, kFunctionCodeWhere) {}
    bool GenerateCode(ScriptCompiler& compiler) override
    {
        compiler.Emit(VmWord(VmOp::ret));
        if (kind == AST_RETURN_VALUE)
            compiler.AddStateAnchor(-1);
        return true;
    }
};

// Registering a native needs just an address, and no test here runs the generated stub, so the
// body stays empty.
void NativeForFunctionTests(VmStack*) {}

// The source checked; the body of function `name` then holds only a return
// point, and the function's code is generated on its own.
class FunctionCode : public ::testing::Test {
protected:
    // Leaves code generation to the caller, who can still set fusion or inlineDepth. Returns null
    // when the name isn't found, so callers assert on the result before they use it.
    AstFunc* Prepared(SourceFunctions& functions, const char* source, const char* name)
    {
        // EXPECT and not ASSERT: a fatal gtest assertion returns without a value, which doesn't
        // compile in a function that returns a pointer.
        EXPECT_TRUE(functions.Check(source)) << functions.Messages();
        AstFunc* function = functions.Function(name);
        EXPECT_NE(function, nullptr) << name;
        if (!function)
            return nullptr;
        AstNode* body = function->Body();
        if (body && body->ChildCount() > 0) {
            delete body->TakeChild(0);
            // The kind follows the result type: a void function's return carries no value, so its
            // node must not record a return point.
            body->SetChild(0, NewAstNode<ReturnPointNode>(function->ReturnsVoid() ? AST_RETURN : AST_RETURN_VALUE));
        }
        return function;
    }
    static int32_t ArgumentOffset(AstFunc* function, int32_t index)
    {
        return function->GetArgList()->Child(index)->codePosition;
    }
};

// Offsets are slot ends and a slot has at least four bytes, so no argument can end at 0, which
// leaves 0 free to end the list.
struct FrameRow {
    const char* what;
    int32_t mode;                  // engine mode: 0 JIT, 1 release, 2 debug
    const char* source;
    const char* name;
    int32_t result;                // offsets: the end of each slot
    int32_t arguments[3];          // the first, second, third argument (0: none)
    int32_t frame;                 // bytes at entry
};

// First row, added up: the int result ends at 4, the string c at 8, the long b at 16 and the int a
// at 20; the return address makes 24. The JIT row lacks that last slot and stops at 20. In the
// method rows the caller's this takes the four bytes after a, from 16 to 20. A byte argument still
// fills a four-byte slot: after a long result it ends at 12.
const FrameRow kFrameRows[] = {
    {"debug: result, arguments last first, return address", 2, "int f(int a, long b, string c) { 0; }", "f", 4,
     {20, 16, 8}, 24},
    {"release keeps the return address", 1, "int f(int a, long b, string c) { 0; }", "f", 4, {20, 16, 8}, 24},
    {"JIT frames have no return address", 0, "int f(int a, long b, string c) { 0; }", "f", 4, {20, 16, 8}, 20},
    {"a method keeps its caller's this above the arguments", 2, "struct S { int m(int a, long b) { 0; } }", "m", 4,
     {16, 12, 0}, 24},
    {"a method under the JIT", 0, "struct S { int m(int a, long b) { 0; } }", "m", 4, {16, 12, 0}, 20},
    {"a long result takes two slots", 2, "long f(byte a) { 0; }", "f", 8, {12, 0, 0}, 16},
    {"a reference result takes one slot", 2, "struct S { long x; long y; }\nS& f(S& a) { 0; }", "f", 4, {8, 0, 0}, 12},
};

TEST_F(FunctionCode, TheFrameHoldsResultArgumentsThisAndReturnAddress)
{
    for (const FrameRow& row : kFrameRows) {
        SCOPED_TRACE(row.what);
        SourceFunctions functions(row.mode);
        AstFunc* function = Prepared(functions, row.source, row.name);
        ASSERT_NE(function, nullptr);
        ScriptCompiler& compiler = functions.engine->Compiler();
        // Fusion is off before code is generated, so the listing doesn't depend on neighbouring
        // instructions being joined.
        compiler.fusion = 0;
        ASSERT_TRUE(function->GenerateCode(compiler)) << functions.Messages();
        EXPECT_EQ(function->ReturnTypeNode()->codePosition, row.result);
        for (int32_t i = 0; i < 3 && row.arguments[i]; ++i)
            EXPECT_EQ(ArgumentOffset(function, i), row.arguments[i]) << "argument " << i;
        // chkstk leads in every mode, sized for the frame and a call's pushes;
        // the return point's ret, then the body's common exit.
        EXPECT_EQ(function->scope->maxFrameSize, row.frame);
        // The frame is rounded up to whole words and five are added: 24 bytes give 27 / 4 = 6, so
        // chkstk 11; 12 bytes give 3, so chkstk 8.
        EXPECT_EQ(ListCode(compiler, function->codePosition),
                  "chkstk " + std::to_string((row.frame + 3) / 4 + 5) + "; ret 0; ret 0");
        EXPECT_EQ(compiler.stackDepth, 0);
        EXPECT_EQ(function->scope->stackCheckPos, -1);
    }
}

TEST_F(FunctionCode, TheBodyAddressesTheArgumentsInTheFrame)
{
    // Slot 0 is the return address in the interpreter; the JIT's frame
    // starts with the first argument. The first operand pushed moves b one deeper.
    for (const int32_t mode : {2, 0}) {
        SCOPED_TRACE(mode);
        SourceFunctions functions(mode);
        functions.engine->Compiler().fusion = 0;
        ASSERT_TRUE(functions.Compile("void f(int a, int b) { a - b; }")) << functions.Messages();
        AstFunc* function = functions.Function("f");
        const int32_t r = mode == 0 ? 0 : 1;
        const std::string code = ListCode(functions.engine->Compiler(), function->codePosition + 1);
        // Arguments are laid down last first, so a is nearer the top than b. In debug mode a is
        // slot 1 and b slot 2, and pushing a moves b to slot 3; under the JIT the operands are 0
        // and 2.
        const std::string expected = "lpush32 " + std::to_string(r) + "; lpush32 " + std::to_string(r + 2) + "; isub";
        EXPECT_EQ(code.substr(0, expected.size()), expected) << code;
    }
}

TEST_F(FunctionCode, TheStackCheckCoversTheDeepestFrameOfTheBody)
{
    SourceFunctions functions(1);
    ASSERT_TRUE(functions.Compile("void f(int a) { 0; 1; 2; }")) << functions.Messages();
    AstFunc* function = functions.Function("f");
    // Each statement drops its value: one word at a time above the argument
    // and the return address.
    EXPECT_EQ(function->scope->maxFrameSize, 12);
    // The check is the function's first word, yet its operand depends on the deepest point of the
    // body: 12 bytes give 3 + 5 = 8. Had the three values piled up, the frame would be 20 bytes
    // and the operand 10.
    const uint32_t check = functions.engine->Compiler().code[function->codePosition];
    EXPECT_TRUE(Is(check, VmOp::chkstk));
    EXPECT_EQ(OperandOf(check), (12 + 3) / 4 + 5);
}

// An expansion adds words to its caller's code, so it must not look like a definition: it gets no
// position and no entry in the function table.
TEST_F(FunctionCode, AnInlineExpansionHasNoEntryAndNoStackCheck)
{
    SourceFunctions functions;
    AstFunc* function = Prepared(functions, "void f(int a) { 0; }", "f");
    ASSERT_NE(function, nullptr);
    ScriptCompiler& compiler = functions.engine->Compiler();
    compiler.inlineDepth = 1;
    const int32_t mark = compiler.CodeSize();
    ASSERT_TRUE(function->GenerateCode(compiler)) << functions.Messages();
    // One ret and not two: the return point's own is there, the common exit of a full function is
    // not.
    EXPECT_EQ(ListCode(compiler, mark), "ret 0");
    EXPECT_EQ(function->codePosition, -1);
    EXPECT_EQ(compiler.functions.FindValue(String("f")), nullptr);
    // The expansion runs in its caller's frame: no return-address slot.
    EXPECT_EQ(ArgumentOffset(function, 0), 4);
}

struct StubRow {
    const char* what;
    int32_t mode;
    bool registered;
    const char* stub;
};

// In the interpreter the return address lies on top of the arguments, so pop 1 takes it away for
// the native call and push_raw 1 gives the word back before ret; JIT frames have no such word.
// Without a registered address the source still compiles, and the stub fails when it runs, by
// dividing 0 by 0.
const StubRow kStubRows[] = {
    {"a registered native in the interpreter", 2, true, "pop 1; nmcall \"S::g\"; push_raw 1; ret 0"},
    {"a registered native under the JIT", 0, true, "nmcall \"S::g\"; ret 0"},
    {"an unregistered native divides by zero", 2, false, "push_iconst 0; push_iconst 0; idiv; ret 0"},
    {"an unregistered native under the JIT", 0, false, "push_iconst 0; push_iconst 0; idiv; ret 0"},
};

TEST_F(FunctionCode, ANativeDeclaredInScriptGetsAStub)
{
    for (const StubRow& row : kStubRows) {
        SCOPED_TRACE(row.what);
        SourceFunctions functions(row.mode);
        ScriptCompiler& compiler = functions.engine->Compiler();
        if (row.registered)
            compiler.tables.RegisterFunction(String("S::g"), &NativeForFunctionTests);
        ASSERT_TRUE(functions.Compile("struct S { native int g(int a, string b); }")) << functions.Messages();
        AstFunc* function = functions.Function("g");
        EXPECT_EQ(ListCode(compiler, function->codePosition), row.stub);
        // A native's frame has no return-address slot: it never addresses one.
        EXPECT_EQ(function->ReturnTypeNode()->codePosition, 4);
        EXPECT_EQ(ArgumentOffset(function, 0), 12);
        // The conditional turns a missing entry into null, so the comparison fails with a message
        // and nothing null is dereferenced.
        EXPECT_EQ(compiler.namedNodes.FindValue(String("S::g")) ? *compiler.namedNodes.FindValue(String("S::g")) : nullptr,
                  function);
    }
}

TEST_F(FunctionCode, AForwardCallIsPatchedWhenTheCalleesCodeStarts)
{
    SourceFunctions functions;
    AstFunc* callee = Prepared(functions, "void b() { 0; }", "b");
    ASSERT_NE(callee, nullptr);
    ScriptCompiler& compiler = functions.engine->Compiler();
    compiler.fusion = 0;
    const int32_t callAt = compiler.CodeSize();
    callee->AddCallFixup(compiler.EmitForwardJump(VmWord(VmOp::call)));
    // With this word in between, the callee can't start right after the call, so an operand left
    // at 0 would not pass below.
    compiler.Emit(VmWord(VmOp::ret));
    ASSERT_TRUE(callee->GenerateCode(compiler)) << functions.Messages();
    EXPECT_TRUE(callee->callFixups.IsEmpty());
    const uint32_t call = compiler.code[callAt];
    EXPECT_TRUE(Is(call, VmOp::call));
    // The operand counts from the word after the call: a call at 10 to a callee at 12 holds 1.
    EXPECT_EQ(callAt + 1 + OperandOf(call), callee->codePosition);
}

// The compiler files the two functions under numbered names, __init$1 and __exit$2, so the lookups
// can't use the names in the source.
TEST_F(FunctionCode, TheGlobalConstructorCallsStaticInitialisersForward)
{
    SourceFunctions functions;
    ASSERT_TRUE(functions.Compile("void __init() { 0; }\nvoid __exit() { 0; }")) << functions.Messages();
    ScriptCompiler& compiler = functions.engine->Compiler();
    AstFunc* init = functions.Function("__init$1");
    ASSERT_NE(init, nullptr);
    const int32_t callAt = compiler.globalCtorPos;
    ASSERT_TRUE(Is(compiler.code[callAt], VmOp::call)) << ListCode(compiler, callAt);
    EXPECT_EQ(callAt + 1 + OperandOf(compiler.code[callAt]), init->codePosition);
    // The finaliser is called from the global destructor.
    AstFunc* exit = functions.Function("__exit$2");
    ASSERT_NE(exit, nullptr);
    ASSERT_EQ(compiler.globalDtorCalls.count, 1);
    EXPECT_EQ(compiler.globalDtorCalls[0].functionPosition, exit->codePosition);
}

// Calls built by hand: the callee's name, then the arguments.
class CallMatching : public FunctionCode {
protected:
    // The call nodes belong to no program, so the fixture deletes them. They live until the test
    // ends, which lets a call be built inside an assertion.
    ~CallMatching() override
    {
        for (AstNode* call : calls)
            delete call;
    }
    // Child 0 is the callee's name and the arguments follow it. floatLast adds one argument more:
    // Call(1, true) passes an int and then a float.
    AstNode* Call(int32_t intArguments, bool floatLast = false)
    {
        AstNode* call = NewAstNode<AstNode>(AST_CALL, kFunctionCodeWhere);
        call->AddChild(NewAstNode<AstText>(AST_IDENT, kFunctionCodeWhere, String("f")));
        for (int32_t i = 0; i < intArguments; ++i)
            call->AddChild(NewAstNode<AstConstInt>(kFunctionCodeWhere, nullptr));
        if (floatLast)
            call->AddChild(NewAstNode<AstConstFloat>(AST_CONST_FLOAT, kFunctionCodeWhere));
        calls.push_back(call);
        return call;
    }
    std::vector<AstNode*> calls;
};

TEST_F(CallMatching, DefaultArgumentsMayBeLeftOut)
{
    SourceFunctions functions;
    ASSERT_TRUE(functions.Check("void f(int a, int b = 1, int c = 2) { 0; }")) << functions.Messages();
    AstFunc* function = functions.Function("f");
    EXPECT_FALSE(function->MatchesCall(Call(0)));
    EXPECT_TRUE(function->MatchesCall(Call(1)));
    EXPECT_TRUE(function->MatchesCall(Call(2)));
    EXPECT_TRUE(function->MatchesCall(Call(3)));
    EXPECT_FALSE(function->MatchesCall(Call(4)));
    // Each given argument must be of the parameter's type.
    EXPECT_FALSE(function->MatchesCall(Call(1, true)));
}

// Arguments are matched by position, so a single value would go to a and leave b without one. Two
// are needed although a has a default.
TEST_F(CallMatching, ADefaultBeforeARequiredArgumentDoesNotMakeItOptional)
{
    SourceFunctions functions;
    ASSERT_TRUE(functions.Check("void f(int a = 1, int b) { 0; }")) << functions.Messages();
    AstFunc* function = functions.Function("f");
    EXPECT_FALSE(function->MatchesCall(Call(1)));
    EXPECT_TRUE(function->MatchesCall(Call(2)));
}

// The source mixes the cases: a and b have initialisers to run, which become assignments ahead of
// the written 0;. The member c has no initialiser, k is a constant and s is static, so none of
// these three adds a statement.
TEST_F(FunctionCode, AConstructorBeginsWithTheMembersInitialisersInDeclarationOrder)
{
    SourceFunctions functions;
    ASSERT_TRUE(functions.Check("int g;\nstruct S {\n  int a = g;\n  const int k = 5;\n  int b = g + 1, c;\n"
                                "  static int s = 3;\n  S() { 0; }\n}"))
        << functions.Messages();
    AstFunc* constructor = functions.Function("S");
    ASSERT_NE(constructor, nullptr);
    EXPECT_EQ(PrintChildren(constructor->Body()), "EXPR(ASSIGN(a, g)); EXPR(ASSIGN(b, ADD(g, 1))); EXPR(0)");
    const AstNode* first = constructor->Body()->Child(0)->Child(0);
    EXPECT_NE(dynamic_cast<const AstInitAssign*>(first), nullptr);   // may write const members
    // The left side is made from the declaration and not from source text, so it must already be
    // bound to the member and marked resolved.
    ASSERT_NE(first->Child(0)->target, nullptr);
    EXPECT_EQ(first->Child(0)->target->kind, AST_VAR_DECL);
    EXPECT_TRUE(first->Child(0)->HasFlags(NodeResolved));
    // The constant member keeps its value; the hoisted ones lose theirs.
    EXPECT_EQ(first->Child(0)->target->ChildCount(), 1);
}

// The default list names b before a, against the order of the declarations, so the listing tells
// the two orders apart.
TEST_F(FunctionCode, DefaultInitialisersRunInTheOrderWritten)
{
    SourceFunctions functions;
    ASSERT_TRUE(functions.Check("int g;\nstruct D { int a; int b; default b = g, a = g + 1; D() { 0; } }"))
        << functions.Messages();
    AstFunc* constructor = functions.Function("D");
    ASSERT_NE(constructor, nullptr);
    EXPECT_EQ(PrintChildren(constructor->Body()), "EXPR(ASSIGN(b, g)); EXPR(ASSIGN(a, ADD(g, 1))); EXPR(0)");
    // The pairs are used up.
    EXPECT_EQ(ScriptTest::FindKind(functions.Program(), AST_DEFAULT_INIT)->ChildCount(), 0);
}

// Check itself fails, before code is generated. Column 34 is the a after the word default, not the
// static declaration.
TEST_F(FunctionCode, DefaultInitialisersCannotSetStaticMembers)
{
    SourceFunctions functions;
    EXPECT_FALSE(functions.Check("int g;\nstruct D { static int a; default a = g; D() { 0; } }"));
    EXPECT_EQ(functions.Messages(), "2:34: default init cannot be used for static variables\n");
}

TEST_F(FunctionCode, AnImplicitConstructorGetsTheInitialisersToo)
{
    SourceFunctions functions;
    ASSERT_TRUE(functions.Check("int g;\nstruct T { int a = g; int b = g; }")) << functions.Messages();
    AstFunc* constructor = functions.Function("T");
    ASSERT_NE(constructor, nullptr);
    EXPECT_EQ(PrintChildren(constructor->Body()), "EXPR(ASSIGN(a, g)); EXPR(ASSIGN(b, g))");
}

// CheckOverride is given both methods directly, so B doesn't have to derive from A.
TEST_F(FunctionCode, AnOverrideMustAgreeWithItsBaseMethod)
{
    SourceFunctions functions;
    ASSERT_TRUE(functions.Check("struct A { int m(int a, float b) { 0; } }\n"
                                "struct B {\n  int same(int x, float y) { 0; }\n  int fewer(int x) { 0; }\n"
                                "  float result(int x, float y) { 0; }\n  int argument(int x, double y) { 0; }\n"
                                "  int constness(const int x, float y) { 0; }\n}"))
        << functions.Messages();
    AstFunc* base = functions.Function("m");
    ScriptCompiler& compiler = functions.engine->Compiler();
    // The messages are collected in the order of these calls, and the text compared at the end
    // depends on it.
    EXPECT_TRUE(functions.Function("same")->CheckOverride(base, compiler));
    EXPECT_FALSE(functions.Function("fewer")->CheckOverride(base, compiler));
    EXPECT_FALSE(functions.Function("result")->CheckOverride(base, compiler));
    EXPECT_FALSE(functions.Function("argument")->CheckOverride(base, compiler));
    EXPECT_FALSE(functions.Function("constness")->CheckOverride(base, compiler));
    EXPECT_EQ(functions.engine->Messages(),
              "4:13: argument count mismatch for virtual method\n"     // at the method
              "5:3: result type mismatch for virtual method\n"        // at its return type
              "6:23: argument type mismatch for virtual method\n"     // at the argument
              "7:23: argument type mismatch for virtual method\n");
}

// The named return value: decided before the body's code, so the marks are
// read whatever the body's own statements emit.
struct NamedReturnRow {
    const char* source;
    bool named;
};

// The first row qualifies because v has no initialiser and both returns give back v alone. The
// others each break one condition: a second variable is returned, v has an initialiser, the return
// holds an expression, or the variable is a global.
const NamedReturnRow kNamedReturnRows[] = {
    {"int make() { int v; if (1) return v; return v; }", true},
    {"int make() { int v; int w; if (1) return v; return w; }", false},
    {"int make() { int v = 3; return v; }", false},
    {"int make() { int v; return v + 1; }", false},
    {"int k;\nint make() { return k; }", false},
};

TEST_F(FunctionCode, ALocalReturnedByEveryReturnLivesInTheResultSlot)
{
    for (const NamedReturnRow& row : kNamedReturnRows) {
        SCOPED_TRACE(row.source);
        SourceFunctions functions;
        ASSERT_TRUE(functions.Check(row.source)) << functions.Messages();
        AstFunc* function = functions.Function("make");
        function->GenerateCode(functions.engine->Compiler());
        EXPECT_EQ(function->HasFlags(NodeBuiltInPlace), row.named);
        const AstNode* body = function->Body();
        const AstNode* variable = body->Child(0)->kind == AST_VAR_DECL_LIST ? body->Child(0)->Child(1) : nullptr;
        if (!row.named) {
            EXPECT_EQ(ScriptTest::FindKind(body, AST_RETURN_VALUE), nullptr);
            continue;
        }
        ASSERT_NE(variable, nullptr);
        EXPECT_TRUE(variable->HasFlags(NodeBuiltInPlace));
        // The local has no slot of its own: it points to the return type's node and shares its
        // position, so storing to v fills the result.
        EXPECT_EQ(variable->target, function->ReturnTypeNode());
        EXPECT_EQ(variable->codePosition, function->ReturnTypeNode()->codePosition);
        EXPECT_EQ(ScriptTest::FindKind(body, AST_RETURN), nullptr);
        const AstNode* returned = ScriptTest::FindKind(body, AST_RETURN_VALUE);
        ASSERT_NE(returned, nullptr);
        EXPECT_EQ(returned->ChildCount(), 0);
        EXPECT_TRUE(returned->HasFlags(NodeBuiltInPlace));
    }
}

// Check accepts both sources, because the mismatch is found when the return statement is
// generated.
TEST_F(FunctionCode, AReturnMustAgreeWithTheResultType)
{
    for (const char* source : {"void make() { return 1; }", "int make() { return; }"}) {
        SCOPED_TRACE(source);
        SourceFunctions functions;
        ASSERT_TRUE(functions.Check(source)) << functions.Messages();
        EXPECT_FALSE(functions.Function("make")->GenerateCode(functions.engine->Compiler()));
        EXPECT_NE(functions.engine->Messages().find("invalid return type"), std::string::npos) << functions.Messages();
    }
}

}  // namespace
