// Calls compiled from source through every pass, read back as listings of
// the calling function.
#include <gtest/gtest.h>

#include <string>

#include "script/compiler/AstDeclarations.h"
#include "script/compiler/AstText.h"
#include "script/compiler/AstWalks.h"
#include "script/compiler/tests/CompilerTestSupport.h"
#include "script/compiler/tests/FunctionTestSupport.h"

namespace {

using ScriptTest::SourceFunctions;

// Compiles script sources and compares the listing of the calling function, or the reported error,
// with the expected text. QualifiedFunction finds a declaration in the parsed tree, and
// FunctionCode uses its code position and the compiler's function table to cut out that function's
// words. Natives that a listing calls by name are registered before Compile. They all share this
// empty function, since the tests read the code and do not run it.
void SourceCallNative(VmStack*) {}

// The function whose qualified name is that ("B::M"; "f" for a global one).
const AstFunc* QualifiedFunction(const SourceFunctions& program, const char* qualifiedName)
{
    // The first match in queue order is returned, so functions sharing a qualified name cannot be
    // told apart here. Null means that no such function was declared, and callers that read
    // codePosition directly rely on a match.
    AstQueue queue(program.recorder.parser.ProgramList());
    while (AstNode* node = queue.NextMatch()) {
        // The name node's kind is checked before the cast to AstText, because a function's name
        // node may be null or of another kind.
        const AstNode* nameNode = node->kind == AST_FUNC ? static_cast<AstFunc*>(node)->NameNode() : nullptr;
        if (nameNode && nameNode->kind == AST_IDENT &&
            static_cast<const AstText*>(nameNode)->QualifiedNameText() == qualifiedName)
            return static_cast<const AstFunc*>(node);
    }
    return nullptr;
}

// The words of a function's body: after its stack check, up to the next
// entry of the function table.
std::string FunctionCode(const SourceFunctions& program, const char* qualifiedName)
{
    const AstFunc* function = QualifiedFunction(program, qualifiedName);
    // A negative position marks a function for which no code was placed. The marker text makes an
    // exact comparison fail readably.
    if (!function || function->codePosition < 0)
        return "(no code)";
    const ScriptCompiler& compiler = *program.engine->compiler;
    int32_t end = compiler.CodeSize();
    // The nearest higher position is searched for, so the order of the table does not matter. With
    // functions at 0, 9 and 20, the one at 9 ends at 20, and the one at 20 ends at the code size.
    for (const auto& entry : compiler.functions)
        if (entry.value.codePosition > function->codePosition && entry.value.codePosition < end)
            end = entry.value.codePosition;
    return ScriptTest::ListCode(compiler, function->codePosition + 1, end);
}

TEST(CallSource, AKeyTypeNativeIsCalledByItsNamespacedName)
{
    SourceFunctions program;
    // The registered name has to be the qualified one, because that is the name the ncall carries.
    for (const char* native : {"__float::acos", "__string::hash", "__name::hash"})
        program.engine->compiler->tables.RegisterFunction(String(native), &SourceCallNative);
    ASSERT_TRUE(program.Compile("namespace __float { native float acos(float v); }\n"
                                "namespace __string { native int hash(string s); }\n"
                                "namespace __name { native int hash(name n); }\n"
                                "void f(float x) { acos(x); }\n"
                                "void g(string s) { hash(s); }\n"
                                "void h(name n) { hash(n); }\n"))
        << program.Messages();
    EXPECT_NE(FunctionCode(program, "f").find("ncall \"__float::acos\""), std::string::npos) << FunctionCode(program, "f");
    EXPECT_NE(FunctionCode(program, "g").find("ncall \"__string::hash\""), std::string::npos) << FunctionCode(program, "g");
    EXPECT_NE(FunctionCode(program, "h").find("ncall \"__name::hash\""), std::string::npos) << FunctionCode(program, "h");
}

TEST(CallSource, AConstReferenceGivenASumReceivesATemporaryHoldingIt)
{
    SourceFunctions program;
    ASSERT_TRUE(program.Compile("void take(const int& v) { v; }\n"
                                "void f() { take(1 + 2); }\n"))
        << program.Messages();
    const int32_t take = QualifiedFunction(program, "take")->codePosition;
    // The call is the fourth word of f, after the stack check, push_iconst and lpushadr. Its
    // operand counts from the word after the call: with take at 0 and the call at 7 it would be 0
    // - 7 - 1 = -8, and 8 - 8 leads back to 0.
    const int32_t call = QualifiedFunction(program, "f")->codePosition + 3;
    // The folded 3 below the argument, its address passed, both popped
    // (fused with the body's return into one ret).
    EXPECT_EQ(FunctionCode(program, "f"),
              "push_iconst 3; lpushadr 0; call " + std::to_string(take - call - 1) + "; ret 2");
}

TEST(CallSource, SqrtOfTwoIsOneFsqrtOnAFloat)
{
    SourceFunctions program;
    // No native is registered, since the intrinsic becomes an instruction of its own. The int 2 is
    // already a float constant in the listing, with no conversion left to run.
    ASSERT_TRUE(program.Compile("native __intrinsic float sqrt(float v);\n"
                                "void r() { sqrt(2); }\n"))
        << program.Messages();
    EXPECT_EQ(FunctionCode(program, "r"), "push_fconst 2; fsqrt; ret 1");   // the pop fused into the return
    SourceFunctions wrong;
    EXPECT_FALSE(wrong.Compile("native __intrinsic float sqrt(float v);\n"
                               "void r(float a, float b) { sqrt(a, b); }\n"));
    EXPECT_NE(wrong.Messages().find("invalid number of arguments to sqrt"), std::string::npos) << wrong.Messages();
}

TEST(CallSource, AnAssertCallVanishesInAReleaseBuild)
{
    const char* source = "__assert void check(bool b) { b; }\n"
                         "void f(int x) { check(x > 1); }\n";
    // The constructor argument selects the build: with 2 the assert call is kept, with 1 it is
    // dropped together with the evaluation of x > 1.
    SourceFunctions debug(2);
    ASSERT_TRUE(debug.Compile(source)) << debug.Messages();
    EXPECT_NE(FunctionCode(debug, "f").find("call"), std::string::npos) << FunctionCode(debug, "f");
    SourceFunctions release(1);
    ASSERT_TRUE(release.Compile(source)) << release.Messages();
    EXPECT_EQ(FunctionCode(release, "f"), "ret 0") << "no argument and no call";
}

TEST(CallSource, AFormatLiteralMustMatchItsArguments)
{
    SourceFunctions program;
    // With print registered, a missing native cannot be the reason why the compile fails.
    program.engine->compiler->tables.RegisterFunction(String("print"), &SourceCallNative);
    EXPECT_FALSE(program.Compile("native __format void print(string format, ...);\n"
                                 "void f(int x) { print(\"%d %d\", x); }\n"));
    // Column 17 is the start of the print call, not the format literal. The two %d expect two
    // arguments and only x is given.
    EXPECT_NE(program.Messages().find("2:17: format error: argument count mismatch (got 1 expected 2)"),
              std::string::npos)
        << program.Messages();
}

TEST(CallSource, TwelveNestedInlineCallsAreTooDeep)
{
    std::string eleven;
    // Each function calls the next and the last is empty, as in "inline void f1() { f2(); }" up to
    // "inline void f11() { }". Expanding f1 in g therefore nests eleven deep, the deepest chain
    // accepted.
    for (int32_t i = 1; i <= 11; ++i)
        eleven += "inline void f" + std::to_string(i) + "() { " + (i < 11 ? "f" + std::to_string(i + 1) + "(); " : "") + "}\n";
    SourceFunctions accepted;
    ASSERT_TRUE(accepted.Compile((eleven + "void g() { f1(); }\n").c_str())) << accepted.Messages();
    EXPECT_EQ(FunctionCode(accepted, "g").find("call"), std::string::npos) << "every call expanded in place";
    std::string twelve;
    // One more link than the accepted chain, so the two programs pin the limit from both sides.
    for (int32_t i = 1; i <= 12; ++i)
        twelve += "inline void f" + std::to_string(i) + "() { " + (i < 12 ? "f" + std::to_string(i + 1) + "(); " : "") + "}\n";
    SourceFunctions refused;
    EXPECT_FALSE(refused.Compile((twelve + "void g() { f1(); }\n").c_str()));
    EXPECT_NE(refused.Messages().find("inline nesting too deep"), std::string::npos) << refused.Messages();
}
TEST(CallSource, BaseMethodInsideAnOverrideIsADirectCall)
{
    SourceFunctions program;
    ASSERT_TRUE(program.Compile("__intrinsic class object {}\n"
                                "class A { void M() { } }\n"
                                "class B : A { override void M() { A::M(); } void N() { M(); } }\n"))
        << program.Messages();
    const int32_t base = QualifiedFunction(program, "A::M")->codePosition;
    // The call is the third word of B::M, after the stack check and pushthis; its operand is again
    // relative to the word after it.
    const int32_t call = QualifiedFunction(program, "B::M")->codePosition + 2;
    // A::M() names its class and is called directly; a virtual call here would reach B::M again
    // and never end. The unqualified M() in N is dispatched through vcall.
    EXPECT_EQ(FunctionCode(program, "B::M"), "pushthis; call " + std::to_string(base - call - 1) + "; popthis; ret 0");
    EXPECT_EQ(FunctionCode(program, "B::N"), "pushthis; vcall 1; popthis; ret 0");
}

TEST(CallSource, ALatentCallInAStateFunctionSetsTheResumeLabelAndEndsTheRunOnFalse)
{
    const char* classes = "void end_state() { }\n"
                          "__intrinsic class object {}\n"
                          "class A { native latent bool Sleep(float t); state void Idle() { Sleep(1); } }\n";
    SourceFunctions program;
    program.engine->compiler->tables.RegisterFunction(String("A::Sleep"), &SourceCallNative);
    ASSERT_TRUE(program.Compile(classes)) << program.Messages();
    const ScriptCompiler& compiler = *program.engine->compiler;
    // With no end given, and starting at the stack check, this listing is not cut to Idle alone,
    // so the test searches it for the sequence.
    const std::string code = ScriptTest::ListCode(compiler, QualifiedFunction(program, "A::Idle")->codePosition);
    // Adding the label again after the compile has to give the index the compiler used for the
    // same text, or the expected sequence would not match.
    const std::string label = std::to_string(program.engine->compiler->tables.AddString(String("A::Idle#0")));
    // The class id and label are pushed and set as the state label before the call, so the label
    // is in place when Sleep returns false and the function leaves. Then come the result slot, the
    // argument 1 as a float and the call; popthis and pop 1 clear this and the argument, leaving
    // the answer on top for ibnz.
    const std::string sequence = "push_iconst " + std::to_string(program.StructType("A")->classId) + "; push_iconst " +
                                 label +
                                 "; bcall \"*LPUSHSTR_CONST\"; bmcall \"*SETSTATELABEL\"; pushz_raw 1; push_fconst 1; "
                                 "pushthis; vcall 1; popthis; pop 1; ibnz 1; ret 0; pop 1";
    // A true answer jumps over the ret and is the statement's value, dropped.
    EXPECT_NE(code.find(sequence), std::string::npos) << code;
    EXPECT_NE(program.StructType("A")->stateLabels.FindValue(String("A::Idle#0")), nullptr);
}

TEST(CallSource, MemberCallsRunOnTheirObject)
{
    SourceFunctions program;
    program.engine->compiler->tables.RegisterFunction(String("__da_push"), &SourceCallNative);
    program.engine->compiler->tables.RegisterFunction(String("__float::acos"), &SourceCallNative);
    ASSERT_TRUE(program.Compile("native void __da_push(int elem);\n"
                                "namespace __float { native float acos(float v); }\n"
                                "__intrinsic class object {}\n"
                                "class A { void M() { } }\n"
                                "void f(float x) { array<int> a; a.push(x); }\n"
                                "void g(A a) { a.M(); }\n"
                                "float h(float x) { return acos(x); }\n"))
        << program.Messages();
    // arr.push(x): x converted to the element type, the array as this, the
    // element type's index after the arguments.
    const std::string index = std::to_string(program.engine->compiler->BuiltinType(DataType::KindInt)->typeIndex);
    // Offsets count words down from the top of the stack. The local array takes three words, which
    // puts x at 4; once the converted x is pushed, the array starts at 1. The first pop removes
    // the type index, the last one the argument.
    EXPECT_NE(FunctionCode(program, "f").find("lpush32 4; conv_ftoi; lpushadr 1; loadthis; push_iconst " + index +
                                              "; nmcall \"__da_push\"; pop 1; popthis; pop 1"),
              std::string::npos)
        << FunctionCode(program, "f");
    // A method through a class pointer, dispatched virtually.
    EXPECT_EQ(FunctionCode(program, "g"), "lpushptr 1; loadthis; vcall 1; popthis; ret 0");
    // A returned value: the result slot, the argument, the native.
    EXPECT_EQ(FunctionCode(program, "h"), "push_raw 1; lpush32 2; ncall \"__float::acos\"; pop 1; lstore32 3; ret 0");
}

TEST(CallSource, APointerParameterIsNoLvalueReference)
{
    SourceFunctions program;
    EXPECT_FALSE(program.Compile("__intrinsic class object {}\nclass A {}\n"
                                 "void set(A& p) { }\nvoid f(A a) { set(a); }\n"));
    EXPECT_NE(program.Messages().find("4:19: cannot pass pointer arg as lvalue reference"), std::string::npos)
        << program.Messages();
}

TEST(CallSource, ANativeOperatorIsNamedBySymbolAndSignature)
{
    SourceFunctions program;
    EXPECT_FALSE(program.Compile("struct V { int x; native static V operator +(V a, V b); }\n"
                                 "V f(V a, V b) { return a + b; }\n"));
    // The operator is deliberately left unregistered, so the error shows the name looked up: the
    // symbol, the return type, then the parameter types. Column 26 is the + sign.
    EXPECT_NE(program.Messages().find("2:26: native function not found: `operator+ V(V, V)'"), std::string::npos)
        << program.Messages();
}

TEST(CallSource, IsAAndSizeCompileToTheirOperations)
{
    SourceFunctions program;
    ASSERT_TRUE(program.Compile("__intrinsic class object { native __intrinsic bool IsA(name n); }\n"
                                "class A { }\n"
                                "bool f(A a) { return a.IsA('A'); }\n"
                                "int g(array<int> v) { return v.size(); }\n"))
        << program.Messages();
    // The object's pointer and the name, one builtin.
    const std::string isA = FunctionCode(program, "f");
    // The prefix is exactly 24 characters and stops before the operand of push_iconst, so the
    // number given to the name 'A' is left open.
    EXPECT_EQ(isA.substr(0, 24), "lpushptr 1; push_iconst ") << isA;
    EXPECT_NE(isA.find("; bcall \"*CONV_ISA\"; lstore8 3; ret 0"), std::string::npos) << isA;
    // v.size() reads the property: one load of the count into the result.
    EXPECT_EQ(FunctionCode(program, "g"), "lmove32 a:4 b:2; ret 0");
}

TEST(CallSource, AnInlineBodyAddressesTheArgumentsPushedForIt)
{
    SourceFunctions program;
    // Fusion is off so that each step stays a separate instruction; otherwise neighbouring ones
    // could merge and hide the offsets checked below.
    program.engine->compiler->fusion = 0;
    ASSERT_TRUE(program.Compile("inline int twice(int v) { return v + v; }\n"
                                "int f(int x) { return twice(x + 1); }\n"))
        << program.Messages();
    // The result slot and x + 1 pushed; the body reads v at the top, writes
    // the sum into the result slot below it; v is popped and the result is
    // f's return value.
    const std::string code = FunctionCode(program, "f");
    // The first 101 characters are compared. The second load of v uses offset 1 because the first
    // copy now lies on top, and the sum goes to 2, past itself and v.
    EXPECT_EQ(code.substr(0, 101),
              "push_raw 1; lpush32 2; push_iconst 1; iadd; lpush32 0; lpush32 1; iadd; lstore32 2; pop 1; lstore32 3")
        << code;
}

TEST(CallSource, AnInlineExpansionOfMoreThan256WordsIsRefused)
{
    std::string source = "inline void big(int x) {";
    // Each of the 300 assignments needs at least one word, which takes the body past 256 on its
    // own.
    for (int32_t i = 0; i < 300; ++i)
        source += " x = x + 1;";
    source += " }\nvoid g() { big(1); }\n";
    SourceFunctions program;
    EXPECT_FALSE(program.Compile(source.c_str()));
    EXPECT_NE(program.Messages().find("2:12: inlined code too big (>256 opcodes)"), std::string::npos)
        << program.Messages();
}

}  // namespace
