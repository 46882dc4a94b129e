#pragma once
// Test support of function definitions: a source compiled through the
// parser, the resolution and the compile passes, with the functions and
// types it defines found by name.
#include <cstdint>
#include <memory>
#include <string>

#include "script/compiler/AstDeclarations.h"
#include "script/compiler/tests/CompilerTestSupport.h"
#include "script/compiler/tests/ScriptTestSupport.h"

namespace ScriptTest {

class SourceFunctions {
public:
    explicit SourceFunctions(int32_t mode = 2) : engine(std::make_unique<TestEngine>(mode)) {}

    // Parsed as "fn.script", resolved, then every pass (Compile) or the
    // passes before code generation (Check: Declare, Fold, PreCheck, Check,
    // Prepare). False at the first failure.
    // Another program compiled with the next one.
    bool Append(const char* source, const char* unit) { return recorder.ParseAndAppend(source, unit); }
    bool Compile(const char* source);
    bool Check(const char* source);
    std::string Messages() const { return recorder.Messages() + engine->Messages(); }

    AstFunc* Function(const char* name) const;       // the first function of that plain name
    DataType* StructType(const char* name) const;    // a struct's or class's type
    AstNode* Program() const;                        // the first program

    RecordingParser recorder;
    std::unique_ptr<TestEngine> engine;

private:
    bool ParseAndResolve(const char* source);
};

}  // namespace ScriptTest
