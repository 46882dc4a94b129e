#pragma once
// A script source built the way the engine builds a program: parsed,
// resolved and run through every compile pass, its functions read back as
// listings (CompilerTestSupport's ListCode form). Tests from the statement
// and declaration nodes on compile small sources through it:
//
//     ScriptTest::BuiltScript script;
//     ASSERT_TRUE(script.Build("int f() { return 1; }")) << script.Messages();
//     EXPECT_EQ(script.Listing("f"), "...");
#include <cstdint>
#include <string>

#include "script/compiler/tests/CompilerTestSupport.h"
#include "script/compiler/tests/ScriptTestSupport.h"

namespace ScriptTest {

class BuiltScript {
public:
    explicit BuiltScript(int32_t mode = 2) : engine(mode) {}   // engine modes as TestEngine's

    // Parse, symbol resolution and the compile passes; false at the first
    // stage that fails (Messages says why). Set compiler switches (fusion,
    // inlining) before.
    bool Build(const std::string& source, const char* unitName = "test.script");
    // The words of a generated function, from its first word up to the start
    // of the next function (or the code end); "" when no function of that
    // qualified name was generated.
    std::string Listing(const char* functionName) const;
    int32_t FunctionStart(const char* functionName) const;      // -1 when not generated
    std::string Messages() const;                               // the parser's, then the compiler's
    ScriptCompiler& Compiler() { return engine.Compiler(); }

    // Declared in this order so that the tree goes before the types it names.
    TestEngine engine;
    RecordingParser recorder;
};

}  // namespace ScriptTest
