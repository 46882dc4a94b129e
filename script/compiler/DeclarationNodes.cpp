// Parameters and declaration lists: a parameter's type as the body sees it,
// and a declaration used as a condition.
#include "script/compiler/AstDeclarations.h"
#include "script/compiler/AstText.h"
#include "script/compiler/ScriptCompiler.h"

bool AstArg::GenerateCode(ScriptCompiler& compiler)
{
    // The type and the default value belong to the caller's side.
    if (children.count > 1 && children[1])
        return children[1]->GenerateCode(compiler);
    return true;
}

AstNode* AstArg::GetTypeNode()
{
    AstNode* typeNode = children.count > 0 ? children[0] : nullptr;
    if (!typeNode)
        return nullptr;
    AstNode* declaration = typeNode->GetTarget();
    if (declaration && declaration->kind == AST_TYPEDEF)
        return declaration->GetTypeNode();
    return declaration ? declaration : typeNode->GetTypeNode();
}

void AstVarDeclList::GenerateDeclaredValue(ScriptCompiler& compiler)
{
    AstNode* declaration = children.count > 1 ? children[1] : nullptr;
    AstNode* name = declaration && declaration->ChildCount() > 0 ? declaration->Child(0) : nullptr;
    if (!name || (name->kind != AST_IDENT && name->kind != AST_NONE)) {
        compiler.codeFailed = 1;
        compiler.ReportError(this, "invalid declaration in condition");
        return;
    }
    AstIdent* use = NewAstNode<AstIdent>(AST_IDENT, position, static_cast<AstText*>(name)->name);
    if (!use) {
        compiler.codeFailed = 1;
        return;
    }
    // Stands under the list without being its child: a use looks at its parent.
    use->parent = this;
    use->scope = declaration->scope;
    use->target = declaration;
    use->SetFlags(NodeResolved);
    declaration->SetFlags(NodeReferenced);
    if (!use->GenerateCode(compiler))
        compiler.codeFailed = 1;
    use->parent = nullptr;
    delete use;
}
