// ScriptCompiler::Emit: every instruction word enters the code here and may
// fuse with the last one or two words on the way in.
//
// Stage 0 (interpreter modes): float loads and stores become their 32-bit
// neighbours. Stage 1: the first table rule for the incoming opcode, which
// may rewrite the tail and drop the word. Stage 2, whatever stage 1 did: the
// first tail rule that matches the last two words. No rule reads a word
// before labelBarrier, so nothing fuses across a jump target.
//
// Operand layouts of the fused words (a, b, c the fields of
// script/vm/VmOpcodes.h):
//   lmove32        a = d - 1 (destination), b = s (source)
//   liadd_iconst   a = d - 1, b = s, c = k (signed byte); lfadd_iconst alike
//   liadd ...      a = d, b = s (lisub, lfadd, lfsub, lfmul, lfdiv alike)
//   lpush32_iconst a = L, c = k (signed 16 bits); lpush32_ciconst c unsigned
//   laadd          a = k (element size), c = L (index slot)
#include "script/compiler/ScriptCompiler.h"

#include <cstdlib>

#include "script/compiler/CodeWords.h"
#include "script/compiler/PeepholeTables.h"

namespace {

// The tail of the code as the rules see it.
class EmitterTail {
public:
    EmitterTail(Array<uint32_t>& code, int32_t barrier) : code_(code), barrier_(barrier) {}

