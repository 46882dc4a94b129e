// return: the value into the function's result slot (a reference's
// address, or the assignment the parser made), then the way out: ret 0 when
// leaving the scopes left nothing to do at the function's end, else a jump
// to its common exit, which the function body resolves.
#include "script/compiler/AstStatements.h"
#include "script/compiler/CodeWords.h"
#include "script/compiler/CompileReporter.h"
#include "script/compiler/ScriptCompiler.h"
#include "script/compiler/SymbolScope.h"

namespace {

// The function's return type node: the Arguments scope keeps it.
AstNode* EnclosingReturnTypeNode(const SymbolScope* scope)
{
    for (const SymbolScope* s = scope; s; s = s->parent)
        if (s->kind == SymbolScope::Arguments)
            return s->argsOwner;
    return nullptr;
}

// The returned expression of return E: AST_EXPR(AST_OP_ASSIGN(result, E)).
AstNode* ReturnedValue(AstNode* statement)
{
    if (!statement || statement->kind != AST_EXPR)
        return nullptr;                         // a struct literal built in place
    AstNode* assignment = statement->ChildCount() > 0 ? statement->Child(0) : nullptr;
    return assignment && assignment->ChildCount() > 1 ? assignment->Child(1) : nullptr;
}

// Whether the last address among words [first, end) is a local's own
// (lpushadr) rather than one a call handed back.
bool EndsInLocalAddress(const ScriptCompiler& compiler, int32_t first)
{
    for (int32_t at = compiler.CodeSize() - 1; at >= first; --at) {
        const VmOp op = OpcodeOf(compiler.code[at]);
        if (IsCallOpcode(op))
            return false;
        if (op == VmOp::lpushadr)
            return true;
    }
    return false;
}

bool ReturnReference(ScriptCompiler& compiler, AstNode* node, AstNode* returnType, const QualType& resultType)
{
    AstNode* value = ReturnedValue(node->Child(0));
    QualType valueType;
    if (!value || value->GetResultType(valueType, compiler).type != resultType.type)
        return compiler.ReportError(node, "incompatible types");
    // The words are read back as emitted: fusion could fold the lpushadr
    // into a word before it.
    const int32_t first = compiler.CodeSize();
    const uint8_t fusion = compiler.fusion;
    compiler.fusion = 0;
    const bool stored = value->GenerateStore(compiler, 1, 0);
    compiler.fusion = fusion;
    if (!stored)
        return false;
    if (EndsInLocalAddress(compiler, first))
        return compiler.ReportError(node, "returning address of local variable");
    const int32_t scopeBytes = compiler.scope ? compiler.scope->scopeBytes : 0;
    compiler.Emit(VmWord(VmOp::lstoreptr, (scopeBytes - returnType->codePosition) / 4 + 1));
    compiler.PopLocal(true);
    return true;
}

bool ReturnValue(ScriptCompiler& compiler, AstNode* node, const QualType& resultType)
{
    AstNode* statement = node->Child(0);
    AstNode* value = ReturnedValue(statement);
    QualType valueType;
    if (resultType.Kind() == DataType::KindStruct && value &&
        value->GetResultType(valueType, compiler).Kind() == DataType::KindStruct && valueType.type != resultType.type)
        return compiler.ReportError(node, "cannot return %s derived struct by value", resultType.type->TypeText().CStr());
    // The store leaves nothing behind, whatever the statement's own habits.
    const int32_t level = compiler.LocalCount();
    return statement->GenerateCode(compiler) && compiler.ExitScope(level);
}

}  // namespace

bool AstReturn::GenerateCode(ScriptCompiler& compiler)
{
    const bool hasValue = ChildCount() > 0 || kind == AST_RETURN_VALUE;
    if (ChildCount() > 0) {
        AstNode* returnType = EnclosingReturnTypeNode(compiler.scope);
        if (!returnType || !children[0])
            return compiler.ReportError(this, "return outside of a function");
        QualType resultType;
        returnType->GetResultType(resultType, compiler);
        const bool stored = resultType.IsReference() ? ReturnReference(compiler, this, returnType, resultType)
                                                     : ReturnValue(compiler, this, resultType);
        if (!stored)
            return false;
    }
    if (compiler.UnwindForReturn(compiler.inlineDepth == 0 && !compiler.profiling))
        compiler.Emit(VmWord(VmOp::ret));
    else
        compiler.AddPendingJump(compiler.EmitForwardJump(VmWord(VmOp::br)));
    if (hasValue)
        compiler.AddStateAnchor(-1);
    return true;
}
