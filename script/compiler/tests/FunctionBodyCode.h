#pragma once
// The code of one function body of a parsed source, generated in a bare
// frame (no argument or return-address slots, no function entry): the
// passes before code generation run over the whole program, then only the
// body of its first function is generated. For statement and declaration
// tests that must not depend on how function definitions are generated.
#include <string>

#include "script/compiler/tests/BuiltScript.h"

namespace ScriptTest {

class FunctionBodyCode {
public:
    explicit FunctionBodyCode(int32_t mode = 2) : script(mode) { script.Compiler().fusion = 0; }

    // The body's listing ("" when a stage fails; generated says whether the
    // body's own code generation succeeded, Messages why not).
    std::string Generate(const std::string& source);
    std::string Messages() const { return script.Messages(); }
    ScriptCompiler& Compiler() { return script.Compiler(); }

    BuiltScript script;
    bool generated = false;
    int32_t bodyStart = -1;                     // code position of the body's first word
};

}  // namespace ScriptTest
