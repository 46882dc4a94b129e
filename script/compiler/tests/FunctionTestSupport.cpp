/*
 * Runs a script source through the compiler's passes and finds the functions and types it defines
 * by walking the parsed trees. Compile and Check share one parse and resolve step, and each stops
 * at the first pass that fails. The lookups search the same parser's program list, so a source has
 * to be parsed before a name can be found.
 */
#include "script/compiler/tests/FunctionTestSupport.h"

#include "script/compiler/AstText.h"
#include "script/compiler/AstTypes.h"
#include "script/compiler/AstWalks.h"

namespace ScriptTest {

namespace {

const String& NameOf(const AstNode* node)
{
    // Static, so the reference returned for a null node or another kind stays valid after the
    // call.
    static const String kNoName;
    return node && (node->kind == AST_IDENT || node->kind == AST_NONE) ? static_cast<const AstText*>(node)->name
                                                                       : kNoName;
}

}  // namespace

bool SourceFunctions::ParseAndResolve(const char* source)
{
    return recorder.ParseAndAppend(source, "fn.script") && recorder.parser.ResolveSymbols(false);
}

bool SourceFunctions::Compile(const char* source)
{
    return ParseAndResolve(source) && recorder.parser.GenerateCode(engine->Compiler());
}

bool SourceFunctions::Check(const char* source)
{
    if (!ParseAndResolve(source))
        return false;
    ScriptCompiler& compiler = engine->Compiler();
    AstNode* root = recorder.parser.ProgramList();
    if (!root->Declare(compiler))
        return false;
    // Folding one node can make its parent foldable, so the pass repeats until it reports no
    // change.
    while (root->FoldConstants(compiler)) {
    }
    return root->ResolveTypedefs(compiler) && root->BuildTypes(compiler) && root->PrepareCodegen(compiler);
}

AstFunc* SourceFunctions::Function(const char* name) const
{
    AstQueue queue(recorder.parser.ProgramList());
    while (AstNode* node = queue.NextMatch())
        if (node->kind == AST_FUNC && NameOf(static_cast<AstFunc*>(node)->NameNode()) == name)
            return static_cast<AstFunc*>(node);
    return nullptr;
}

DataType* SourceFunctions::StructType(const char* name) const
{
    AstQueue queue(recorder.parser.ProgramList());
    while (AstNode* node = queue.NextMatch())
        if ((node->kind == AST_STRUCT || node->kind == AST_CLASS) && node->ChildCount() > 0 &&
            NameOf(node->Child(0)) == name)
            return static_cast<AstCustomType*>(node)->builtType.type;
    return nullptr;
}

AstNode* SourceFunctions::Program() const
{
    AstNode* list = recorder.parser.ProgramList();
    return list && list->ChildCount() > 0 ? list->Child(0) : nullptr;
}

}  // namespace ScriptTest
