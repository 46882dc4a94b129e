/*
 * Turns x86 bytes into operand records and text, calls emitted code through an entry thunk, and
 * looks for contradictions in the JIT's register cache. Disassemble walks a range by calling
 * DecodeOne, which fills one record from the Capstone handle shared by the whole program. Without
 * Capstone, DecodeOne fails, so a non-empty range comes back as the single line "(bad)";
 * HaveDisassembler lets a test tell that case apart. JitCodeRunner assembles its thunk once in the
 * constructor and reuses it for each Run.
 */
#include "script/vm/tests/JitTestSupport.h"

#include <algorithm>
#include <cstdio>

#include "core/system/Log.h"
#include "core/text/String.h"

#if ENGINE_HAVE_CAPSTONE
#include <capstone/capstone.h>
#endif

namespace {

#if ENGINE_HAVE_CAPSTONE
// One handle for the program, 32-bit mode with operand details.
class CapstoneHandle {
public:
    CapstoneHandle()
    {
        // A failed open leaves the handle at 0, the value HaveDisassembler, DecodeOne and the
        // destructor test for.
        if (cs_open(CS_ARCH_X86, CS_MODE_32, &handle_) != CS_ERR_OK) {
            handle_ = 0;
            return;
        }
        // DecodeOne reads insn->detail, which Capstone fills in only with this option on.
        cs_option(handle_, CS_OPT_DETAIL, CS_OPT_ON);
    }
    ~CapstoneHandle()
    {
        if (handle_)
            cs_close(&handle_);
    }
    csh Get() const { return handle_; }

private:
    csh handle_ = 0;
};

csh JitCapstone()
{
    // Opened at the first call and closed when the program exits.
    static CapstoneHandle handle;
    return handle.Get();
}

std::string JitCapstoneRegister(csh handle, unsigned reg)
{
    // A memory operand without a base or index carries X86_REG_INVALID, which becomes an empty
    // name here.
    const char* name = reg == X86_REG_INVALID ? nullptr : cs_reg_name(handle, reg);
    return name ? name : "";
}
#endif

}  // namespace

bool HaveDisassembler()
{
#if ENGINE_HAVE_CAPSTONE
    // Also false when Capstone is linked in but its handle could not be opened.
    return JitCapstone() != 0;
#else
    return false;
#endif
}

bool DecodeOne(const uint8_t* code, size_t size, DecodedInstruction& out, uint64_t address)
{
#if ENGINE_HAVE_CAPSTONE
    csh handle = JitCapstone();
    cs_insn* insn = nullptr;
    // At most one instruction is asked for. On failure Capstone hands back no instruction to free,
    // and out keeps its old contents.
    if (!handle || cs_disasm(handle, code, size, address, 1, &insn) != 1)
        return false;
    // Operands are appended below, so a reused record must first lose those of its previous
    // decode.
    out = DecodedInstruction{};
    out.mnemonic = insn->mnemonic;
    // Instructions without operands, such as ret, get no trailing space.
    out.text = insn->op_str[0] ? out.mnemonic + " " + insn->op_str : out.mnemonic;
    out.length = insn->size;
    const cs_x86& x86 = insn->detail->x86;
    for (int i = 0; i < x86.op_count; ++i) {
        const cs_x86_op& op = x86.operands[i];
        DecodedOperand operand;
        operand.size = op.size;
        if (op.type == X86_OP_REG) {
            operand.kind = DecodedOperand::Register;
            operand.reg = JitCapstoneRegister(handle, op.reg);
        } else if (op.type == X86_OP_IMM) {
            operand.kind = DecodedOperand::Immediate;
            operand.immediate = op.imm;
        } else {
            operand.kind = DecodedOperand::Memory;
            operand.base = JitCapstoneRegister(handle, op.mem.base);
            operand.index = JitCapstoneRegister(handle, op.mem.index);
            operand.scale = op.mem.scale;
            // A negative displacement keeps its bit pattern: -4 is stored as 0xFFFFFFFC.
            operand.displacement = uint32_t(op.mem.disp);
        }
        out.operands.push_back(operand);
    }
    // The strings were copied into out above, so nothing there points into the freed instruction.
    cs_free(insn, 1);
    return true;
#else
    (void)code;
    (void)size;
    (void)out;
    (void)address;
    return false;
#endif
}

std::vector<std::string> Disassemble(const uint8_t* code, size_t size)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < size) {
        DecodedInstruction decoded;
        // The address advances with the offset, so relative jump targets print as positions in the
        // same range that starts at 0x1000.
        if (!DecodeOne(code + at, size - at, decoded, 0x1000 + at)) {
            lines.push_back("(bad)");
            break;
        }
        lines.push_back(decoded.text);
        at += size_t(decoded.length);
    }
    return lines;
}

std::vector<std::string> Disassemble(const X86Assembler& assembler, int32_t from)
{
    // from is a byte offset and must lie between 0 and CodeLength(); beyond that the difference is
    // negative and turns into a huge size.
    return Disassemble(assembler.Code() + from, size_t(assembler.CodeLength() - from));
}

