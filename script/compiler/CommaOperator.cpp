// The comma operator: the left value is computed for its effects and
// dropped (a temporary that needs it is destroyed); the right one is the
// expression's value.
#include "script/compiler/AstExpressions.h"
#include "script/compiler/CompileReporter.h"
#include "script/compiler/ScriptCompiler.h"

bool AstComma::GenerateCode(ScriptCompiler& compiler)
{
    if (ChildCount() != 2 || !children[0] || !children[1])
        return compiler.ReportError(this, "invalid operator type");
    AstNode* left = children[0];
    if (!left->IsLiteral()) {
        const int32_t level = compiler.LocalCount();
        if (!left->GenerateCode(compiler) || !compiler.ExitScope(level))
            return false;
    }
    return children[1]->GenerateCode(compiler);
}

AstNode* AstComma::GetTypeNode()
{
    return ChildCount() == 2 && children[1] ? children[1]->GetTypeNode() : nullptr;
}
