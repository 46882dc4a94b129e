// Jumps: backward jumps are emitted with their distance at once; a forward
// jump is emitted with operand 0 under a label identifier that remembers its
// position, and resolution points it at the code end, which then becomes a
// jump target (the label barrier). Branch operands count from the word after
// the branch.
#include "script/compiler/ScriptCompiler.h"

#include "core/containers/Sort.h"
#include "script/compiler/CodeWords.h"
#include "script/compiler/PeepholeTables.h"

namespace {

// The conditional branches that resolution may invert over a following br.
constexpr bool IsInvertibleBranch(VmOp op)
{
    return op == VmOp::ibz_p || op == VmOp::ibnz_p || InRange(op, VmOp::ibz, VmOp::uibge);
}

}  // namespace

bool ScriptCompiler::EmitJumpTo(VmOp opcode, int32_t target)
{
    const int64_t distance = int64_t(target) - code.count - 1;
    if (!FitsOperand(distance))
        return false;
    Emit(VmWord(opcode, int32_t(distance)));
    return true;
}

int32_t ScriptCompiler::EmitForwardJump(uint32_t word)
{
    Emit(WithOperand(word, 0));
    const int32_t label = labelIds.Alloc();
    if (label >= labelPositions.count && !labelPositions.Resize(label + 1)) {
        codeFailed = 1;
        return label;
    }
    labelPositions[label] = code.count - 1;
    lastForwardJump = code.count - 1;
    return label;
}

void ScriptCompiler::MarkLabel(bool quiet)
{
    const int32_t end = code.count;
    if (end == labelBarrier)
        return;
    labelBarrier = end;
    if (!quiet && jumpTargets.Add(end) < 0)
        codeFailed = 1;
}

bool ScriptCompiler::ResolveJump(int32_t label)
{
    const int32_t position = labelPositions[label];
    const int32_t end = code.count;
    if (position == end - 1 && position > lastLabel && Is(code[position], VmOp::br)) {
        DropJumpToNextWord();
        labelIds.Free(label);
        return true;
    }
    const int32_t distance = end - position - 1;
    if (!FitsOperand(distance))
        return false;
    code[position] = WithOperand(code[position], distance);
    InvertBranchOverJump();
    labelIds.Free(label);
    MarkLabel(false);
    lastLabel = labelBarrier;
    return true;
}

// The br is the last word and would jump to the word after it.
void ScriptCompiler::DropJumpToNextWord()
{
    const int32_t end = code.count;
    --code.count;
    if (labelBarrier != end)
        return;
    labelBarrier = end - 1;
    if (jumpTargets.IsEmpty() || jumpTargets.Last() != end)
        return;
    --jumpTargets.Last();
    if (jumpTargets.count > 2 && jumpTargets.Last() == jumpTargets[jumpTargets.count - 2])
        --jumpTargets.count;
}

// A conditional branch over a br becomes the inverse branch to the br's
// target; pending jumps recorded at the br move with it.
void ScriptCompiler::InvertBranchOverJump()
{
    const int32_t end = code.count;
    if (end < 2 || labelBarrier > end - 2)
        return;
    const uint32_t branch = code[end - 2];
    const uint32_t jump = code[end - 1];
    if (!Is(jump, VmOp::br) || OperandOf(branch) != 1 || !IsInvertibleBranch(OpcodeOf(branch)))
        return;
    const int64_t distance = int64_t(OperandOf(jump)) + 1;
    if (!FitsOperand(distance))
        return;
    code[end - 2] = VmWord(Peephole::kInverseBranchOf[uint8_t(OpcodeOf(branch))], int32_t(distance));
    for (int32_t& position : labelPositions)
        if (position == end - 1)
            position = end - 2;
    --code.count;
}

bool ScriptCompiler::ResolveJumpList(Array<int32_t>& labels)
{
    if (labels.count > 1)
        QuickSort(labels.items, 0, labels.count - 1,
                  [this](int32_t a, int32_t b) { return labelPositions[a] < labelPositions[b]; });
    bool resolved = true;
    for (int32_t i = labels.count - 1; i >= 0 && resolved; --i)
        resolved = ResolveJump(labels[i]);
    labels.Clear();
    return resolved;
}
