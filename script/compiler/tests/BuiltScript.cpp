/*
 * Takes a source through parsing, resolution and code generation, then reads functions back from
 * the compiler's function table and code array.
 */
#include "script/compiler/tests/BuiltScript.h"

namespace ScriptTest {

bool BuiltScript::Build(const std::string& source, const char* unitName)
{
    return recorder.ParseAndAppend(source, unitName) && recorder.parser.ResolveSymbols(false) &&
           recorder.parser.GenerateCode(engine.Compiler());
}

int32_t BuiltScript::FunctionStart(const char* functionName) const
{
    const FunctionEntry* entry = engine.compiler->functions.FindValue(String(functionName));
    return entry ? entry->codePosition : -1;
}

std::string BuiltScript::Listing(const char* functionName) const
{
    const int32_t start = FunctionStart(functionName);
    if (start < 0)
        return std::string();
    const ScriptCompiler& compiler = *engine.compiler;
    // Scans the whole table for the nearest later start, so its order does not matter: with starts
    // 2, 9 and 5, the function at 2 ends at 5 and the one at 9 at the code end.
    int32_t end = compiler.code.count;
    for (const auto& entry : compiler.functions)
        if (entry.value.codePosition > start && entry.value.codePosition < end)
            end = entry.value.codePosition;
    return ListCode(compiler, start, end);
}

std::string BuiltScript::Messages() const
{
    return recorder.Messages() + engine.Messages();
}

}  // namespace ScriptTest
