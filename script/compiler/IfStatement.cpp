// if: the condition's branch-if-zero over the then-statement, and a jump
// over the else-statement; a constant condition keeps only its branch.
#include "script/compiler/AstExpressions.h"
#include "script/compiler/AstStatements.h"
#include "script/compiler/CodeWords.h"
#include "script/compiler/ScriptCompiler.h"

namespace {

// if (a && b) S without else is if (a) if (b) S: one test per operand and
// no code of the && itself.
bool SplitLogicalAnd(AstNode& node)
{
    // Each turn peels off the last operand. For a && b && c, the first leaves if (a && b) around
    // if (c) S, and the second leaves if (a) if (b) if (c) S.
    while (node.ChildCount() == 2 && node.Child(0) && node.Child(0)->kind == AST_OP_LAND &&
           node.Child(0)->ChildCount() == 2) {
        AstNode* inner = NewAstNode<AstIf>(AST_IF, node.position);
        if (!inner)
            return false;
        inner->scope = node.scope;
        AstNode* both = node.TakeChild(0);
        // TakeChild leaves its place empty and does not shift the rest, so index 1 is still the
        // then-statement.
        AstNode* then = node.TakeChild(1);
        node.SetChild(0, both->TakeChild(0));
        inner->AddChild(both->TakeChild(1));
        inner->AddChild(then);
        node.SetChild(1, inner);
        delete both;
    }
    return true;
}

bool EndsInReturn(const ScriptCompiler& compiler)
{
    // A label behind the ret would mean that a jump lands there, so the end could still be reached
    // and the ret does not count.
    return compiler.CodeSize() > compiler.labelBarrier && Is(compiler.code.Last(), VmOp::ret);
}

}  // namespace

bool AstIf::GenerateCode(ScriptCompiler& compiler)
{
    if (ChildCount() < 2 || !children[0] || !children[1])
        return compiler.ReportError(this, "invalid if statement");
    AstNode* otherwise = ChildCount() > 2 ? children[2] : nullptr;
    // With a known condition the other branch gets no code at all.
    switch (children[0]->ConstantTruth(compiler)) {
    case 1:
        return children[1]->GenerateCode(compiler);
    case 0:
        return !otherwise || otherwise->GenerateCode(compiler);
    default:
        break;
    }
    if (!otherwise && !SplitLogicalAnd(*this))
        return compiler.ReportError(this, "out of memory");
    if (!GenerateCondition(compiler, children[0], true))
        return false;
    // The kind chooses the branch word and has to be read before PopLocal removes the entry.
    const int32_t kind = compiler.localTypes.Last().Kind();
    compiler.PopLocal(true);
    const int32_t skipThen = compiler.EmitForwardJump(VmWord(BranchForType(kind, VmOp::ibz_p)));
    if (!children[1]->GenerateCode(compiler))
        return false;
    if (!otherwise)
        return compiler.ResolveJump(skipThen);
    // A then-statement that ends in ret never runs into the else, so it needs no jump, and -1
    // records that.
    const int32_t skipElse = EndsInReturn(compiler) ? -1 : compiler.EmitForwardJump(VmWord(VmOp::br));
    // The target of skipThen is set after the br is emitted, so a false condition lands on the
    // else-statement and not on the jump over it.
    if (!compiler.ResolveJump(skipThen) || !otherwise->GenerateCode(compiler))
        return false;
    return skipElse < 0 || compiler.ResolveJump(skipElse);
}