    bool SeesLast() const { return code_.count >= 1 && barrier_ <= code_.count - 1; }
    bool SeesPrevious() const { return code_.count >= 2 && barrier_ <= code_.count - 2; }
    uint32_t& Last() { return code_[code_.count - 1]; }
    uint32_t& Previous() { return code_[code_.count - 2]; }
    VmOp LastOp() const { return OpcodeOf(code_[code_.count - 1]); }
    VmOp PreviousOp() const { return OpcodeOf(code_[code_.count - 2]); }
    void RemoveLast() { --code_.count; }

private:
    Array<uint32_t>& code_;
    int32_t barrier_;
};

constexpr bool IsTwoOperandCompare(VmOp op) { return InRange(op, VmOp::icmpeq, VmOp::dcmpge); }

// Unsigned range test of a slot field.
constexpr bool SlotFits(int64_t value, int64_t limit) { return value >= 0 && value <= limit; }

// Rule 1: pop k, ret m is ret k + m (the VM's ret k pops k words before it
// returns); a ret after a ret is never reached.
bool FuseReturn(EmitterTail& tail, uint32_t word)
{
    if (!tail.SeesLast())
        return false;
    if (tail.LastOp() == VmOp::ret)
        return true;
    if (tail.LastOp() != VmOp::pop)
        return false;
    const int64_t words = int64_t(OperandOf(tail.Last())) + OperandOf(word);
    if (!FitsOperand(words))
        return false;
    tail.Last() = VmWord(VmOp::ret, int32_t(words));
    if (tail.SeesPrevious() && tail.PreviousOp() == VmOp::ret)
        tail.RemoveLast();
    return true;
}

// Rule 2: pop, push_raw and pushz_raw add up.
bool MergeCounts(EmitterTail& tail, uint32_t word)
{
    if (!tail.SeesLast() || tail.LastOp() != OpcodeOf(word))
        return false;
    const int64_t total = int64_t(OperandOf(tail.Last())) + OperandOf(word);
    if (!FitsOperand(total))
        return false;
    tail.Last() = WithOperand(tail.Last(), int32_t(total));
    return true;
}

// Rule 3: a constant index scales at compile time: the word becomes an
// address offset, appended without further table rules, or nothing for 0.
bool FoldConstantIndex(EmitterTail& tail, uint32_t& word)
{
    if (!tail.SeesLast() || tail.LastOp() != VmOp::push_iconst)
        return false;
    const int64_t offset = int64_t(OperandOf(tail.Last())) * OperandOf(word);
    if (!FitsOperand(offset))
        return false;
    tail.RemoveLast();
    word = VmWord(VmOp::aadd_iconst, int32_t(offset));
    return offset == 0;
}

// Rule 4: compare, pop-and-branch is one compare-and-branch, one word earlier.
bool FuseCompareBranch(EmitterTail& tail, uint32_t word)
{
    if (!tail.SeesLast())
        return false;
    const Peephole::OpcodeMap& fused =
        OpcodeOf(word) == VmOp::ibnz_p ? Peephole::kBranchWhenTrue : Peephole::kBranchWhenFalse;
    const VmOp branch = fused[uint8_t(tail.LastOp())];
    const int64_t distance = int64_t(OperandOf(word)) + 1;
    if (branch == Peephole::kNoOpcode || !FitsOperand(distance))
        return false;
    tail.Last() = VmWord(branch, int32_t(distance));
    return true;
}

// Rule 5: a value that is already 0 or 1 needs no normalising compare.
uint32_t SkipNormalisingCompare(EmitterTail& tail, uint32_t word)
{
    if (!tail.SeesLast() || !IsBooleanWord(tail.Last()))
        return word;
    return WithOpcode(word, OpcodeOf(word) == VmOp::icmpnz_bz ? VmOp::ibz : VmOp::ibnz);
}

// Rule 6: icmpnz after a word that leaves 0 or 1.
bool IsNormalised(EmitterTail& tail)
{
    if (!tail.SeesLast() || OperandOf(tail.Last()) != 0)
        return false;
    const VmOp op = tail.LastOp();
    return op == VmOp::icmpz || op == VmOp::icmpnz || op == VmOp::fcmpz || op == VmOp::fcmpnz ||
           IsTwoOperandCompare(op);
}

// Rule 7: a local computed from a local. The fused word runs one slot lower
// than the store it replaces in a and b, at the same depth in c.
bool FuseLocalStore(EmitterTail& tail, uint32_t word)
{
    const int64_t d = OperandOf(word);
    if (tail.SeesLast() && tail.LastOp() == VmOp::lpush32) {
        const int64_t s = OperandOf(tail.Last());
        if (!SlotFits(s, 255) || !SlotFits(d - 1, 255))
            return false;
        tail.Last() = VmWordSlots(VmOp::lmove32, uint32_t(d - 1), uint32_t(s));
        return true;
    }
    if (!tail.SeesPrevious() || tail.PreviousOp() != VmOp::lpush32)
        return false;
    const int64_t s = OperandOf(tail.Previous());
    const VmOp withConstant = Peephole::kLocalConstStoreOf[uint8_t(tail.LastOp())];
    if (withConstant != Peephole::kNoOpcode) {
        const int32_t k = OperandOf(tail.Last());
        if (std::abs(k) > 127 || !SlotFits(s, 255) || !SlotFits(d, 255) || d < 1)
            return false;
        tail.Previous() = VmWordSlots(withConstant, uint32_t(d - 1), uint32_t(s), k);
        tail.RemoveLast();
        return true;
    }
    const VmOp binary = Peephole::kLocalBinaryStoreOf[uint8_t(tail.LastOp())];
    if (binary == Peephole::kNoOpcode || !SlotFits(s, 255) || !SlotFits(d, 255))
        return false;
    tail.Previous() = VmWordSlots(binary, uint32_t(d), uint32_t(s));
    tail.RemoveLast();
    return true;
}

// Rule 8: a load by constant index is a load at a constant offset, folded
// further into an address offset just before it.
bool FuseIndexedLoad(EmitterTail& tail, uint32_t word)
{
    if (!tail.SeesLast() || tail.LastOp() != VmOp::push_iconst)
        return false;
    const int64_t offset = int64_t(OperandOf(tail.Last())) * OperandOf(word);
    if (!FitsOperand(offset))
        return false;
    const VmOp immediate = Peephole::kImmediateLoadOf[uint8_t(OpcodeOf(word))];
    tail.Last() = VmWord(immediate, int32_t(offset));
    if (tail.SeesPrevious() && tail.PreviousOp() == VmOp::aadd_iconst) {
        const int64_t total = offset + OperandOf(tail.Previous());
        if (FitsOperand(total)) {
            tail.Previous() = VmWord(immediate, int32_t(total));
            tail.RemoveLast();
        }
    }
    return true;
}

// Rule 9: an address offset merges into the access that follows it.
bool MergeImmediateOffset(EmitterTail& tail, uint32_t word)
{
    if (!tail.SeesLast() || tail.LastOp() != VmOp::aadd_iconst)
        return false;
    const int64_t total = int64_t(OperandOf(tail.Last())) + OperandOf(word);
    if (!FitsOperand(total))
        return false;
    tail.Last() = VmWord(OpcodeOf(word), int32_t(total));
    return true;
}

// Rule 10: a binary operator takes the constant pushed before it.
bool FuseConstantOperand(EmitterTail& tail, uint32_t word)
{
    const uint8_t op = uint8_t(OpcodeOf(word));
    if (!tail.SeesLast() || tail.LastOp() != Peephole::kConstantOperandPrevious[op])
        return false;
    tail.Last() = WithOpcode(tail.Last(), Peephole::kConstantOperandFused[op]);
    return true;
}

// Rules 11 and 12: a local and a constant pushed together, folded only when
// a further constant follows (so rule 10 can still take the constant).
bool FuseLocalConstantPush(EmitterTail& tail, uint32_t word, VmOp fused, int32_t lowest, int32_t highest)
{
    if (!tail.SeesPrevious() || tail.PreviousOp() != VmOp::lpush32 || tail.LastOp() != OpcodeOf(word))
        return false;
    const int32_t local = OperandOf(tail.Previous());
    const int32_t constant = OperandOf(tail.Last());
    if (!SlotFits(local, 255) || constant < lowest || constant > highest)
        return false;
    tail.Previous() = VmWordSlotConst(fused, uint32_t(local), constant);
    tail.Last() = word;
    return true;
}

// Stage 1: true when the word was consumed by a rule.
bool FuseIncoming(EmitterTail& tail, uint32_t& word)
{
    using Peephole::IncomingRule;
    switch (Peephole::kIncomingRuleOf[word & 0xff]) {
    case IncomingRule::None:
        return false;
    case IncomingRule::Return:
        return FuseReturn(tail, word);
    case IncomingRule::AddCount:
        return MergeCounts(tail, word);
    case IncomingRule::ScaleIndex:
        return FoldConstantIndex(tail, word);
    case IncomingRule::PopBranch:
        return FuseCompareBranch(tail, word);
    case IncomingRule::NormalisingBranch:
        word = SkipNormalisingCompare(tail, word);
        return false;
    case IncomingRule::Normalise:
        return IsNormalised(tail);
    case IncomingRule::LocalStore:
        return FuseLocalStore(tail, word);
    case IncomingRule::IndexedLoad:
        return FuseIndexedLoad(tail, word);
    case IncomingRule::ImmediateOffset:
        return MergeImmediateOffset(tail, word);
    case IncomingRule::ConstantOperand:
        return FuseConstantOperand(tail, word);
    case IncomingRule::LocalConstant:
        return FuseLocalConstantPush(tail, word, VmOp::lpush32_iconst, -0x7fff, 0x7fff);
    case IncomingRule::LocalPooledConstant:
        return FuseLocalConstantPush(tail, word, VmOp::lpush32_ciconst, 0, 0xffff);
    }
    return false;
}

// Stage 2: the first tail rule that matches the last two words.
void FuseTailWords(EmitterTail& tail, bool jitMode)
{
    if (!tail.SeesPrevious() || !Peephole::kTailCandidate[uint8_t(tail.LastOp())])
        return;
    uint32_t& previous = tail.Previous();
    uint32_t& last = tail.Last();
    const VmOp previousOp = tail.PreviousOp();
    const VmOp lastOp = tail.LastOp();
    const int32_t a = OperandOf(previous);
    const int32_t b = OperandOf(last);
    if (Peephole::kIdentityOperand[uint8_t(lastOp)] == b) {
        tail.RemoveLast();
    } else if (previousOp == VmOp::lpush32 && lastOp == VmOp::aadd && SlotFits(a, 0xffff) && SlotFits(b, 255)) {
        previous = VmWordSlotConst(VmOp::laadd, uint32_t(b), a);
        tail.RemoveLast();
    } else if (previousOp == VmOp::iadd_iconst && lastOp == VmOp::iadd_iconst && FitsOperand(int64_t(a) + b)) {
        previous = VmWord(VmOp::iadd_iconst, a + b);
        tail.RemoveLast();
    } else if (previous == VmWord(VmOp::push_iconst, 0) && (lastOp == VmOp::ibeq || lastOp == VmOp::ibne) &&
               FitsOperand(int64_t(b) + 1)) {
        previous = VmWord(lastOp == VmOp::ibeq ? VmOp::ibz_p : VmOp::ibnz_p, b + 1);
        tail.RemoveLast();
    } else if (jitMode && previousOp == VmOp::iadd_iconst && lastOp == VmOp::aadd && FitsOperand(int64_t(a) * b)) {
        previous = VmWord(VmOp::aadd, b);
        last = VmWord(VmOp::aadd_iconst, a * b);
    } else if (previousOp == VmOp::lpushadr && Peephole::kLocalFormOf[uint8_t(lastOp)] != Peephole::kNoOpcode &&
               b % 4 == 0 && SlotFits(int64_t(a) + b / 4, kOperandLimit)) {
        previous = VmWord(Peephole::kLocalFormOf[uint8_t(lastOp)], a + b / 4);
        tail.RemoveLast();
    }
}

}  // namespace

// The two stages are called once each from here, so they inline into it.
void ScriptCompiler::Emit(uint32_t word)
{
    if (!jitMode)
        word = WithOpcode(word, Peephole::kInterpreterOpcode[word & 0xff]);
    EmitterTail tail(code, labelBarrier);
    if (fusion && FuseIncoming(tail, word)) {
        FuseTailWords(tail, jitMode);
        return;
    }
    if (code.Add(word) < 0)
        codeFailed = 1;
    if (fusion)
        FuseTailWords(tail, jitMode);
}
