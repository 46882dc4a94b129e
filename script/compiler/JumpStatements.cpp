// break, continue, goto and labels: each jump first leaves the scopes it
// crosses (their deferred statements, destructors and pops), then jumps.
#include "script/compiler/AstStatements.h"
#include "script/compiler/AstText.h"
#include "script/compiler/CompileReporter.h"
#include "script/compiler/ScriptCompiler.h"
#include "script/compiler/SymbolScope.h"

namespace {

// The jump to the end of the nearest loop (or switch, for break), or to
// the loop's next test, resolved when that loop's code is complete.
bool GenerateLoopExit(ScriptCompiler& compiler, AstNode* node, bool isContinue)
{
    SymbolScope* reached = compiler.UnwindForJump(isContinue);
    if (!reached)
        return compiler.ReportError(node, isContinue ? "illegal continue" : "illegal break");
    const int32_t label = compiler.EmitForwardJump(VmWord(VmOp::br));
    if (isContinue)
        reached->AddContinueJump(label);
    else
        reached->AddBreakJump(label);
    return true;
}

bool LabelFollows(const AstNode& jump, const AstNode& label)
{
    return label.position.line > jump.position.line ||
           (label.position.line == jump.position.line && label.position.column > jump.position.column);
}

}  // namespace

bool AstBreak::GenerateCode(ScriptCompiler& compiler) { return GenerateLoopExit(compiler, this, false); }

bool AstContinue::GenerateCode(ScriptCompiler& compiler) { return GenerateLoopExit(compiler, this, true); }

bool AstGoto::Resolve(ResolveContext& context)
{
    AstNode* label = scope ? scope->FindLabel(name) : nullptr;
    if (!label)
        return context.ReportError(this, "target label not found: `%s' (maybe trying to jump over var decl)", name.CStr());
    label->SetFlags(NodeReferenced);
    target = label;
    SetFlags(NodeResolved);
    return true;
}

bool AstGoto::GenerateCode(ScriptCompiler& compiler)
{
    AstLabel* label = target && target->kind == AST_LABEL ? static_cast<AstLabel*>(target) : nullptr;
    if (!label)
        return compiler.ReportError(this, "target label not found: `%s' (maybe trying to jump over var decl)", name.CStr());
    if (!compiler.UnwindToScope(label->scope))
        return false;
    // Source order tells the direction: a body generated more than once
    // (an inline expansion) still holds the previous copy's position.
    if (LabelFollows(*this, *label)) {
        label->entries.Add(compiler.EmitForwardJump(VmWord(VmOp::br)));
        return true;
    }
    // Variables declared after the label in its own scope are set up again
    // when the code passes them once more.
    if (!label->scope->ReleaseLocalsAfter(compiler, label->frameSize))
        return false;
    return compiler.EmitJumpTo(VmOp::br, int32_t(label->labelWord)) || compiler.ReportError(this, "jump too far");
}

bool AstLabel::Declare(ScriptCompiler& compiler)
{
    if (!HasFlags(NodeReferenced))
        compiler.ReportWarning(this, WarningUnreferencedLabel, "unreferenced label `%s'", name.CStr());
    return AstText::Declare(compiler);
}

bool AstLabel::GenerateCode(ScriptCompiler& compiler)
{
    // The gotos land first: one that ends the code is dropped, and the
    // position is taken after that.
    for (int32_t entry : entries)
        if (!compiler.ResolveJump(entry))
            return compiler.ReportError(this, "jump too far");
    entries.Clear();
    compiler.MarkLabel(false);
    labelWord = uint32_t(compiler.CodeSize());
    frameSize = scope->frameSize;
    return true;
}
