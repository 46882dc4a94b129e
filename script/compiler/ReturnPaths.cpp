// The return-path check of a value-returning function, made on its code
// words rather than on the tree: walking the words in order, a flag says
// whether the current word can be reached. The last word of each
// value-returning return, a br and a switch put it down (the function's own
// exit code ends in ret, so a ret does not); a word that
// a reachable jump or jump-table entry goes to puts it up again, and so do
// the targets of backward jumps (their source comes later, so they count as
// reached) and entry points inside the function (state resume labels). A
// function passes when the flag is down at the end.
//
// A br reached with the flag down (the jump of a return that leaves through
// the common exit) reaches nothing, so the exit counts as reached only when
// a path falls or branches into it without a return: "if (c) return 1;" as
// the last statement fails, a switch whose every case returns passes.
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

// The words after a switch: its table of range + 1 distances from the first
// table word.
int32_t SwitchTableLength(uint32_t word)
{
    return int32_t(word >> 8) + 1;
}

// Targets at or before the jump: the forward walk passes them before it
// knows whether their source is reached, so they count as reached.
void MarkBackwardTargets(const ScriptCompiler& compiler, int32_t entry, int32_t end, ReturnPathBits& reached)
{
    for (int32_t position = entry; position < end; ++position) {
        const uint32_t word = compiler.code[position];
        const VmOp op = OpcodeOf(word);
        if (op == VmOp::switch_) {
            const int32_t table = position + 1;
            const int32_t length = SwitchTableLength(word);
            for (int32_t i = 0; i < length && table + i < end; ++i)
                if (table + int32_t(compiler.code[table + i]) <= position)
                    reached.Set(table + int32_t(compiler.code[table + i]));
            position += length;
        } else if (IsJumpWord(op) && OperandOf(word) < 0) {
            reached.Set(position + 1 + OperandOf(word));
        }
    }
}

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
    if (FirstAtOrAfter(labels, entry) == labels.count)
        return compiler.ReportError(this, "broken start PC");
    int32_t nextReturn = FirstAtOrAfter(returnPoints, entry);
    ReturnPathBits reached(entry, end);
    MarkBackwardTargets(compiler, entry, end, reached);
    bool reachable = true;
    for (int32_t position = entry; position < end; ++position) {
        if (reached.Test(position) || (position != entry && compiler.functionAt.FindValue(position)))
            reachable = true;
        for (; nextReturn < returnPoints.count && returnPoints[nextReturn] <= position; ++nextReturn)
            if (returnPoints[nextReturn] == position)
                reachable = false;
        const uint32_t word = compiler.code[position];
        const VmOp op = OpcodeOf(word);
        if (op == VmOp::switch_) {
            const int32_t table = position + 1;
            const int32_t length = SwitchTableLength(word);
            for (int32_t i = 0; reachable && i < length && table + i < end; ++i)
                reached.Set(table + int32_t(compiler.code[table + i]));
            position += length;
            reachable = false;
            continue;
        }
        if (IsJumpWord(op) && reachable)
            reached.Set(position + 1 + OperandOf(word));
        if (op == VmOp::br)
            reachable = false;
    }
    if (!reachable || ReturnsVoid())
        return true;
    return compiler.ReportError(this, "not all paths return a value");
}