std::string JitRegisterName(int32_t number)
{
    static const char* const kDwords[8] = {"eax", "ecx", "edx", "ebx", "esp", "ebp", "esi", "edi"};
    static const char* const kWords[8] = {"ax", "cx", "dx", "bx", "sp", "bp", "si", "di"};
    static const char* const kBytes[8] = {"al", "cl", "dl", "bl", "ah", "ch", "dh", "bh"};
    // The low three bits pick the name within a bank and the range picks the bank: 18 is "dx", 36
    // is "ah". Numbers outside the known banks come back as "?" and the number.
    int32_t low = number & 7;
    if (number < 8)
        return kDwords[low];
    if (number >= 16 && number < 24)
        return kWords[low];
    if (number >= 32 && number < 40)
        return kBytes[low];
    if (number >= X86Reg::Xmm0 && number < X86Reg::Xmm0 + 8)
        return "xmm" + std::to_string(low);
    return "?" + std::to_string(number);
}

JitCodeRunner::JitCodeRunner()
{
    using namespace X86Reg;
    // cdecl (slots, code): after the four saves the arguments lie at ESP+20
    // and ESP+24.
    for (int32_t reg : {Ebp, Ebx, Esi, Edi})
        thunk_.Push(X86Register(reg));
    // Four saved registers take 16 bytes and the return address 4, which puts the first argument
    // at 20. ESP must not move before both loads are done.
    thunk_.Mov(X86Register(Edi), X86Dword(X86Address(Esp, 20)));
    thunk_.Mov(X86Register(Eax), X86Dword(X86Address(Esp, 24)));
    thunk_.BeginInstruction(0xFF);  // CALL EAX
    // Opcode FF takes its operation from the middle field of the ModRM byte, where 2 means a near
    // call through the operand.
    thunk_.EmitModRm(2, X86Register(Eax));
    // EAX carries the cdecl return value, and EDI has to be copied before the pops below restore
    // the caller's EDI.
    thunk_.Mov(X86Register(Eax), X86Register(Edi));
    for (int32_t reg : {Edi, Esi, Ebx, Ebp})
        thunk_.Pop(X86Register(reg));
    thunk_.Ret();
}

uint32_t* JitCodeRunner::Run(const X86Assembler& code, uint32_t* slots)
{
    using Entry = uint32_t* (*)(uint32_t* slots, const uint8_t* code);
    // Needs a 32-bit x86 process, since the thunk finds its arguments on the stack. The code must
    // end with a return and leave ESP balanced, or the thunk's pops read the wrong words.
    return reinterpret_cast<Entry>(const_cast<uint8_t*>(thunk_.Code()))(slots, code.Code());
}

void WatchJitLogOnStderr()
{
    Log::Create();
    LogCallback callback;
    callback.BindLambda([](const String& line) { std::fprintf(stderr, "%s\n", line.CStr()); });
    Log::Get()->AddCallback(callback);
}

std::string CacheInvariantFault(const VmJitX86& jit)
{
    struct Coverage {
        int32_t slot, width;
        const char* what;
    };
    // Filled from both register files, so a slot held by a general and an SSE register at once is
    // found too.
    std::vector<Coverage> covered;
    for (const RegisterFile* file : {&jit.gprFile, &jit.xmmFile}) {
        for (int32_t i = 0; i < file->count; ++i) {
            const CachedRegister& cached = file->entries[i];
            // The map from register to entry must lead back to this index, for free entries as
            // well, hence the test before HoldsSlot.
            if (file->EntryOf(cached.reg.base) != i)
                return "register map out of step at " + JitRegisterName(cached.reg.base);
            if (!cached.HoldsSlot())
                continue;
            if (cached.slot < jit.stackDelta)
                return "cached slot " + std::to_string(cached.slot) + " below the top";
            if (cached.wide && file != &jit.xmmFile)
                return "wide general register";
            covered.push_back({cached.slot, cached.Width(), "register"});
        }
        for (const auto& alias : file->aliases) {
            // An alias maps its slot (key) to a source slot (value), which must be cached in the
            // same file.
            int32_t source = file->Find(alias.value);
            if (source < 0)
                return "alias source " + std::to_string(alias.value) + " not cached in its file";
            // Chains are refused: a source must not itself be an alias, in either file.
            if (jit.gprFile.AliasSource(alias.value) != CachedRegister::kFree ||
                jit.xmmFile.AliasSource(alias.value) != CachedRegister::kFree)
                return "alias source " + std::to_string(alias.value) + " is an alias";
            if (alias.key < jit.stackDelta)
                return "alias " + std::to_string(alias.key) + " below the top";
            // An alias covers as many slots as the register of its source.
            covered.push_back({alias.key, file->entries[source].Width(), "alias"});
        }
    }
    if (jit.pendingSlot != VmJitX86::kNoPendingSlot) {
        if (jit.pendingSlot < jit.stackDelta)
            return "pending slot below the top";
        for (const RegisterFile* file : {&jit.gprFile, &jit.xmmFile})
            if (file->Find(jit.pendingSlot) >= 0)
                return "pending slot is cached";
    }
    // Once sorted by first slot, comparing neighbours is enough, because a range reaching any
    // later one also reaches the next. Slot 4 with width 2 ends at 6, so an entry at slot 5 is a
    // fault and one at slot 6 is not.
    std::sort(covered.begin(), covered.end(), [](const Coverage& a, const Coverage& b) { return a.slot < b.slot; });
    for (size_t i = 1; i < covered.size(); ++i)
        if (covered[i - 1].slot + covered[i - 1].width > covered[i].slot)
            return std::string("slot ") + std::to_string(covered[i].slot) + " covered twice (" + covered[i - 1].what +
                   ", " + covered[i].what + ")";
    return "";
}
