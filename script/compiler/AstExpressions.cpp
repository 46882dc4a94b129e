/*
 * Copies the extra fields of integer constants and calls, and decides whether member accesses and
 * calls are lvalues.
 */
#include "script/compiler/AstExpressions.h"

void AstConstInt::CopyTo(AstNode& destination) const
{
    AstLeaf::CopyTo(destination);
    static_cast<AstConstInt&>(destination).constType = constType;
}

bool AstOpDot::IsLValue(ScriptCompiler& compiler)
{
    // The object's own answer is not consulted.
    return children.count > 1 && children[1] && children[1]->IsLValue(compiler);
}

void AstCall::CopyTo(AstNode& destination) const
{
    AstNode::CopyTo(destination);
    // Pointer copy: both calls share one callee node.
    static_cast<AstCall&>(destination).callee = callee;
}

bool AstCall::IsLValue(ScriptCompiler& compiler)
{
    QualType result;
    return GetResultType(result, compiler).IsReference();
}
