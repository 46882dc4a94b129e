// Every instruction operation of the encoder, with each register of its
// class and register, immediate and memory operands where the form exists,
// decoded by Capstone in 32-bit mode: the decoded mnemonic and operands are
// the ones asked for, the decoder consumes exactly the emitted bytes, and no
// prefix appears beyond those the operation may carry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "script/vm/jit/X86Assembler.h"
#include "script/vm/tests/JitTestSupport.h"

namespace X86EncoderDecodeTests {

using namespace X86Reg;

// One instruction to emit together with what the decoder should report for it. The builder
// functions below fill a list of these, and CheckCase compares each one with the decoded bytes.
struct EncodingCase {
    std::string name;
    // Runs long after the case was built, so it has to own copies of its operands.
    std::function<void(X86Assembler&)> emit;
    std::string mnemonic;                       // as Capstone names it
    // In the order in which Capstone lists them, which is not the order of the call for some
    // forms, such as TEST of a register with memory.
    std::vector<DecodedOperand> operands;
    // A permitted set, not a required one: a prefix that is absent is not reported by the prefix
    // check.
    std::vector<uint8_t> prefixes;              // those the form may carry
    // Switched off where the size reported for a memory operand is not to be compared, as for LEA
    // and the SSE table.
    bool checkMemorySize = true;
    bool unorderedOperands = false;             // XCHG: either order
};

// Eight dword, eight word and four byte registers; the byte views stop at BL because the next
// numbers have no low-byte register in 32-bit code.
const int32_t kGeneralRegisters[] = {Eax, Ecx, Edx, Ebx, Esp, Ebp, Esi, Edi, Ax, Cx, Dx, Bx,
                                     Sp,  Bp,  Si,  Di,  Al,  Cl,  Dl,  Bl};
const int32_t kSseRegisters[] = {Xmm0, Xmm1, Xmm2, Xmm3, Xmm4, Xmm5, Xmm6, Xmm7};
// Values on both sides of the edges where an encoding changes: 127 and -128 fit a signed byte, 128
// and -129 do not. 0x80000000 is a dword only when read as unsigned. FitsSize drops those too
// large for a narrower operand.
const int64_t kImmediates[] = {0, 1, -1, 127, 128, -128, -129, 0x7FFFFFFF, 0x80000000LL};
const int32_t kIntegerSizes[] = {X86Size::Dword, X86Size::Word, X86Size::Byte};
// Indexed by condition number; entry 0 is a placeholder that the loops skip by starting at 1.
const char* const kSetcc[X86Condition::Count] = {"",     "sete",  "setne", "setl",  "setle", "setg", "setge",
                                                 "setb", "setbe", "seta",  "setae", "setp",  "setnp"};

// [EAX], [EBP], [ESP], [ESP + 8], [EAX + 127], [EAX + 128], [EBX + ECX*4 - 4],
// [EDX*8 + disp32] without base, an absolute address above 2 GiB.
const X86Operand kAddresses[] = {
    X86Address(Eax, 0),          X86Address(Ebp, 0),   X86Address(Esp, 0),
    X86Address(Esp, 8),          X86Address(Eax, 127), X86Address(Eax, 128),
    X86Address(Ebx, Ecx, 4, -4), X86Address(None, Edx, 8, 0x12345678), X86Address(None, 0x80001000LL),
};

// The default covers Dword and also any size kind not listed, so a caller that must tell an
// implied size apart has to test for it first, as Expect does.
int32_t SizeBytes(int32_t sizeKind)
{
    switch (sizeKind) {
    case X86Size::Byte: return 1;
    case X86Size::Word: return 2;
    case X86Size::Qword: return 8;
    case X86Size::Sse: return 16;
    default: return 4;
    }
}

// Accepts what fits either as signed or as unsigned, so a byte takes -128 to 255: 128 passes and
// -129 does not. Meant for operands of up to 32 bits, as a 64-bit size would shift by the full
// width.
bool FitsSize(int64_t value, int32_t sizeKind)
{
    int32_t bits = SizeBytes(sizeKind) * 8;
    return value >= -(int64_t(1) << (bits - 1)) && value <= (int64_t(1) << bits) - 1;
}

// Reads the low bits of the value as a signed number of the given size. Flipping the sign bit and
// subtracting its weight does this without a branch: for a byte, 128 gives 0x80, flipped to 0,
// less 128 is -128, while -1 gives 0xFF, flipped to 127, less 128 is -1.
int64_t SignExtended(int64_t value, int32_t sizeKind)
{
    int32_t bits = SizeBytes(sizeKind) * 8;
    uint64_t sign = uint64_t(1) << (bits - 1);
    uint64_t raw = uint64_t(value) & ((sign << 1) - 1);
    return int64_t(raw ^ sign) - int64_t(sign);
}

// Text for failure messages only; nothing compares it. A memory operand ends with its size kind,
// so the same address at two sizes gives two distinct names.
std::string Describe(const X86Operand& op)
{
    if (op.IsRegister())
        return JitRegisterName(op.base);
    if (op.IsImmediate())
        return std::to_string(op.displacement);
    std::string text = "[";
    if (op.base != None)
        text += JitRegisterName(op.base);
    if (op.index != None)
        text += "+" + JitRegisterName(op.index) + "*" + std::to_string(op.scale);
    return text + "+" + std::to_string(op.displacement) + "]/" + std::to_string(op.sizeKind);
}

// Translates an operand as asked for into the form the decoder reports, so that SameOperand can
// compare the two field by field.
DecodedOperand Expect(const X86Operand& op)
{
    DecodedOperand decoded;
    if (op.IsRegister()) {
        decoded.kind = DecodedOperand::Register;
        decoded.reg = JitRegisterName(op.base);
    } else if (op.IsImmediate()) {
        decoded.kind = DecodedOperand::Immediate;
        decoded.immediate = op.displacement;
    } else {
        decoded.kind = DecodedOperand::Memory;
        decoded.base = op.base == None ? "" : JitRegisterName(op.base);
        decoded.index = op.index == None ? "" : JitRegisterName(op.index);
        decoded.scale = op.scale;
        // Cut to 32 bits, as the decoder's value is compared as an unsigned number: -4 becomes
        // 0xFFFFFFFC.
        decoded.displacement = uint32_t(op.displacement);
        // An address without a size of its own gets 0, which SameOperand takes as "do not compare
        // the size".
        decoded.size = op.sizeKind == X86Size::Implied ? 0 : SizeBytes(op.sizeKind);
    }
    return decoded;
}

// The wanted operand decides which fields count, so its kind is compared first. The arguments are
// not interchangeable: the width for immediates comes from the decoded side, and a wanted size of
// 0 matches any size.
bool SameOperand(const DecodedOperand& want, const DecodedOperand& got, bool checkSize)
{
    if (want.kind != got.kind)
        return false;
    switch (want.kind) {
    case DecodedOperand::Register: return want.reg == got.reg;
    case DecodedOperand::Immediate: {
        // Only as many low bytes are compared as the decoder gives for the operand, or four when
        // its size is 0 or at least 8. An immediate asked for as 128 and decoded as the byte -128
        // is then equal, both being 0x80 in the low byte, and 0x80000000 matches its sign-extended
        // form.
        int32_t bytes = got.size > 0 && got.size < 8 ? got.size : 4;
        uint64_t mask = (uint64_t(1) << (bytes * 8)) - 1;
        return ((uint64_t(want.immediate) ^ uint64_t(got.immediate)) & mask) == 0;
    }
    default:
        return want.base == got.base && want.index == got.index && want.scale == got.scale &&
               want.displacement == got.displacement && (!checkSize || want.size == 0 || want.size == got.size);
    }
}

// 0x66 is the operand-size prefix; it is allowed for word operands alone, so one in front of a
// dword or byte instruction is reported.
std::vector<uint8_t> WordPrefix(int32_t sizeKind)
{
    return sizeKind == X86Size::Word ? std::vector<uint8_t>{0x66} : std::vector<uint8_t>{};
}

// Collects cases and holds the conversion from operands to expected decoder output. The member
// pointer types let one loop run over many operations of the same shape.
class CaseList {
public:
    using Binary = void (X86Assembler::*)(const X86Operand&, const X86Operand&);
    using Unary = void (X86Assembler::*)(const X86Operand&);

