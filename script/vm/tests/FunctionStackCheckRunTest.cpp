// Function frames run on the interpreter. Endless recursion compiled from
// source by the compiler alone and run on every interpreter loop: every
// function starts with chkstk in every mode, so running out of VM stack is
// the ordinary "stack overflow" VM error in release builds too, never a
// write below the stack. Then whole programs: results, arguments, methods,
// returns through the common exit and the named return value.
#include <gtest/gtest.h>

#include <string>

#include "core/io/MemoryStream.h"
#include "script/compiler/ScriptCompiler.h"
#include "script/compiler/ScriptParser.h"
#include "script/vm/VmBuiltins.h"
#include "script/vm/tests/ScriptSourceRun.h"
#include "script/vm/tests/VmTestSupport.h"

namespace {

// The program's words; "" and the position of `Recurse`, or the messages.
std::string CompileRecursion(ScriptCompiler& compiler, int32_t& entry)
{
    std::string messages;
    ScriptParser parser;
    const auto record = [&messages](const String& message, const SourceLocation&) {
        messages += std::string(message.CStr()) + "\n";
    };
    parser.errorDelegate.BindLambda(record);
    compiler.errorDelegate.BindLambda(record);
    const char source[] = "void Recurse() { Recurse(); }\n";
    MemoryStream stream = MemoryStream::FromBuffer(source, int32_t(sizeof source - 1));
    if (!parser.AppendProgram(parser.ParseUnit(stream, String("recurse.script"), nullptr)) ||
        !parser.ResolveSymbols(false) || !parser.GenerateCode(compiler))
        return messages.empty() ? "compile failed" : messages;
    const FunctionEntry* function = compiler.functions.FindValue(String("Recurse"));
    entry = function ? function->codePosition : -1;
    return messages;
}

TEST(FunctionStackCheckRun, EndlessRecursionStopsWithStackOverflowInReleaseAndDebugBuilds)
{
    for (const bool release : {true, false}) {
        SCOPED_TRACE(release ? "release" : "debug");
        ScriptCompiler compiler(false);
        compiler.release = release ? 1 : 0;
        int32_t entry = -1;
        ASSERT_EQ(CompileRecursion(compiler, entry), "");
        ASSERT_GT(entry, 1);
        ASSERT_EQ(compiler.code[entry] & 0xffu, uint32_t(VmOp::chkstk));
        VmAssembler assembler;                  // words 0 and 1 as the compiler's
        for (int32_t w = 2; w < compiler.CodeSize(); ++w)
            assembler.Word(compiler.code[w]);
        for (const int32_t loop : kVmTestLoops) {
            SCOPED_TRACE(loop);
            VmTestMachine machine(assembler);
            for (const VmBuiltinEntry& builtin : kVmBuiltins)
                machine.functions.push_back(AsNativeEntry(builtin.handler));
            machine.RefreshTables();
            EXPECT_NE(machine.RunLoop(loop, entry), 0);
            ASSERT_FALSE(machine.errors.empty());
            EXPECT_NE(machine.errors[0].find("stack overflow"), std::string::npos) << machine.errors[0];
        }
    }
}

TEST(FunctionFrameRun, ResultsArgumentsAndMethodsMeetTheirCallers)
{
    const char program[] =
        "native __format void printf(string format, ...);\n"
        "int Pick(int a, int b) { string s = \"x\"; if (a > b) return a - b; return b * 10 + a; }\n"
        "long Named(int a) { long v; v = a * 3; return v; }\n"
        "int Defaults(int a, int b = 4, int c = 5) { return a * 100 + b * 10 + c; }\n"
        "struct Counter { int base; int Add(int a, int b) { return base + a + b; } }\n"
        "void main()\n"
        "{\n"
        "    Counter counter;\n"
        "    counter.base = 1000;\n"
        "    printf(\"%d %d %ld %d %d %d\\n\", Pick(7, 2), Pick(2, 7), Named(5), Defaults(1), Defaults(1, 2, 3),\n"
        "           counter.Add(20, 3));\n"
        "}\n";
    for (const int32_t mode : {ScriptEngine::kModeRelease, ScriptEngine::kModeDebug}) {
        SCOPED_TRACE(mode);
        ScriptSourceRun run(mode);
        ASSERT_TRUE(run.CompileAndBuild(program)) << run.messages;
        EXPECT_EQ(run.Call("main"), 0) << run.vmErrors;
        EXPECT_EQ(run.output, "5 72 15 145 123 1023\n");
        EXPECT_EQ(run.vmErrors, "");
    }
}

}  // namespace
