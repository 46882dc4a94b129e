// Finishing the code after the last pass: jump threading, the generated
// $$global_dtor (its words collected at the front of a ring while globals
// were declared, so the last global is destroyed first), and the end
// sentinels of the JIT's lists.
#include "script/compiler/ScriptCompiler.h"

#include <initializer_list>

#include "script/compiler/CodeWords.h"
#include "script/vm/VmBuiltinIds.h"

namespace {

// The jumps that may be followed from a jumping word: a word keeps its
// meaning when it lands on one of them. A test that jumps on zero (non-zero)
// leaves that value, so another test of the same sense decides alike; br
// carries any value, so it follows br alone.
enum class JumpChain { None, OnZero, OnNonZero, OnlyBr };

constexpr JumpChain ChainOf(VmOp op)
{
    switch (op) {
    case VmOp::icmpnz_bz:
    case VmOp::fcmpnz_bz:
    case VmOp::dcmpnz_bz:
        return JumpChain::OnZero;
    case VmOp::icmpnz_bnz:
    case VmOp::fcmpnz_bnz:
    case VmOp::dcmpnz_bnz:
        return JumpChain::OnNonZero;
    case VmOp::br:
    case VmOp::ibeq:
        return JumpChain::OnlyBr;
    default:
        return JumpChain::None;
    }
}

constexpr bool InChain(JumpChain chain, VmOp op)
{
    switch (chain) {
    case JumpChain::OnZero:
        return op == VmOp::br || ChainOf(op) == JumpChain::OnZero;
    case JumpChain::OnNonZero:
        return op == VmOp::br || ChainOf(op) == JumpChain::OnNonZero;
    case JumpChain::OnlyBr:
        return op == VmOp::br;
    case JumpChain::None:
        return false;
    }
    return false;
}

}  // namespace

bool ScriptCompiler::PushGlobalDtorWords(std::initializer_list<uint32_t> words)
{
    // Front insertion reverses: push the last word first.
    for (auto word = words.end(); word != words.begin();)
        if (!globalDtorWords.PushFront(*--word))
            return false;
    return true;
}

bool ScriptCompiler::PushGlobalAddressFront(int32_t offset)
{
    if (FitsOperand(offset))
        return PushGlobalDtorWords({VmWord(VmOp::gloadadr, offset)});
    const int32_t low = offset & 0xffff;
    return PushGlobalDtorWords({VmWord(VmOp::gloadadr, low), VmWord(VmOp::aaddh_iconst, (offset - low) >> 16)});
}

bool ScriptCompiler::AddGlobalDestroy(const DataType* type, int32_t offset)
{
    if (type->kind == DataType::KindString) {
        if (!globalDtorWords.PushFront(VmWord(VmOp::bcall, BuiltinGDelStr)))
            return false;
        if (FitsOperand(offset))
            return PushGlobalDtorWords({VmWord(VmOp::push_iconst, offset)});
        const int32_t low = offset & 0xffff;
        return PushGlobalDtorWords({VmWord(VmOp::push_iconst, low), VmWord(VmOp::push_iconst, (offset - low) >> 16),
                                    VmWord(VmOp::ishl_iconst, 16), VmWord(VmOp::iadd)});
    }
    if (type->destructorFunction < 0)
        return false;
    if (!globalDtorWords.PushFront(VmWord(VmOp::pop, 1)))
        return false;
    const GlobalDtorCall call{type->destructorFunction, globalDtorWords.Count()};
    if (!globalDtorWords.PushFront(VmWord(VmOp::call)) || globalDtorCalls.Add(call) < 0)
        return false;
    return PushGlobalAddressFront(offset);
}

bool ScriptCompiler::AddGlobalDtorCall(int32_t functionPosition)
{
    const GlobalDtorCall call{functionPosition, globalDtorWords.Count()};
    return globalDtorCalls.Add(call) >= 0 && globalDtorWords.PushFront(VmWord(VmOp::call));
}

void ScriptCompiler::GenerateGlobalDtor()
{
    ResetReachable(0, 0);
    globalDtorPos = -1;
    const int32_t count = globalDtorWords.Count();
    if (count > 0) {
        MarkLabel(false);
        const int32_t start = code.count;
        BeginFunction(Intern("$$global_dtor"), nullptr, String());
        globalDtorPos = start;
        // Where each ring word landed; Emit never changes a call word or
        // anything before it, but positions are read, not assumed.
        Array<int32_t> positions;
        positions.Resize(count);
        for (int32_t i = 0; i < count; ++i) {
            positions[i] = code.count;
            Emit(globalDtorWords.At(i));
        }
        for (const GlobalDtorCall& call : globalDtorCalls) {
            const int32_t at = positions[count - call.ringCount - 1];
            if (Is(code[at], VmOp::call))
                code[at] = VmWord(VmOp::call, call.functionPosition - at - 1);
        }
        Emit(VmWord(VmOp::ret));
    }
    if (jumpTargets.Add(code.count) < 0 || loopHeads.Add(code.count) < 0)
        codeFailed = 1;
}

// Where a jump ends after following the chain of its set from target:
// the same target when the chain loops (only a jump to itself ends a chain
// in the words' own terms, so a cycle is found by a second walker moving at
// twice the speed). Jump-table words are data and end the walk.
int32_t ScriptCompiler::FollowJumpChain(int32_t target, VmOp opcode) const
{
    const JumpChain chain = ChainOf(opcode);
    const auto next = [this, chain](int32_t at) {
        if (at < 0 || at >= code.count || IsInSwitchTable(at))
            return -1;
        const uint32_t word = code[at];
        if (!InChain(chain, OpcodeOf(word)) || OperandOf(word) == -1)
            return -1;
        return at + 1 + OperandOf(word);
    };
    int32_t slow = target;
    int32_t fast = target;
    for (;;) {
        const int32_t step = next(fast);
        if (step < 0)
            return fast;
        const int32_t second = next(step);
        if (second < 0)
            return step;
        fast = second;
        slow = next(slow);
        if (slow == fast)
            return target;
    }
}

void ScriptCompiler::ThreadJumps()
{
    for (int32_t j = 0; j < code.count; ++j) {
        const uint32_t word = code[j];
        if (ChainOf(OpcodeOf(word)) == JumpChain::None || IsInSwitchTable(j))
            continue;
        const int32_t target = j + 1 + OperandOf(word);
        const int32_t final = FollowJumpChain(target, OpcodeOf(word));
        if (final != target)
            code[j] = WithOperand(word, final - j - 1);
    }
    GenerateGlobalDtor();
}