    void Add(EncodingCase c) { cases.push_back(std::move(c)); }

    // Adds a case for a two-operand call. Without an expected list the decoder should report a and
    // b as given; a list replaces them both in number and in order, for calls that the encoder
    // turns into another instruction.
    void AddBinary(const char* mnemonic, Binary op, const X86Operand& a, const X86Operand& b,
                   std::vector<uint8_t> prefixes, std::vector<X86Operand> expected = {})
    {
        std::vector<DecodedOperand> operands;
        for (const X86Operand& e : expected.empty() ? std::vector<X86Operand>{a, b} : expected)
            operands.push_back(Expect(e));
        // The lambda copies the member pointer and both operands, since the references point to
        // locals and temporaries of the builders that are gone when the case runs.
        Add({std::string(mnemonic) + " " + Describe(a) + ", " + Describe(b),
             [op, a, b](X86Assembler& x) { (x.*op)(a, b); }, mnemonic, operands, std::move(prefixes)});
    }

    std::vector<EncodingCase> cases;
};

// Each general register, and each address at each integer size.
std::vector<X86Operand> GeneralDestinations()
{
    // Twenty registers and nine addresses at three sizes make 47 destinations.
    std::vector<X86Operand> all;
    for (int32_t reg : kGeneralRegisters)
        all.push_back(X86Register(reg));
    for (const X86Operand& address : kAddresses)
        for (int32_t size : kIntegerSizes)
            all.push_back(X86Sized(address, size));
    return all;
}

// Covers register, memory and immediate sources for these operations, which share one set of
// operand forms. ADD and SUB by one are singled out, because there the encoder answers with INC or
// DEC.
void AddGroup1AndMov(CaseList& list)
{
    struct Row {
        const char* mnemonic;
        CaseList::Binary op;
    };
    const Row rows[] = {{"add", &X86Assembler::Add}, {"or", &X86Assembler::Or},   {"and", &X86Assembler::And},
                        {"sub", &X86Assembler::Sub}, {"xor", &X86Assembler::Xor}, {"cmp", &X86Assembler::Cmp},
                        {"mov", &X86Assembler::Mov}};
    for (const Row& row : rows) {
        // A std::string, so that the comparisons below look at the text and not at pointers.
        std::string name = row.mnemonic;
        for (const X86Operand& dst : GeneralDestinations()) {
            int32_t size = dst.Size();
            // Both operands must have the same size; the encoder refuses mixed ones.
            for (int32_t reg : kGeneralRegisters)
                if (X86RegisterSize(reg) == size)
                    list.AddBinary(row.mnemonic, row.op, dst, X86Register(reg), WordPrefix(size));
            // A memory source needs a register destination, as x86 has no memory-to-memory form of
            // these.
            if (dst.IsRegister())
                for (const X86Operand& address : kAddresses)
                    list.AddBinary(row.mnemonic, row.op, dst, X86Sized(address, size), WordPrefix(size));
            for (int64_t value : kImmediates) {
                if (!FitsSize(value, size))
                    continue;
                // The step test works on the value as the operand's size sees it, so an all-ones
                // pattern would count as -1.
                int64_t normalized = SignExtended(value, size);
                bool step = (name == "add" || name == "sub") && (normalized == 1 || normalized == -1);
                if (!step) {
                    list.AddBinary(row.mnemonic, row.op, dst, X86Immediate(value), WordPrefix(size));
                    continue;
                }
                // True when the value grows: ADD 1 and SUB -1 give INC, while ADD -1 and SUB 1
                // give DEC. For SUB -1 both comparisons are false, and equal, hence true.
                bool up = (normalized == 1) == (name == "add");
                // INC and DEC carry no immediate, so just the destination is expected.
                list.AddBinary(up ? "inc" : "dec", row.op, dst, X86Immediate(value), WordPrefix(size), {dst});
            }
        }
    }
}

// Adds the one-operand operations, the shifts, TEST, XCHG and SETcc. Later parts reuse the
// destination list but drop the forms that do not exist for memory.
void AddSimpleGeneral(CaseList& list)
{
    struct Row {
        const char* mnemonic;
        CaseList::Unary op;
    };
    const Row rows[] = {{"inc", &X86Assembler::Inc}, {"dec", &X86Assembler::Dec}, {"not", &X86Assembler::Not},
                        {"neg", &X86Assembler::Neg}, {"div", &X86Assembler::Div}, {"idiv", &X86Assembler::Idiv}};
    // The init capture copies the member pointer out of the row, because the rows array is local
    // to this function.
    for (const Row& row : rows)
        for (const X86Operand& dst : GeneralDestinations())
            list.Add({std::string(row.mnemonic) + " " + Describe(dst), [op = row.op, dst](X86Assembler& x) { (x.*op)(dst); },
                      row.mnemonic, {Expect(dst)}, WordPrefix(dst.Size())});

    struct Shift {
        const char* mnemonic;
        CaseList::Binary op;
    };
    const Shift shifts[] = {{"shl", &X86Assembler::Shl}, {"shr", &X86Assembler::Shr}, {"sar", &X86Assembler::Sar}};
    for (const Shift& shift : shifts) {
        for (const X86Operand& dst : GeneralDestinations()) {
            std::vector<uint8_t> prefixes = WordPrefix(dst.Size());
            list.AddBinary(shift.mnemonic, shift.op, dst, X86Register(Cl), prefixes);
            // Counts go into the instruction unmasked, so 127 and 128 are expected back as they
            // are, and a count of 0 still emits a shift.
            for (int64_t count : {0, 1, 5, 127, 128}) {
                // A left shift of a register by one is encoded as an addition of the register to
                // itself. Memory keeps the shift, since ADD cannot take memory on both sides.
                if (count == 1 && shift.op == &X86Assembler::Shl && dst.IsRegister())
                    list.AddBinary("add", shift.op, dst, X86Immediate(count), prefixes, {dst, dst});
                else
                    list.AddBinary(shift.mnemonic, shift.op, dst, X86Immediate(count), prefixes);
            }
        }
    }

    for (const X86Operand& dst : GeneralDestinations()) {
        int32_t size = dst.Size();
        std::vector<uint8_t> prefixes = WordPrefix(size);
        for (int32_t reg : kGeneralRegisters)
            if (X86RegisterSize(reg) == size)
                list.AddBinary("test", &X86Assembler::Test, dst, X86Register(reg), prefixes);
        for (int64_t value : kImmediates)
            if (FitsSize(value, size))
                list.AddBinary("test", &X86Assembler::Test, dst, X86Immediate(value), prefixes);
        // Memory destinations are finished here; what follows needs a register on the left.
        if (!dst.IsRegister())
            continue;
        for (const X86Operand& address : kAddresses) {
            X86Operand memory = X86Sized(address, size);
            // The only encoding of TEST with memory has the register in the reg field, and the
            // decoder lists the memory operand first whichever order was asked for.
            list.AddBinary("test", &X86Assembler::Test, dst, memory, prefixes, {memory, dst});
            list.AddBinary("xchg", &X86Assembler::Xchg, dst, memory, prefixes);
            // Has to follow its AddBinary directly, as it changes the case added last.
            list.cases.back().unorderedOperands = true;
        }
        for (int32_t reg : kGeneralRegisters) {
            if (X86RegisterSize(reg) != size)
                continue;
            // The low four bits of a register number give the register without its width, so this
            // holds for EAX with EAX and AX with AX. The short XCHG form with the accumulator is
            // then 0x90, which decodes as NOP.
            bool accumulators = size != X86Size::Byte && (dst.base & 15) == Eax && (reg & 15) == Eax;
            if (accumulators) {
                list.AddBinary("nop", &X86Assembler::Xchg, dst, X86Register(reg), prefixes);
                list.cases.back().operands.clear();  // 90 is NOP, 66 90 too
                continue;
            }
            list.AddBinary("xchg", &X86Assembler::Xchg, dst, X86Register(reg), prefixes);
            list.cases.back().unorderedOperands = true;
        }
        // The size test sits in the loop condition, so registers wider than a byte add no SETcc
        // cases at all.
        for (int32_t condition = 1; condition < X86Condition::Count && size == X86Size::Byte; ++condition)
            list.Add({std::string(kSetcc[condition]) + " " + Describe(dst),
                      [condition, dst](X86Assembler& x) { x.Setcc(condition, dst); }, kSetcc[condition], {Expect(dst)}, {}});
    }
    // Memory destinations for SETcc need their own loop, because the one above leaves them out
    // early. They are bytes whatever the condition, as SETcc writes one byte.
    for (const X86Operand& address : kAddresses)
        for (int32_t condition = 1; condition < X86Condition::Count; ++condition) {
            X86Operand dst = X86Byte(address);
            list.Add({std::string(kSetcc[condition]) + " " + Describe(dst),
                      [condition, dst](X86Assembler& x) { x.Setcc(condition, dst); }, kSetcc[condition], {Expect(dst)}, {}});
        }
}

// Adds the operations whose destination is a word or dword register, LOCK XADD to memory, and the
// instructions without operands. Byte registers are skipped in the loops, as these operations have
// no byte form here.
void AddWideRegisterForms(CaseList& list)
{
    struct Row {
        const char* mnemonic;
        CaseList::Binary op;
        std::vector<uint8_t> prefixes;
    };
    // Imul also has a three-operand overload; the Binary type of the field selects the one with
    // two. For POPCNT 0xF3 is part of the opcode, so it is allowed at both sizes.
    const Row rows[] = {{"imul", &X86Assembler::Imul, {}},
                        {"bsf", &X86Assembler::Bsf, {}},
                        {"bsr", &X86Assembler::Bsr, {}},
                        {"popcnt", &X86Assembler::Popcnt, {0xF3}}};
    for (const Row& row : rows) {
        for (int32_t reg : kGeneralRegisters) {
            int32_t size = X86RegisterSize(reg);
            if (size == X86Size::Byte)
                continue;
            // A copy for this register, so that the 0x66 added for a word does not leak into the
            // next one.
            std::vector<uint8_t> prefixes = row.prefixes;
            if (size == X86Size::Word)
                prefixes.push_back(0x66);
            for (int32_t src : kGeneralRegisters)
                if (X86RegisterSize(src) == size)
                    list.AddBinary(row.mnemonic, row.op, X86Register(reg), X86Register(src), prefixes);
            for (const X86Operand& address : kAddresses)
                list.AddBinary(row.mnemonic, row.op, X86Register(reg), X86Sized(address, size), prefixes);
        }
    }
    // Relies on EAX to EDI being numbered in sequence.
    for (int32_t reg = Eax; reg <= Edi; ++reg) {
        X86Operand dst = X86Register(reg);
        std::vector<X86Operand> sources;
        for (int32_t src = Eax; src <= Edi; ++src)
            sources.push_back(X86Register(src));
        for (const X86Operand& address : kAddresses)
            sources.push_back(X86Dword(address));
        // The immediates cover both lengths of the three-operand form, a sign-extended byte up to
        // 127 and four bytes from 128 on.
        for (const X86Operand& src : sources)
            for (int64_t value : kImmediates)
                list.Add({"imul " + Describe(dst) + ", " + Describe(src) + ", " + std::to_string(value),
                          [dst, src, value](X86Assembler& x) { x.Imul(dst, src, value); }, "imul",
                          {Expect(dst), Expect(src), Expect(X86Immediate(value))}, {}});
        list.Add({"push " + Describe(dst), [dst](X86Assembler& x) { x.Push(dst); }, "push", {Expect(dst)}, {}});
        list.Add({"pop " + Describe(dst), [dst](X86Assembler& x) { x.Pop(dst); }, "pop", {Expect(dst)}, {}});
        list.Add({"bswap " + Describe(dst), [dst](X86Assembler& x) { x.Bswap(dst); }, "bswap", {Expect(dst)}, {}});
        for (const X86Operand& address : kAddresses) {
            for (int32_t size : {X86Size::Dword, X86Size::Word}) {
                X86Operand memory = X86Sized(address, size);
                // Despite its name this holds the dword register itself in the dword round, and
                // its 16-bit view only in the word round.
                X86Operand reg16 = size == X86Size::Word ? X86View16(dst) : dst;
                // 0xF0 is the LOCK prefix, which the decoder also shows as part of the mnemonic.
                std::vector<uint8_t> prefixes = {0xF0};
                if (size == X86Size::Word)
                    prefixes.push_back(0x66);
                list.AddBinary("lock xadd", &X86Assembler::LockXadd, memory, reg16, prefixes);
            }
        }
    }
    list.Add({"ret", [](X86Assembler& x) { x.Ret(); }, "ret", {}, {}});
    list.Add({"int3", [](X86Assembler& x) { x.Int3(); }, "int3", {}, {}});
    list.Add({"cdq", [](X86Assembler& x) { x.Cdq(); }, "cdq", {}, {}});

    for (int32_t reg : kGeneralRegisters) {
        int32_t size = X86RegisterSize(reg);
        if (size == X86Size::Byte)
            continue;
        X86Operand dst = X86Register(reg);
        // A greater size kind means a narrower register, so this keeps just sources that need
        // widening: a dword destination takes words and bytes, a word destination takes bytes. The
        // loop over memory sources applies the same test.
        for (int32_t src : kGeneralRegisters)
            if (X86RegisterSize(src) > size) {
                list.AddBinary("movsx", &X86Assembler::Movsx, dst, X86Register(src), WordPrefix(size));
                list.AddBinary("movzx", &X86Assembler::Movzx, dst, X86Register(src), WordPrefix(size));
            }
        for (const X86Operand& address : kAddresses)
            for (int32_t sourceSize : {X86Size::Byte, X86Size::Word})
                if (sourceSize > size) {
                    list.AddBinary("movsx", &X86Assembler::Movsx, dst, X86Sized(address, sourceSize), WordPrefix(size));
                    list.AddBinary("movzx", &X86Assembler::Movzx, dst, X86Sized(address, sourceSize), WordPrefix(size));
                }
        // LEA is expected to write the full 32-bit register even when a word register is passed,
        // and without a 0x66 prefix: a destination of AX decodes as EAX.
        X86Operand dst32 = X86View32(dst);
        for (const X86Operand& address : kAddresses) {
            // An address that is just a base register needs no computation, so [EBP] is encoded as
            // a register move. An address that is just a displacement becomes a move of that
            // constant, and the rest stay LEA.
            bool bare = address.base != None && address.index == None && address.displacement == 0;
            if (bare)
                list.AddBinary("mov", &X86Assembler::Lea, dst, address, {}, {dst32, X86Register(address.base)});
            else if (address.base == None && address.index == None)
                list.AddBinary("mov", &X86Assembler::Lea, dst, address, {}, {dst32, X86Immediate(address.displacement)});
            else
                list.AddBinary("lea", &X86Assembler::Lea, dst, address, {}, {dst32, address});
            // LEA does not access memory, so a size the decoder gives for its operand has no
            // meaning.
            list.cases.back().checkMemorySize = false;
        }
    }
}

// Works from a table: each row names the kinds of operand an operation takes, and the loops pair
// every register of one kind with the registers and addresses of the other. Stores to memory that
// the table's forms do not reach are added at the end.
void AddSse(CaseList& list)
{
    // Destination first, source second. Forms with a source named Sse or General also take memory
    // in that place; the last form has memory as its destination instead.
    enum Form { SseFromSse, SseFromGeneral, GeneralFromSse, GeneralOrMemoryFromSse };
    struct Row {
        const char* mnemonic;
        CaseList::Binary op;
        // The one prefix the encoding may carry, or 0 for none.
        uint8_t prefix;
        Form form;
        // Size kind given to the addresses; it describes the operand in memory, so CVTSS2SD reads
        // a Dword though its result is a double.
        int32_t memorySize;
    };
    // MOVD appears under both Movd and Mov, because Mov turns into MOVD when one side is an SSE
    // register. The two directions are separate rows.
    const Row rows[] = {
        {"addss", &X86Assembler::Addss, 0xF3, SseFromSse, X86Size::Dword},
        {"addsd", &X86Assembler::Addsd, 0xF2, SseFromSse, X86Size::Qword},
        {"subss", &X86Assembler::Subss, 0xF3, SseFromSse, X86Size::Dword},
        {"subsd", &X86Assembler::Subsd, 0xF2, SseFromSse, X86Size::Qword},
        {"mulss", &X86Assembler::Mulss, 0xF3, SseFromSse, X86Size::Dword},
        {"mulsd", &X86Assembler::Mulsd, 0xF2, SseFromSse, X86Size::Qword},
        {"divss", &X86Assembler::Divss, 0xF3, SseFromSse, X86Size::Dword},
        {"divsd", &X86Assembler::Divsd, 0xF2, SseFromSse, X86Size::Qword},
        {"sqrtss", &X86Assembler::Sqrtss, 0xF3, SseFromSse, X86Size::Dword},
        {"sqrtsd", &X86Assembler::Sqrtsd, 0xF2, SseFromSse, X86Size::Qword},
        {"cvtss2sd", &X86Assembler::Cvtss2sd, 0xF3, SseFromSse, X86Size::Dword},
        {"cvtsd2ss", &X86Assembler::Cvtsd2ss, 0xF2, SseFromSse, X86Size::Qword},
        {"cvtsi2ss", &X86Assembler::Cvtsi2ss, 0xF3, SseFromGeneral, X86Size::Dword},
        {"cvtsi2sd", &X86Assembler::Cvtsi2sd, 0xF2, SseFromGeneral, X86Size::Dword},
        {"cvttss2si", &X86Assembler::Cvttss2si, 0xF3, GeneralFromSse, X86Size::Dword},
        {"cvttsd2si", &X86Assembler::Cvttsd2si, 0xF2, GeneralFromSse, X86Size::Qword},
        {"ucomiss", &X86Assembler::Ucomiss, 0, SseFromSse, X86Size::Dword},
        {"ucomisd", &X86Assembler::Ucomisd, 0x66, SseFromSse, X86Size::Qword},
        {"xorps", &X86Assembler::Xorps, 0, SseFromSse, X86Size::Sse},
        {"pxor", &X86Assembler::Pxor, 0x66, SseFromSse, X86Size::Sse},
        {"movss", &X86Assembler::Movss, 0xF3, SseFromSse, X86Size::Dword},
        {"movsd", &X86Assembler::Movsd, 0xF2, SseFromSse, X86Size::Qword},
        {"movq", &X86Assembler::Movq, 0xF3, SseFromSse, X86Size::Qword},
        {"movd", &X86Assembler::Movd, 0x66, SseFromGeneral, X86Size::Dword},
        {"movd", &X86Assembler::Movd, 0x66, GeneralOrMemoryFromSse, X86Size::Dword},
        {"movd", &X86Assembler::Mov, 0x66, SseFromGeneral, X86Size::Dword},
        {"movd", &X86Assembler::Mov, 0x66, GeneralOrMemoryFromSse, X86Size::Dword},
    };
    std::vector<X86Operand> sse, general;
    for (int32_t xmm : kSseRegisters)
        sse.push_back(X86Register(xmm));
    for (int32_t reg = Eax; reg <= Edi; ++reg)
        general.push_back(X86Register(reg));
    for (const Row& row : rows) {
        std::vector<uint8_t> prefixes;
        if (row.prefix)
            prefixes.push_back(row.prefix);
        // The side that varies: SSE or general registers, followed by the addresses at the row's
        // size.
        std::vector<X86Operand> others = row.form == SseFromSse || row.form == GeneralFromSse ? sse : general;
        for (const X86Operand& address : kAddresses)
            others.push_back(X86Sized(address, row.memorySize));
        // The side that must be a register. For GeneralOrMemoryFromSse it is the source, so the
        // loop below swaps the two arguments.
        const std::vector<X86Operand>& fixed = row.form == GeneralFromSse ? general : sse;
        for (const X86Operand& reg : fixed)
            for (const X86Operand& other : others) {
                if (row.form == GeneralOrMemoryFromSse)
                    list.AddBinary(row.mnemonic, row.op, other, reg, prefixes);
                else
                    list.AddBinary(row.mnemonic, row.op, reg, other, prefixes);
                // The table's cases compare registers, address and displacement, but not the size
                // the decoder gives for memory.
                list.cases.back().checkMemorySize = false;
            }
    }
    // The SSE moves to memory: 0x11 for MOVSS and MOVSD, 66 0F D6 for MOVQ; and
    // MOV of a memory operand of size kind SSE is MOVD.
    for (const X86Operand& x : sse)
        for (const X86Operand& address : kAddresses) {
            list.AddBinary("movss", &X86Assembler::Movss, X86Dword(address), x, {0xF3});
            list.AddBinary("movsd", &X86Assembler::Movsd, X86Qword(address), x, {0xF2});
            list.AddBinary("movq", &X86Assembler::Movq, X86Qword(address), x, {0x66});
            // The memory operand is asked for with size kind Sse, yet MOVD moves four bytes, so a
            // dword is expected.
            list.AddBinary("movd", &X86Assembler::Mov, x, X86Sized(address, X86Size::Sse), {0x66}, {x, X86Dword(address)});
        }
}

std::vector<EncodingCase> AllEncodingCases()
{
    CaseList list;
    AddGroup1AndMov(list);
    AddSimpleGeneral(list);
    AddWideRegisterForms(list);
    AddSse(list);
    return list.cases;
}

// The legacy prefixes: operand size, address size, LOCK, the two repeat prefixes and the six
// segment overrides.
bool IsPrefixByte(uint8_t b)
{
    return b == 0x66 || b == 0x67 || b == 0xF0 || b == 0xF2 || b == 0xF3 || b == 0x2E || b == 0x36 || b == 0x3E ||
           b == 0x26 || b == 0x64 || b == 0x65;
}

// Returns an empty text when the decoded instruction matches, or else the first difference found.
// The tests go from coarse to fine, and the later ones rely on the earlier: operands are paired by
// index only once their counts agree.
std::string CheckCase(const EncodingCase& c, const X86Assembler& assembler)
{
    DecodedInstruction decoded;
    if (!DecodeOne(assembler.Code(), size_t(assembler.CodeLength()), decoded))
        return "does not decode";
    // Bytes left over would mean that a second instruction, or part of one, was emitted.
    if (decoded.length != assembler.CodeLength())
        return "decodes " + std::to_string(decoded.length) + " of " + std::to_string(assembler.CodeLength()) + " bytes";
    if (decoded.mnemonic != c.mnemonic)
        return "decodes as " + decoded.text;
    if (decoded.operands.size() != c.operands.size())
        return "operand count differs: " + decoded.text;
    std::vector<DecodedOperand> got = decoded.operands;
    // Swapping once is enough for two operands; if the first still differs after it, the loop
    // below reports that.
    if (c.unorderedOperands && got.size() == 2 && !SameOperand(c.operands[0], got[0], c.checkMemorySize))
        std::swap(got[0], got[1]);
    for (size_t i = 0; i < got.size(); ++i)
        if (!SameOperand(c.operands[i], got[i], c.checkMemorySize))
            return "operand " + std::to_string(i) + " differs: " + decoded.text;
    // Looks at the leading bytes up to the first that is no prefix. A required prefix that is
    // missing is not noticed here, but shows earlier as another mnemonic or operand.
    for (int32_t i = 0; i < assembler.CodeLength() && IsPrefixByte(assembler.Code()[i]); ++i)
        if (std::find(c.prefixes.begin(), c.prefixes.end(), assembler.Code()[i]) == c.prefixes.end())
            return "prefix not allowed: " + decoded.text;
    return "";
}

TEST(X86EncoderDecode, EveryFormDecodesToWhatWasAskedFor)
{
    if (!HaveDisassembler())
        GTEST_SKIP() << "Capstone is not linked in";
    std::vector<EncodingCase> cases = AllEncodingCases();
    // Guards against a builder that adds too little, which would let the loop pass with hardly
    // anything checked.
    ASSERT_GT(cases.size(), 10000u);
    X86Assembler assembler;
    int32_t failures = 0;
    for (const EncodingCase& c : cases) {
        // One assembler serves all cases, so the code has to be cleared first; CheckCase takes the
        // whole buffer as a single instruction.
        assembler.ResetCode();
        c.emit(assembler);
        std::string fault = CheckCase(c, assembler);
        // The counter rises for each fault, but only the first 20 are printed, so one broken form
        // does not flood the output. The check after the loop reports the full number.
        if (!fault.empty() && ++failures <= 20)
            ADD_FAILURE() << c.name << ": " << fault;
    }
    EXPECT_EQ(failures, 0) << "of " << cases.size() << " cases";
}

}  // namespace X86EncoderDecodeTests
