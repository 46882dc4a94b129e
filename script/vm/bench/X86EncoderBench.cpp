// The JIT's x86 encoder against asmjit's x86::Assembler (Debian's 32-bit
// library, validation off, when the build found it): one fixed mix of a
// million instructions of the forms the JIT uses (MOV, ADD, CMP with
// register, immediate and SIB memory operands, SSE loads, stores and
// arithmetic, SETcc, LEA) encoded into a preallocated buffer. The counter
// Minstr is in millions per second, that is instructions per microsecond.
// The mix avoids the forms where the two choose
// different encodings (ADD of +-1, LEA of a bare register), so both must
// produce the same number of bytes; a difference stops the benchmark.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "script/vm/jit/X86Assembler.h"

#if ENGINE_HAVE_ASMJIT
#include <asmjit/x86.h>
#endif

namespace {

// Sizes the mix and both code buffers, and enters the Minstr counter as 1000000 / 1e6 = 1.0 per
// iteration, so a change here carries through to all of them.
constexpr int32_t kEncoderMixCount = 1000000;

// Count must stay last: it is the modulus of the draw in EncoderMix, 18 as the list stands. A new
// form needs a case in both encoders, or one of them emits nothing for it and the length check
// fails.
enum class MixForm : uint8_t {
    MovRegReg, MovRegImm, MovRegMem, MovMemReg, AddRegReg, AddRegImm8, AddRegImm32, AddRegMem,
    CmpRegImm, CmpRegReg, CmpMemImm, MovdLoad, MovqLoad, MovsdStore, AddsdRegReg, MulssRegMem,
    Setcc, Lea, Count
};

// One drawn instruction, independent of either encoder. Fields that a form does not use are filled
// all the same, so a MovRegReg also has a displacement and an immediate that nobody reads.
struct MixInstruction {
    MixForm form;
    uint8_t a, b;                               // cache registers 0-3, SSE registers 0-7
    uint8_t sib;                                // memory: [EBX + ECX*4 + disp] instead of [EDI + disp]
    int32_t displacement;
    int32_t immediate;
};

// Builds the mix on the first call and hands out the same vector afterwards. Both benchmarks fetch
// it before their timed loop, so generating it is not measured and both encode identical input.
const std::vector<MixInstruction>& EncoderMix()
{
    static const std::vector<MixInstruction> mix = [] {
        // The fixed seed makes the mix repeatable, since the standard defines the output of
        // mt19937 exactly. The draws are consumed in sequence, so adding or removing one below
        // changes every later instruction.
        std::mt19937 rng(2024);
        std::vector<MixInstruction> all(kEncoderMixCount);
        for (MixInstruction& in : all) {
            in.form = MixForm(rng() % uint32_t(MixForm::Count));
            in.a = uint8_t(rng() % 4);
            in.b = uint8_t(rng() % 4);
            in.sib = uint8_t(rng() % 2);
            // The draw 0 to 95 becomes -48 to 47 and then -192 to 188 in steps of 4. Values from
            // -128 to 124 fit an 8-bit displacement and the rest need 32 bits, so both lengths
            // occur.
            in.displacement = 4 * (int32_t(rng() % 96) - 48);
            // An encoder may leave out a displacement of zero with these base registers. Replacing
            // it keeps a displacement in every memory operand.
            if (in.displacement == 0)
                in.displacement = 4;
            // SSE forms draw their registers again from all eight. The two extra numbers are taken
            // only here, so how far the generator advances depends on the form.
            if (in.form == MixForm::MovdLoad || in.form == MixForm::MovqLoad || in.form == MixForm::MovsdStore ||
                in.form == MixForm::AddsdRegReg || in.form == MixForm::MulssRegMem) {
                in.a = uint8_t(rng() % 8);
                in.b = uint8_t(rng() % 8);
            }
            bool wide = in.form == MixForm::AddRegImm32 || in.form == MixForm::MovRegImm;
            // Setting bit 8 keeps 0 to 255 out of the wide draw. The other draw gives -100 to 99,
            // which fits a sign-extended byte.
            in.immediate = wide ? int32_t(rng() | 0x100) : int32_t(rng() % 200) - 100;
            // Applied to every form, not just ADD, so MOV and CMP never see these values either.
            // In the narrow draw 2 therefore stands for three of the 200 results: -1, 1 and 2
            // itself.
            if (in.immediate == 1 || in.immediate == -1)
                in.immediate = 2;
        }
        return all;
    }();
    return mix;
}

X86Operand MixMemory(const MixInstruction& in, int32_t sizeKind)
{
    using namespace X86Reg;
    // The scale is given as the factor itself: sib set and displacement 8 give [EBX + ECX*4 + 8].
    // AsmjitMemory has to describe the same address.
    X86Operand address = in.sib ? X86Address(Ebx, Ecx, 4, in.displacement) : X86Address(Edi, in.displacement);
    return X86Sized(address, sizeKind);
}

// Appends the whole mix to x without resetting it, so the caller decides where the code starts.
// Each case must request the same instruction as its counterpart in EncodeMixAsmjit, otherwise the
// two rates compare different work.
void EncodeMixOurs(X86Assembler& x, const std::vector<MixInstruction>& mix)
{
    using namespace X86Reg;
    for (const MixInstruction& in : mix) {
        const X86Operand& a = X86Register(in.a);
        const X86Operand& b = X86Register(in.b);
        const X86Operand& xa = X86Register(Xmm0 + in.a);
        const X86Operand& xb = X86Register(Xmm0 + in.b);
        switch (in.form) {
        case MixForm::MovRegReg: x.Mov(a, b); break;
        case MixForm::MovRegImm: x.Mov(a, X86Immediate(in.immediate)); break;
        case MixForm::MovRegMem: x.Mov(a, MixMemory(in, X86Size::Dword)); break;
        case MixForm::MovMemReg: x.Mov(MixMemory(in, X86Size::Dword), a); break;
        case MixForm::AddRegReg: x.Add(a, b); break;
        // The two forms differ only in the range their immediate was drawn from, so one call
        // serves both.
        case MixForm::AddRegImm8:
        case MixForm::AddRegImm32: x.Add(a, X86Immediate(in.immediate)); break;
        case MixForm::AddRegMem: x.Add(a, MixMemory(in, X86Size::Dword)); break;
        case MixForm::CmpRegImm: x.Cmp(a, X86Immediate(in.immediate)); break;
        case MixForm::CmpRegReg: x.Cmp(a, b); break;
        case MixForm::CmpMemImm: x.Cmp(MixMemory(in, X86Size::Dword), X86Immediate(in.immediate)); break;
        case MixForm::MovdLoad: x.Movd(xa, MixMemory(in, X86Size::Dword)); break;
        case MixForm::MovqLoad: x.Movq(xa, MixMemory(in, X86Size::Qword)); break;
        case MixForm::MovsdStore: x.Movsd(MixMemory(in, X86Size::Qword), xa); break;
        case MixForm::AddsdRegReg: x.Addsd(xa, xb); break;
        case MixForm::MulssRegMem: x.Mulss(xa, MixMemory(in, X86Size::Dword)); break;
        // b is 0 to 3 here, giving condition indices 1 to 4. For b = 2 the index is 3, condition
        // L, which is kConditions[2] on the asmjit side.
        case MixForm::Setcc: x.Setcc(1 + in.b, X86View8(a)); break;
        // LEA only computes the address and reads no memory, so the operand has no access size to
        // state.
        case MixForm::Lea: x.Lea(a, MixMemory(in, X86Size::Implied)); break;
        case MixForm::Count: break;
        }
    }
}

void BM_EncoderOurs(benchmark::State& state)
{
    const std::vector<MixInstruction>& mix = EncoderMix();
    X86Assembler assembler;
    // Eight bytes per instruction is a bound on the average, not on each one: MULSS with SIB and a
    // 32-bit displacement takes 9 (3 opcode bytes, ModRM, SIB, 4), but the register forms take 2
    // to 6.
    assembler.code.Reserve(kEncoderMixCount * 8);
    for (auto _ : state) {
        // EncodeMixOurs appends, so without this the passes would pile up beyond the reserved
        // space and the loop would time buffer growth.
        assembler.ResetCode();
        EncodeMixOurs(assembler, mix);
        benchmark::DoNotOptimize(assembler.Code()[assembler.CodeLength() - 1]);
    }
    state.counters["bytes"] = double(assembler.CodeLength());
    // The library multiplies the value by the iteration count and divides by the elapsed time.
    // With 1.0 per iteration, a pass of 10 ms reports 100.
    state.counters["Minstr"] =
        benchmark::Counter(double(kEncoderMixCount) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_EncoderOurs)->Unit(benchmark::kMillisecond);

#if ENGINE_HAVE_ASMJIT
namespace aj = asmjit;

// asmjit takes the index scale as a shift, so 2 here means the factor 4 of MixMemory. The size is
// in bytes, and 0 leaves it unspecified for LEA.
aj::x86::Mem AsmjitMemory(const MixInstruction& in, uint32_t size)
{
    if (in.sib)
        return aj::x86::Mem(aj::x86::ebx, aj::x86::ecx, 2, in.displacement, size);
    return aj::x86::Mem(aj::x86::edi, in.displacement, size);
}

void EncodeMixAsmjit(aj::x86::Assembler& x, const std::vector<MixInstruction>& mix)
{
    // Ordered by x86 register number (EAX 0, ECX 1, EDX 2, EBX 3), so an index names the same
    // register as X86Register does in EncodeMixOurs.
    static const aj::x86::Gp kGp[4] = {aj::x86::eax, aj::x86::ecx, aj::x86::edx, aj::x86::ebx};
    static const aj::x86::Gp kGp8[4] = {aj::x86::al, aj::x86::cl, aj::x86::dl, aj::x86::bl};
    static const aj::x86::Xmm kXmm[8] = {aj::x86::xmm0, aj::x86::xmm1, aj::x86::xmm2, aj::x86::xmm3,
                                         aj::x86::xmm4, aj::x86::xmm5, aj::x86::xmm6, aj::x86::xmm7};
    // The condition codes of indices 1-4 (E, NE, L, LE).
    static const aj::x86::CondCode kConditions[4] = {aj::x86::CondCode::kE, aj::x86::CondCode::kNE,
                                                     aj::x86::CondCode::kL, aj::x86::CondCode::kLE};
    for (const MixInstruction& in : mix) {
        const aj::x86::Gp& a = kGp[in.a];
        const aj::x86::Gp& b = kGp[in.b];
        switch (in.form) {
        case MixForm::MovRegReg: x.mov(a, b); break;
        case MixForm::MovRegImm: x.mov(a, aj::Imm(in.immediate)); break;
        case MixForm::MovRegMem: x.mov(a, AsmjitMemory(in, 4)); break;
        case MixForm::MovMemReg: x.mov(AsmjitMemory(in, 4), a); break;
        case MixForm::AddRegReg: x.add(a, b); break;
        case MixForm::AddRegImm8:
        case MixForm::AddRegImm32: x.add(a, aj::Imm(in.immediate)); break;
        case MixForm::AddRegMem: x.add(a, AsmjitMemory(in, 4)); break;
        case MixForm::CmpRegImm: x.cmp(a, aj::Imm(in.immediate)); break;
        case MixForm::CmpRegReg: x.cmp(a, b); break;
        case MixForm::CmpMemImm: x.cmp(AsmjitMemory(in, 4), aj::Imm(in.immediate)); break;
        case MixForm::MovdLoad: x.movd(kXmm[in.a], AsmjitMemory(in, 4)); break;
        case MixForm::MovqLoad: x.movq(kXmm[in.a], AsmjitMemory(in, 8)); break;
        case MixForm::MovsdStore: x.movsd(AsmjitMemory(in, 8), kXmm[in.a]); break;
        case MixForm::AddsdRegReg: x.addsd(kXmm[in.a], kXmm[in.b]); break;
        case MixForm::MulssRegMem: x.mulss(kXmm[in.a], AsmjitMemory(in, 4)); break;
        case MixForm::Setcc: x.set(kConditions[in.b], kGp8[in.a]); break;
        case MixForm::Lea: x.lea(a, AsmjitMemory(in, 0)); break;
        case MixForm::Count: break;
        }
    }
}

void BM_EncoderAsmjit(benchmark::State& state)
{
    const std::vector<MixInstruction>& mix = EncoderMix();
    aj::CodeHolder code;
    code.init(aj::Environment(aj::Arch::kX86));
    aj::x86::Assembler assembler(&code);
    // The same reservation as for the JIT's encoder, so neither loop should pay for growing its
    // buffer.
    code.reserveBuffer(&code.textSection()->buffer(), size_t(kEncoderMixCount) * 8);

    // Needs no reservation, because this encoder runs once, outside the timed loop, just to supply
    // the length to compare with.
    X86Assembler ours;
    EncodeMixOurs(ours, mix);
    EncodeMixAsmjit(assembler, mix);
    // Compares the total length of one pass of each encoder, not the bytes themselves.
    if (assembler.offset() != size_t(ours.CodeLength())) {
        state.SkipWithError("asmjit and the JIT's encoder produced different lengths for the same forms");
        return;
    }
    for (auto _ : state) {
        // Rewinds the cursor so that each pass overwrites the last one in place, the first timed
        // pass overwriting the one made for the check. The offset after the loop is thus the
        // length of a single pass.
        assembler.setOffset(0);
        EncodeMixAsmjit(assembler, mix);
        benchmark::DoNotOptimize(code.textSection()->buffer().data()[assembler.offset() - 1]);
    }
    state.counters["bytes"] = double(assembler.offset());
    state.counters["Minstr"] =
        benchmark::Counter(double(kEncoderMixCount) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_EncoderAsmjit)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
