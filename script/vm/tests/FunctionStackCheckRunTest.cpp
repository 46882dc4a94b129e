// Endless recursion compiled from source by the compiler alone and run on
// every interpreter loop: every function starts with chkstk in every mode,
// so running out of VM stack is the ordinary "stack overflow" VM error in
// release builds too, never a write below the stack.
#include <gtest/gtest.h>

#include <string>

#include "core/io/MemoryStream.h"
#include "script/compiler/ScriptCompiler.h"
#include "script/compiler/ScriptParser.h"
#include "script/vm/VmBuiltins.h"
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

}  // namespace
