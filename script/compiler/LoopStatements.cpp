// while, do and for. Interpreter modes test at the bottom, entered by a
// jump to the test; JIT mode guards the loop with the test first, so that
// every loop head it records is entered from above. break jumps land after
// the nobreak block, which therefore runs only when the condition ends the
// loop.
#include "script/compiler/AstExpressions.h"
#include "script/compiler/AstStatements.h"
#include "script/compiler/CodeWords.h"
#include "script/compiler/ScriptCompiler.h"
#include "script/compiler/SymbolScope.h"

namespace {

// Where a loop's parts are emitted and its jumps collected.
struct LoopCode {
    ScriptCompiler& compiler;
    SymbolScope* loop;                          // the loop's scope: its break and continue jumps
    int32_t head = -1;

    // The head is a jump target; JIT mode records it.
    void MarkHead(bool recorded)
    {
        compiler.MarkLabel(false);
        head = compiler.CodeSize();
        if (recorded && compiler.jitMode)
            compiler.loopHeads.Add(head);
    }
    // Resolutions may drop a jump that was the last word: a head beyond the
    // code end moves back with it.
    void KeepHeadInCode()
    {
        if (head > compiler.CodeSize())
            head = compiler.CodeSize();
    }
    // The condition and a branch of its type; the value is consumed.
    bool Condition(AstNode* condition, bool declarationValue, int32_t& kind)
    {
        if (!GenerateCondition(compiler, condition, declarationValue))
            return false;
        kind = compiler.localTypes.Last().Kind();
        compiler.PopLocal(true);
        return true;
    }
    bool BranchBackIfTrue(AstNode* condition, bool declarationValue)
    {
        int32_t kind = 0;
        KeepHeadInCode();
        return Condition(condition, declarationValue, kind) &&
               compiler.EmitJumpTo(BranchForType(kind, VmOp::ibnz_p), head);
    }
    bool JumpBack()
    {
        KeepHeadInCode();
        return compiler.EmitJumpTo(VmOp::br, head);
    }
    // A forward branch-if-zero on the condition; -1 after an error.
    int32_t Guard(AstNode* condition, bool declarationValue)
    {
        int32_t kind = 0;
        if (!Condition(condition, declarationValue, kind))
            return -1;
        return compiler.EmitForwardJump(VmWord(BranchForType(kind, VmOp::ibz_p)));
    }
    bool PatchContinues() { return loop->PatchContinues(compiler); }
    bool PatchBreaks() { return loop->PatchBreaks(compiler); }
};

// break and continue inside the block refer to the loop around this one.
bool GenerateNoBreak(ScriptCompiler& compiler, AstNode* block)
{
    return !block || block->GenerateCodeAsBlock(compiler);
}

AstNode* ChildOrNull(const AstNode& node, int32_t index) { return index < node.ChildCount() ? node.Child(index) : nullptr; }

// Emits the release of the loop scope's variables declared since a round
// began (frame and locals counted then); the compiler's own state keeps
// them, for the code after the jump back.
bool ReleaseRoundVariables(ScriptCompiler& compiler, SymbolScope* loop, int32_t frameAtHead, int32_t localsAtHead)
{
    bool released = true;
    for (int32_t i = loop->locals.count - 1; i >= localsAtHead; --i) {
        const QualType& type = loop->locals[i].type;
        if (!type.IsReference() && !(type.qualifiers & QualBorrowed) && DataType::NeedsDestruction(type))
            released = compiler.EmitDestroyLocal(type.type, loop->frameSize - loop->locals[i].end) && released;
    }
    if (loop->frameSize > frameAtHead)
        compiler.Emit(VmWord(VmOp::pop, (loop->frameSize - frameAtHead) / 4));
    return released;
}

// while (T v = e): a variable pushed where it is declared cannot be
// declared again at the bottom of every round, so the condition stands at
// the head and each round releases the variable before it jumps back (in
// both modes). The round that ends the loop keeps it until the loop's
// scope closes, as break does.
bool GenerateDeclaringWhile(ScriptCompiler& compiler, AstNode* condition, AstNode* body, AstNode* noBreak)
{
    LoopCode loop{compiler, compiler.scope};
    loop.MarkHead(true);
    const int32_t frameAtHead = loop.loop->frameSize;
    const int32_t localsAtHead = loop.loop->locals.count;
    const int32_t exit = loop.Guard(condition, true);
    if (exit < 0 || !body->GenerateCode(compiler) || !loop.PatchContinues())
        return false;
    if (!ReleaseRoundVariables(compiler, loop.loop, frameAtHead, localsAtHead) || !loop.JumpBack())
        return false;
    return compiler.ResolveJump(exit) && GenerateNoBreak(compiler, noBreak) && loop.PatchBreaks();
}

}  // namespace

