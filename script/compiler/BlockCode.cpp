// Blocks, function bodies, programs, expression statements and deferred
// statements: resolution of empty ones, a block's scope and statements with
// the unreachable-code warning, and the stack discipline of a statement.
#include "script/compiler/AstStatements.h"
#include "script/compiler/ScriptCompiler.h"
#include "script/compiler/SymbolScope.h"

namespace {

// A node with nothing below it has nothing left to resolve; the tree walk
// only marks nodes whose children it saw resolved.
void MarkResolvedWhenChildless(AstNode& node)
{
    if (node.ChildCount() == 0)
        node.SetFlags(NodeResolved);
}

// After these the code falls through to nothing: the next statement can only
// be reached through a label.
bool LeavesTheBlock(uint16_t kind)
{
    return kind == AST_RETURN || kind == AST_RETURN_VALUE || kind == AST_BREAK || kind == AST_CONTINUE ||
           kind == AST_GOTO;
}

}  // namespace

bool AstBlock::Resolve(ResolveContext&)
{
    MarkResolvedWhenChildless(*this);
    return true;
}

bool AstProgram::Resolve(ResolveContext&)
{
    MarkResolvedWhenChildless(*this);
    return true;
}

bool AstBlock::GenerateCode(ScriptCompiler& compiler)
{
    if (HasFlags(NodeCodeGenerated))
        return true;
    // A block made without a scope of its own (by the compiler, not the
    // parser) groups statements in the scope it stands in.
    if (!scope)
        return GenerateStatements(compiler);
    compiler.PushScope(scope);
    if (!GenerateStatements(compiler))
        return false;
    if (endPosition.line > 0)
        compiler.AddLineInfo(endPosition);
    if (scope->kind == SymbolScope::Function) {
        // Every return with code to run on the way out jumps to this exit.
        if (!compiler.ResolvePendingJumps())
            return compiler.ReportError(this, "jump out of range");
        compiler.EmitProfileExit();
    }
    return compiler.PopScope(false);
}

// Statements nothing can reach are left out up to the next label, which a
// goto may still reach; the first of each such run is reported.
bool AstBlock::GenerateStatements(ScriptCompiler& compiler)
{
    bool reachable = true;
    bool reported = false;
    for (int32_t i = 0; i < children.count; ++i) {
        AstNode* statement = children[i];
        if (!statement)
            continue;
        if (statement->kind == AST_LABEL) {
            reachable = true;
        } else if (!reachable) {
            if (!reported)
                compiler.ReportWarning(statement, WarningUnreferencedLabel, "unreachable code");
            reported = true;
            continue;
        }
        compiler.AddLineInfo(statement->position);
        if (!statement->GenerateCode(compiler))
            return false;
        if (LeavesTheBlock(statement->kind)) {
            reachable = false;
            reported = false;
        }
    }
    return true;
}

bool AstExpr::GenerateCode(ScriptCompiler& compiler)
{
    if (HasFlags(NodeCodeGenerated))
        return true;
    AstNode* expression = children.count > 0 ? children[0] : nullptr;
    if (!expression)
        return true;
    const int32_t height = compiler.LocalCount();
    compiler.AddLineInfo(position);
    if (!expression->GenerateCode(compiler))
        return false;
    // A value nobody uses is dropped, a temporary destroyed.
    return compiler.ExitScope(height);
}

QualType& AstExpr::GetResultType(QualType& out, ScriptCompiler& compiler)
{
    if (children.count > 0 && children[0])
        return children[0]->GetResultType(out, compiler);
    return AstNode::GetResultType(out, compiler);
}

bool AstDefer::GenerateCode(ScriptCompiler& compiler)
{
    SymbolScope* function = scope ? scope->FunctionScope() : nullptr;
    if (function && function->owner && (function->owner->qualifiers & QualInline))
        return compiler.ReportError(this, "defer statement cannot be used in inline functions");
    // Armed here; every exit of the scope runs it (ScriptCompiler::PopScope
    // and the unwinding of jumps).
    SetFlags(NodeDeferredPending);
    return true;
}
