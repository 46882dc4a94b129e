// Operators on struct operands: the operator function the operands select,
// called through a temporary call node that borrows the operands.
#include "script/compiler/AstDeclarations.h"
#include "script/compiler/AstExpressions.h"
#include "script/compiler/ScriptCompiler.h"

bool GenerateStructOperator(ScriptCompiler& compiler, AstNode* node, const QualType& left, const QualType* right)
{
    if (!OperatorSymbol(node->kind))
        return compiler.ReportError(node, "invalid operator type");
    bool ambiguous = false;
    AstFunc* function = FindStructOperator(compiler, node->kind, left, right, ambiguous);
    if (ambiguous)
        return compiler.ReportError(node, "ambiguous operator");
    if (!function)
        return compiler.ReportError(node, "matching operator not found!");
    return GenerateOperatorCall(compiler, node, function);
}

bool GenerateOperatorCall(ScriptCompiler& compiler, AstNode* node, AstFunc* function)
{
    AstCall* call = NewAstNode<AstCall>(AST_CALL, node->position);
    if (!call)
        return compiler.ReportError(node, "out of memory");
    // The call stands where the operator stands, so it drops its value
    // exactly when the operator's value is unused.
    call->parent = node->parent;
    call->scope = node->scope;
    call->innerScope = node->innerScope;
    call->callee = function;
    call->children.Add(nullptr);
    for (int32_t i = 0; i < node->ChildCount(); ++i)
        call->AddChild(node->Child(i));
    const bool generated = call->GenerateCode(compiler);
    for (int32_t i = 1; i < call->ChildCount(); ++i)
        if (AstNode* operand = call->Child(i))
            operand->parent = node;
    call->children.Clear();
    delete call;
    return generated;
}