bool AstWhile::GenerateCode(ScriptCompiler& compiler)
{
    AstNode* condition = ChildOrNull(*this, 0);
    AstNode* body = ChildOrNull(*this, 1);
    if (!condition || !body || !compiler.scope)
        return compiler.ReportError(this, "invalid loop");
    if (condition->kind == AST_VAR_DECL_LIST)
        return GenerateDeclaringWhile(compiler, condition, body, ChildOrNull(*this, 2));
    const int32_t truth = condition->ConstantTruth(compiler);
    if (truth == 0)
        return true;
    const bool tested = truth != 1;
    LoopCode loop{compiler, compiler.scope};
    if (compiler.jitMode) {
        const int32_t guard = tested ? loop.Guard(condition, false) : -1;
        if (tested && guard < 0)
            return false;
        loop.MarkHead(true);
        if (!body->GenerateCode(compiler) || !loop.PatchContinues())
            return false;
        if (!(tested ? loop.BranchBackIfTrue(condition, true) : loop.JumpBack()))
            return false;
        if (tested && (!compiler.ResolveJump(guard) || !GenerateNoBreak(compiler, ChildOrNull(*this, 2))))
            return false;
        return loop.PatchBreaks();
    }
    const int32_t toTest = tested ? compiler.EmitForwardJump(VmWord(VmOp::br)) : -1;
    loop.MarkHead(false);
    if (!body->GenerateCode(compiler) || (tested && !compiler.ResolveJump(toTest)) || !loop.PatchContinues())
        return false;
    if (!tested)
        return loop.JumpBack() && loop.PatchBreaks();
    return loop.BranchBackIfTrue(condition, true) && GenerateNoBreak(compiler, ChildOrNull(*this, 2)) &&
           loop.PatchBreaks();
}

bool AstDo::GenerateCode(ScriptCompiler& compiler)
{
    AstNode* body = ChildOrNull(*this, 0);
    AstNode* condition = ChildOrNull(*this, 1);
    if (!condition || !body || !compiler.scope)
        return compiler.ReportError(this, "invalid loop");
    const int32_t truth = condition->ConstantTruth(compiler);
    LoopCode loop{compiler, compiler.scope};
    loop.MarkHead(truth != 0);
    if (!body->GenerateCode(compiler) || !loop.PatchContinues())
        return false;
    // A constant false condition: the body runs once.
    if (truth == -1 && (!loop.BranchBackIfTrue(condition, false) || !GenerateNoBreak(compiler, ChildOrNull(*this, 2))))
        return false;
    if (truth == 1 && !loop.JumpBack())
        return false;
    return loop.PatchBreaks();
}

bool AstFor::GenerateCode(ScriptCompiler& compiler)
{
    AstNode* init = ChildOrNull(*this, 0);
    AstNode* condition = ChildOrNull(*this, 1);
    AstNode* step = ChildOrNull(*this, 2);
    AstNode* body = ChildOrNull(*this, 3);
    if (!init || !condition || !step || !body || !compiler.scope)
        return compiler.ReportError(this, "invalid loop");
    const int32_t level = compiler.LocalCount();
    if (!init->GenerateCode(compiler) || (init->kind != AST_EMPTY && !compiler.ExitScope(level)))
        return false;
    // Without a condition, or with a constant true one, the loop ends only by break.
    const int32_t truth = condition->kind == AST_EMPTY ? 1 : condition->ConstantTruth(compiler);
    if (truth == 0)
        return true;
    const bool tested = truth != 1;
    AstNode* noBreak = ChildOrNull(*this, 4);
    LoopCode loop{compiler, compiler.scope};
    int32_t guard = -1;
    int32_t toTest = -1;
    if (compiler.jitMode && tested && (guard = loop.Guard(condition, false)) < 0)
        return false;
    if (!compiler.jitMode)
        toTest = compiler.EmitForwardJump(VmWord(VmOp::br));
    loop.MarkHead(true);
    if (!body->GenerateCode(compiler) || !loop.PatchContinues() || !step->GenerateCode(compiler))
        return false;
    if (toTest >= 0 && !compiler.ResolveJump(toTest))
        return false;
    if (!(tested ? loop.BranchBackIfTrue(condition, false) : loop.JumpBack()))
        return false;
    if (guard >= 0 && !compiler.ResolveJump(guard))
        return false;
    return (!tested || GenerateNoBreak(compiler, noBreak)) && loop.PatchBreaks();
}
