/*
 * Takes a source through parsing and the whole-program passes in their required order, giving up
 * with an empty string at the first that fails, then emits one body and lists its words.
 */
#include "script/compiler/tests/FunctionBodyCode.h"

#include "script/compiler/SymbolScope.h"

namespace ScriptTest {

std::string FunctionBodyCode::Generate(const std::string& source)
{
    generated = false;
    ScriptParser& parser = script.recorder.parser;
    if (!script.recorder.ParseAndAppend(source) || !parser.ResolveSymbols(false))
        return std::string();
    AstNode* root = parser.ProgramList();
    ScriptCompiler& compiler = Compiler();
    if (!root->Declare(compiler))
        return std::string();
    // Folding one expression can make another foldable, so passes repeat until one reports no
    // change.
    while (root->FoldConstants(compiler)) {
    }
    if (!root->ResolveTypedefs(compiler) || !root->BuildTypes(compiler) || !root->PrepareCodegen(compiler) ||
        !root->GenerateGlobalConstructor(compiler))
        return std::string();
    AstNode* body = const_cast<AstNode*>(FirstFunctionBody(root));
    if (!body || !body->scope || !body->scope->parent)
        return std::string();
    compiler.PushScope(body->scope->parent);    // the function's arguments
    // Taken after the global constructor is generated, so that its code stays out of the listing.
    bodyStart = compiler.CodeSize();
    generated = body->GenerateCode(compiler) && !compiler.codeFailed;
    compiler.PopScope(true);
    return ListCode(compiler, bodyStart);
}

}  // namespace ScriptTest
