#pragma once
// The emitter's pattern tables: which words fuse into which, written once as
// rows and turned into 256-entry lookups by opcode at compile time, so that
// every rule of ScriptCompiler::Emit is one or two table reads.
//
// Rows are {previous, incoming, fused} triples or {second previous,
// previous, incoming, fused} quadruples; kNoOpcode (halt) marks "none".
// The order of the rules lives in the emitter (script/compiler/CodeEmitter.cpp).
#include <array>
#include <climits>
#include <cstdint>

#include "script/vm/VmOpcodes.h"

namespace Peephole {

inline constexpr VmOp kNoOpcode = VmOp::halt;

struct Pair {
    VmOp from;
    VmOp to;
};

struct Triple {
    VmOp previous;
    VmOp incoming;
    VmOp fused;
};

struct Quadruple {
    VmOp secondPrevious;
    VmOp previous;
    VmOp incoming;
    VmOp fused;
};

// A compare followed by a pop-and-branch: the branch taken when the compare
// holds (after ibnz_p) and the inverse one (after ibz_p; none for floats).
struct CompareBranch {
    VmOp compare;
    VmOp whenTrue;
    VmOp whenFalse;
};

// Interpreter modes: float loads and stores run as their 32-bit neighbours.
inline constexpr Pair kInterpreterFloatForms[] = {
    {VmOp::lpush32f, VmOp::lpush32},           {VmOp::gload32f, VmOp::gload32},
    {VmOp::gstore32f, VmOp::gstore32},         {VmOp::gstore32f_np, VmOp::gstore32_np},
    {VmOp::lstore32f, VmOp::lstore32},         {VmOp::lstore32f_np, VmOp::lstore32_np},
    {VmOp::pload32f, VmOp::pload32},           {VmOp::pload32f_imm, VmOp::pload32_imm},
    {VmOp::pstore32f_imm, VmOp::pstore32_imm}, {VmOp::pstore32f_imm_np, VmOp::pstore32_imm_np},
};

inline constexpr CompareBranch kCompareBranches[] = {
    {VmOp::icmpz, VmOp::ibz_p, VmOp::ibnz_p},   {VmOp::icmpeq, VmOp::ibeq, VmOp::ibne},
    {VmOp::icmpne, VmOp::ibne, VmOp::ibeq},     {VmOp::icmplt, VmOp::iblt, VmOp::ibge},
    {VmOp::icmple, VmOp::ible, VmOp::ibgt},     {VmOp::icmpgt, VmOp::ibgt, VmOp::ible},
    {VmOp::icmpge, VmOp::ibge, VmOp::iblt},     {VmOp::uicmplt, VmOp::uiblt, VmOp::uibge},
    {VmOp::uicmple, VmOp::uible, VmOp::uibgt},  {VmOp::uicmpgt, VmOp::uibgt, VmOp::uible},
    {VmOp::uicmpge, VmOp::uibge, VmOp::uiblt},  {VmOp::fcmpeq, VmOp::fbeq, kNoOpcode},
    {VmOp::fcmpne, VmOp::fbne, kNoOpcode},      {VmOp::fcmplt, VmOp::fblt, kNoOpcode},
    {VmOp::fcmple, VmOp::fble, kNoOpcode},      {VmOp::fcmpgt, VmOp::fbgt, kNoOpcode},
    {VmOp::fcmpge, VmOp::fbge, kNoOpcode},      {VmOp::dcmpeq, VmOp::dbeq, kNoOpcode},
    {VmOp::dcmpne, VmOp::dbne, kNoOpcode},      {VmOp::dcmplt, VmOp::dblt, kNoOpcode},
    {VmOp::dcmple, VmOp::dble, kNoOpcode},      {VmOp::dcmpgt, VmOp::dbgt, kNoOpcode},
    {VmOp::dcmpge, VmOp::dbge, kNoOpcode},
};

// lstore32 after lpush32 s and X k (rule 7b) or X (rule 7c).
inline constexpr Quadruple kLocalConstStores[] = {
    {VmOp::lpush32, VmOp::iadd_iconst, VmOp::lstore32, VmOp::liadd_iconst},
    {VmOp::lpush32, VmOp::fadd_iconst, VmOp::lstore32, VmOp::lfadd_iconst},
};
inline constexpr Quadruple kLocalBinaryStores[] = {
    {VmOp::lpush32, VmOp::iadd, VmOp::lstore32, VmOp::liadd},
    {VmOp::lpush32, VmOp::isub, VmOp::lstore32, VmOp::lisub},
    {VmOp::lpush32, VmOp::fadd, VmOp::lstore32, VmOp::lfadd},
    {VmOp::lpush32, VmOp::fsub, VmOp::lstore32, VmOp::lfsub},
    {VmOp::lpush32, VmOp::fmul, VmOp::lstore32, VmOp::lfmul},
    {VmOp::lpush32, VmOp::fdiv, VmOp::lstore32, VmOp::lfdiv},
};

// A pointer load by index after a constant index (rule 8).
inline constexpr Pair kImmediateLoads[] = {
    {VmOp::pload8, VmOp::pload8_imm},     {VmOp::pload8u, VmOp::pload8u_imm},
    {VmOp::pload16, VmOp::pload16_imm},   {VmOp::pload16u, VmOp::pload16u_imm},
    {VmOp::pload32, VmOp::pload32_imm},   {VmOp::pload32f, VmOp::pload32f_imm},
    {VmOp::pload64d, VmOp::pload64d_imm}, {VmOp::ploadptr, VmOp::ploadptr_imm},
};

// A binary operator after a constant push (rule 10).
inline constexpr Triple kConstantOperands[] = {
    {VmOp::push_iconst, VmOp::iadd, VmOp::iadd_iconst}, {VmOp::push_fconst, VmOp::fadd, VmOp::fadd_iconst},
    {VmOp::push_iconst, VmOp::iand, VmOp::iand_iconst}, {VmOp::push_iconst, VmOp::ior, VmOp::ior_iconst},
    {VmOp::push_iconst, VmOp::ixor, VmOp::ixor_iconst}, {VmOp::push_iconst, VmOp::ishl, VmOp::ishl_iconst},
    {VmOp::push_iconst, VmOp::ishr, VmOp::ishr_iconst}, {VmOp::push_iconst, VmOp::isar, VmOp::isar_iconst},
    {VmOp::push_iconst, VmOp::imul, VmOp::imul_iconst},
};

// Words that change nothing (tail rule 1), with the operand that makes them so.
struct Identity {
    VmOp opcode;
    int32_t operand;
};
inline constexpr Identity kIdentities[] = {
    {VmOp::lmove32, 0},     {VmOp::lmoveptr, 0},    {VmOp::ior_iconst, 0}, {VmOp::ixor_iconst, 0},
    {VmOp::ishl_iconst, 0}, {VmOp::ishr_iconst, 0}, {VmOp::isar_iconst, 0}, {VmOp::iadd_iconst, 0},
    {VmOp::imul_iconst, 1},
};

// An access through the address of a local, as the local form (tail rule 6).
inline constexpr Pair kLocalForms[] = {
    {VmOp::pload32_imm, VmOp::lpush32},          {VmOp::pload32f_imm, VmOp::lpush32f},
    {VmOp::pload64d_imm, VmOp::lpush64d},        {VmOp::ploadptr_imm, VmOp::lpushptr},
    {VmOp::pstore32_imm, VmOp::lstore32},        {VmOp::pstore32f_imm, VmOp::lstore32f},
    {VmOp::pstore32_imm_np, VmOp::lstore32_np},  {VmOp::pstore32f_imm_np, VmOp::lstore32f_np},
    {VmOp::pstore64d_imm, VmOp::lstore64d},      {VmOp::pstore64d_imm_np, VmOp::lstore64d_np},
    {VmOp::pstoreptr_imm, VmOp::lstoreptr},      {VmOp::pstoreptr_imm_np, VmOp::lstoreptr_np},
};

// The branch that goes where the other does not (jump resolution, step 3).
inline constexpr Pair kInverseBranches[] = {
    {VmOp::ibz_p, VmOp::ibnz_p}, {VmOp::ibz, VmOp::ibnz},   {VmOp::ibeq, VmOp::ibne},
    {VmOp::iblt, VmOp::ibge},    {VmOp::ible, VmOp::ibgt},  {VmOp::uiblt, VmOp::uibge},
    {VmOp::uible, VmOp::uibgt},  {VmOp::pcmpeq, VmOp::pcmpne}, {VmOp::pcmpz, VmOp::pcmpnz},
};

// Lookups by opcode, kNoOpcode where a row is absent.
using OpcodeMap = std::array<VmOp, 256>;

constexpr OpcodeMap Identical()
{
    OpcodeMap map{};
    for (int i = 0; i < 256; ++i)
        map[i] = VmOp(i);
    return map;
}

constexpr OpcodeMap Empty()
{
    OpcodeMap map{};
    map.fill(kNoOpcode);
    return map;
}

template <size_t N>
constexpr OpcodeMap FromPairs(const Pair (&rows)[N], OpcodeMap map, bool bothWays)
{
    for (const Pair& row : rows) {
        map[uint8_t(row.from)] = row.to;
        if (bothWays)
            map[uint8_t(row.to)] = row.from;
    }
    return map;
}

inline constexpr OpcodeMap kInterpreterOpcode = FromPairs(kInterpreterFloatForms, Identical(), false);
inline constexpr OpcodeMap kImmediateLoadOf = FromPairs(kImmediateLoads, Empty(), false);
inline constexpr OpcodeMap kLocalFormOf = FromPairs(kLocalForms, Empty(), false);
inline constexpr OpcodeMap kInverseBranchOf = FromPairs(kInverseBranches, Empty(), true);

constexpr OpcodeMap CompareBranchMap(bool whenTrue)
{
    OpcodeMap map = Empty();
    for (const CompareBranch& row : kCompareBranches)
        map[uint8_t(row.compare)] = whenTrue ? row.whenTrue : row.whenFalse;
    return map;
}
inline constexpr OpcodeMap kBranchWhenTrue = CompareBranchMap(true);
inline constexpr OpcodeMap kBranchWhenFalse = CompareBranchMap(false);

// The previous opcode a constant-operand fusion needs, and its result.
constexpr OpcodeMap ConstantOperandMap(bool fused)
{
    OpcodeMap map = Empty();
    for (const Triple& row : kConstantOperands)
        map[uint8_t(row.incoming)] = fused ? row.fused : row.previous;
    return map;
}
inline constexpr OpcodeMap kConstantOperandPrevious = ConstantOperandMap(false);
inline constexpr OpcodeMap kConstantOperandFused = ConstantOperandMap(true);

template <size_t N>
constexpr OpcodeMap QuadrupleMap(const Quadruple (&rows)[N])
{
    OpcodeMap map = Empty();
    for (const Quadruple& row : rows)
        map[uint8_t(row.previous)] = row.fused;
    return map;
}
inline constexpr OpcodeMap kLocalConstStoreOf = QuadrupleMap(kLocalConstStores);
inline constexpr OpcodeMap kLocalBinaryStoreOf = QuadrupleMap(kLocalBinaryStores);

// kNoIdentity lies outside every 24-bit operand.
inline constexpr int32_t kNoIdentity = INT32_MIN;

constexpr std::array<int32_t, 256> IdentityOperands()
{
    std::array<int32_t, 256> operands{};
    operands.fill(kNoIdentity);
    for (const Identity& row : kIdentities)
        operands[uint8_t(row.opcode)] = row.operand;
    return operands;
}
inline constexpr std::array<int32_t, 256> kIdentityOperand = IdentityOperands();

// The stage-1 rule an incoming opcode may take: one lookup instead of a
// chain of tests per word.
enum class IncomingRule : uint8_t {
    None,
    Return,             // rule 1
    AddCount,           // rule 2
    ScaleIndex,         // rule 3
    PopBranch,          // rule 4
    NormalisingBranch,  // rule 5
    Normalise,          // rule 6
    LocalStore,         // rule 7
    IndexedLoad,        // rule 8
    ImmediateOffset,    // rule 9
    ConstantOperand,    // rule 10
    LocalConstant,      // rule 11
    LocalPooledConstant,  // rule 12
};

constexpr std::array<IncomingRule, 256> IncomingRules()
{
    std::array<IncomingRule, 256> rules{};
    rules.fill(IncomingRule::None);
    for (int i = uint8_t(VmOp::pload8_imm); i <= uint8_t(VmOp::pstoreptr_imm_np); ++i)
        rules[i] = IncomingRule::ImmediateOffset;
    rules[uint8_t(VmOp::aadd_iconst)] = IncomingRule::ImmediateOffset;
    for (const Pair& row : kImmediateLoads)
        rules[uint8_t(row.from)] = IncomingRule::IndexedLoad;
    for (const Triple& row : kConstantOperands)
        rules[uint8_t(row.incoming)] = IncomingRule::ConstantOperand;
    rules[uint8_t(VmOp::ret)] = IncomingRule::Return;
    rules[uint8_t(VmOp::pop)] = IncomingRule::AddCount;
    rules[uint8_t(VmOp::push_raw)] = IncomingRule::AddCount;
    rules[uint8_t(VmOp::pushz_raw)] = IncomingRule::AddCount;
    rules[uint8_t(VmOp::aadd)] = IncomingRule::ScaleIndex;
    rules[uint8_t(VmOp::ibz_p)] = IncomingRule::PopBranch;
    rules[uint8_t(VmOp::ibnz_p)] = IncomingRule::PopBranch;
    rules[uint8_t(VmOp::icmpnz_bz)] = IncomingRule::NormalisingBranch;
    rules[uint8_t(VmOp::icmpnz_bnz)] = IncomingRule::NormalisingBranch;
    rules[uint8_t(VmOp::icmpnz)] = IncomingRule::Normalise;
    rules[uint8_t(VmOp::lstore32)] = IncomingRule::LocalStore;
    rules[uint8_t(VmOp::push_iconst)] = IncomingRule::LocalConstant;
    rules[uint8_t(VmOp::pushc_iconst)] = IncomingRule::LocalPooledConstant;
    return rules;
}
inline constexpr std::array<IncomingRule, 256> kIncomingRuleOf = IncomingRules();

// The opcodes a last word may have for some tail rule to apply.
constexpr std::array<bool, 256> TailCandidates()
{
    std::array<bool, 256> candidates{};
    for (const Identity& row : kIdentities)
        candidates[uint8_t(row.opcode)] = true;
    for (const Pair& row : kLocalForms)
        candidates[uint8_t(row.from)] = true;
    for (VmOp op : {VmOp::aadd, VmOp::iadd_iconst, VmOp::ibeq, VmOp::ibne})
        candidates[uint8_t(op)] = true;
    return candidates;
}
inline constexpr std::array<bool, 256> kTailCandidate = TailCandidates();

static_assert(kIncomingRuleOf[uint8_t(VmOp::pload32)] == IncomingRule::IndexedLoad);
static_assert(kIncomingRuleOf[uint8_t(VmOp::pstore64d_imm)] == IncomingRule::ImmediateOffset);
static_assert(kIncomingRuleOf[uint8_t(VmOp::imul)] == IncomingRule::ConstantOperand);
static_assert(kInterpreterOpcode[uint8_t(VmOp::lpush32f)] == VmOp::lpush32);
static_assert(kBranchWhenFalse[uint8_t(VmOp::icmplt)] == VmOp::ibge);
static_assert(kBranchWhenFalse[uint8_t(VmOp::fcmplt)] == kNoOpcode);
static_assert(kInverseBranchOf[uint8_t(VmOp::ibge)] == VmOp::iblt);
static_assert(kLocalConstStoreOf[uint8_t(VmOp::fadd_iconst)] == VmOp::lfadd_iconst);

}  // namespace Peephole
