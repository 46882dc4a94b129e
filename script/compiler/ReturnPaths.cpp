// The return-path check of a value-returning function, made on its code
// words rather than on the tree: walking the words in order, a flag says
// whether the current word can be reached. Labels make it reachable again,
// the last word of each value-returning return makes it unreachable, and a
// function passes when the flag is down at the end.
//
// Jump targets fall in two sets: those a reachable jump goes to, and those
// only an unreachable br goes to (the br after a return that leaves through
// the function's common exit). A label in the second set alone stays
// unreachable; a label that a reachable branch also targets is reachable,
// so "if (c) return 1;" that leaves through the common exit still fails.
#include "script/compiler/AstDeclarations.h"

#include "script/compiler/CodeWords.h"
#include "script/compiler/ScriptCompiler.h"

namespace {

// Words whose operand is a branch distance: every Branch operand except
// those of calls and function references.
bool IsJumpWord(VmOp op)
{
    return VmOpcodeInfoOf(op).kind == VmOperandKind::Branch && op != VmOp::push_func && !IsCallOpcode(op);
}

// A bit per code position of [first, end).
class ReturnPathBits {
public:
    ReturnPathBits(int32_t first, int32_t end) : first_(first), count_(end > first ? end - first : 0)
    {
        bits_.Resize((count_ + 31) / 32);
        bits_.Fill(0);
    }
    void Set(int32_t position)
    {
        const int32_t bit = position - first_;
        if (bit >= 0 && bit < count_)
            bits_[bit >> 5] |= 1u << (bit & 31);
    }
    bool Test(int32_t position) const
    {
        const int32_t bit = position - first_;
        return bit >= 0 && bit < count_ && ((bits_[bit >> 5] >> (bit & 31)) & 1) != 0;
    }

private:
    int32_t first_;
    int32_t count_;
    Array<uint32_t> bits_;
};

// Index of the first element of an ascending list at or after position.
int32_t FirstAtOrAfter(const Array<int32_t>& ascending, int32_t position)
{
    int32_t low = 0;
    int32_t high = ascending.count;
    while (low < high) {
        const int32_t middle = (low + high) / 2;
        if (ascending[middle] < position)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

}  // namespace

bool AstFunc::CheckReturnPaths(ScriptCompiler& compiler, int32_t entry)
{
    const int32_t end = compiler.CodeSize();
    const Array<int32_t>& labels = compiler.jumpTargets;
    const Array<int32_t>& returnPoints = compiler.stateAnchors;
    int32_t nextLabel = FirstAtOrAfter(labels, entry);
    if (nextLabel == labels.count)
        return compiler.ReportError(this, "broken start PC");
    int32_t nextReturn = FirstAtOrAfter(returnPoints, entry);
    ReturnPathBits reachedTargets(entry, end);
    ReturnPathBits deadTargets(entry, end);     // only unreachable brs go there
    bool reachable = true;
    for (int32_t position = entry; position < end; ++position) {
        for (; nextLabel < labels.count && labels[nextLabel] <= position; ++nextLabel)
            if (labels[nextLabel] == position)
                reachable = reachable || reachedTargets.Test(position) || !deadTargets.Test(position);
        for (; nextReturn < returnPoints.count && returnPoints[nextReturn] <= position; ++nextReturn)
            if (returnPoints[nextReturn] == position)
                reachable = false;
        const uint32_t word = compiler.code[position];
        const VmOp op = OpcodeOf(word);
        if (op == VmOp::switch_) {
            position += int32_t(word >> 8) + 1;     // the table: range + 1 data words
            continue;
        }
        if (!IsJumpWord(op))
            continue;
        const int32_t target = position + 1 + OperandOf(word);
        if (reachable)
            reachedTargets.Set(target);
        else if (op == VmOp::br)
            deadTargets.Set(target);
        if (op == VmOp::br)
            reachable = false;
    }
    if (!reachable || ReturnsVoid())
        return true;
    return compiler.ReportError(this, "not all paths return a value");
}
