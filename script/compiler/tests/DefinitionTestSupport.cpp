/*
 * Takes a small source through parsing, symbol resolution and the compile passes, and then finds
 * types and nodes in the result. The stages are nested: Finalize runs Prepare, which runs Check,
 * which runs Resolve, so a test calls just the last stage it needs and the first failure stops the
 * rest. All of them work on one program list and one compiler, which the look-ups read afterwards.
 */
#include "script/compiler/tests/DefinitionTestSupport.h"

#include <vector>

#include "script/compiler/AstText.h"

namespace ScriptTest {

namespace {

void CollectByName(AstNode* node, uint16_t kind, const String& name, std::vector<AstNode*>& found)
{
    if (!node)
        return;
    // The kind has to be tested before the cast, which is valid only for nodes that are an
    // AstText. A match is stored before its children are visited, which fixes the numbering that
    // FindIdentifier uses.
    if (node->kind == kind && static_cast<AstText*>(node)->name == name)
        found.push_back(node);
    for (int32_t i = 0; i < node->ChildCount(); ++i)
        CollectByName(node->Child(i), kind, name, found);
}

}  // namespace

const char* const DefinitionBuild::kObjectSource = "__intrinsic class object { }\n";

DefinitionBuild::DefinitionBuild() : compiler(engine.Compiler()) {}

bool DefinitionBuild::Resolve(const std::string& source)
{
    return recorder.ParseAndAppend(kObjectSource, "object.script") && recorder.ParseAndAppend(source) &&
           recorder.parser.ResolveSymbols(false);
}

bool DefinitionBuild::Check(const std::string& source)
{
    if (!Resolve(source))
        return false;
    AstNode* root = Root();
    if (!root->Declare(compiler))
        return false;
    // One fold can make another possible, so the pass repeats until a sweep changes nothing.
    while (root->FoldConstants(compiler)) {
    }
    return root->ResolveTypedefs(compiler) && root->BuildTypes(compiler);
}

bool DefinitionBuild::Prepare(const std::string& source)
{
    return Check(source) && Root()->PrepareCodegen(compiler);
}

bool DefinitionBuild::Finalize(const std::string& source)
{
    return Prepare(source) && Root()->BuildVirtualTables(compiler);
}

DataType* DefinitionBuild::Type(const char* name) const
{
    for (DataType* type : compiler.types)
        if ((type->kind == DataType::KindStruct || type->kind == DataType::KindClass) && type->name == name)
            return type;
    return nullptr;
}

AstNode* DefinitionBuild::FindIdentifier(const char* name, int32_t nth) const
{
    std::vector<AstNode*> found;
    CollectByName(Root(), AST_IDENT, String(name), found);
    return nth < int32_t(found.size()) ? found[size_t(nth)] : nullptr;
}

AstNode* DefinitionBuild::FindFunction(const char* name) const
{
    std::vector<AstNode*> names;
    CollectByName(Root(), AST_IDENT, String(name), names);
    // Calls and other uses of the name are identifiers too. Only one that is child 1 of an
    // AST_FUNC names the function itself.
    for (AstNode* candidate : names)
        if (candidate->parent && candidate->parent->kind == AST_FUNC && candidate->parent->Child(1) == candidate)
            return candidate->parent;
    return nullptr;
}

std::string DefinitionBuild::Messages() const
{
    return recorder.Messages() + engine.Messages();
}

}  // namespace ScriptTest
