// The VM error report and the call-stack walk.
//
// Frames are found by value: a slot holds a return address when it is a
// multiple of 4 and the word before it (word 0 itself for the address of
// word 0) is a call, fcall, fcall_dg, vcall or halt of this program. Every
// run pushes the address of word 0, which lies in no function, so a walk
// ends at the boundary of the innermost run. Addresses compare unsigned.
//
// Report lines, for a fault at word idx with the stack pointer p:
//
//   === locals: ===
//   <name> = <value>             live locals of the faulting function
//   <name> = ref <value>|null    reference locals
//   (empty line)
//   === this: ===                only in a method of its own object
//   <field> = <value>            fields from the root class down
//   === call stack: ===
//   <function> [<line>: <file>]  innermost first, 100 lines in all at most
//   ... snip ...
#include <cstdio>

#include "core/containers/StackArray.h"
#include "core/system/Log.h"
#include "core/text/StringBuilder.h"
#include "script/vm/VmOpcodes.h"
#include "script/vm/VmProgramInfo.h"
#include "script/vm/VmRunner.h"
#include "script/vm/VmStack.h"

namespace {

constexpr int32_t kVmReportLineLimit = 100;
constexpr int32_t kVmReportValueLimit = 1024;      // characters of one value

// Reads the stack and the program of a runner; changes nothing.
class VmStackWalk {
public:
    explicit VmStackWalk(const VmRunner& runner)
        : stack_(*runner.stack), program_(*runner.program), info_(runner.program->info)
    {
    }

    // Calls frame(function, idx, hasReturnSlot) for each script frame,
    // innermost first, while it returns true. idx is the faulting word, then
    // each return address's word; the first slot searched is the stack
    // pointer. hasReturnSlot is false for a last frame above which no return
    // address lies (a run entered without one).
    template <typename Frame>
    void ForEachFrame(int32_t idx, Frame frame) const;

    void AddLocalLines(Array<String>& lines, int32_t idx) const;
    void AddThisLines(Array<String>& lines, const VmFunctionRecord& function, int32_t idx) const;
    String FrameLine(const VmFunctionRecord& function, int32_t idx) const;
    bool HasLines() const { return info_ != nullptr && !info_->lines.IsEmpty(); }

private:
    const uint32_t* NextReturnSlot(const uint32_t* from) const;
    bool IsReturnAddress(uint32_t value) const;
    uint8_t OpcodeAt(int32_t index) const;
    const VmFunctionRecord* FunctionContaining(int32_t idx) const;
    bool ThisBelongsToFunction(int32_t start, int32_t idx) const;
    void AppendValue(StringBuilder& out, const DataType* type, const void* value) const;
    bool OnStack(const uint32_t* slot, int32_t bytes) const;

    const VmStack& stack_;
    const VmProgram& program_;
    const VmProgramInfo* info_;
};

bool VmStackWalk::IsReturnAddress(uint32_t value) const
{
    if ((value & 3) != 0)
        return false;
    uint32_t base = VmAddress(program_.code);
    uint32_t before = value == base ? value : value - 4;
    if (!program_.IsCodeAddress(before))
        return false;
    switch (VmOp(OpcodeAt(int32_t((before - base) / 4)))) {
    case VmOp::call:
    case VmOp::fcall:
    case VmOp::fcall_dg:
    case VmOp::vcall:
    case VmOp::halt:
        return true;
    default:
        return false;
    }
}

// A breakpoint hides the opcode under it; the opcode copy still has it.
uint8_t VmStackWalk::OpcodeAt(int32_t index) const
{
    uint8_t opcode = uint8_t(VmLoadWord(program_.code[index]));
    if (opcode == VmRunner::kBreakOpcode && program_.opcodeCopy != nullptr)
        return program_.opcodeCopy[index];
    return opcode;
}

const uint32_t* VmStackWalk::NextReturnSlot(const uint32_t* from) const
{
    for (const uint32_t* slot = from; slot < stack_.top; ++slot) {
        if (IsReturnAddress(*slot))
            return slot;
    }
    return nullptr;
}

const VmFunctionRecord* VmStackWalk::FunctionContaining(int32_t idx) const
{
    return info_ == nullptr ? nullptr : info_->FunctionContaining(idx);
}

template <typename Frame>
void VmStackWalk::ForEachFrame(int32_t idx, Frame frame) const
{
    const uint32_t* p = stack_.sp;
    for (;;) {
        const uint32_t* slot = NextReturnSlot(p);
        const VmFunctionRecord* function = FunctionContaining(idx);
        if (function == nullptr)
            return;
        if (slot == nullptr) {
            frame(*function, idx, false);
            return;
        }
        if (!frame(*function, idx, true))
            return;
        idx = int32_t((*slot - VmAddress(program_.code)) / 4);
        p = slot + 1;
    }
}

String VmStackWalk::FrameLine(const VmFunctionRecord& function, int32_t idx) const
{
    const VmLineRecord* line = info_->LineAt(idx);
    if (line == nullptr)
        return function.name;
    return String::FromFormat("%s [%d: %s]", function.name.CStr(), line->line, line->file.CStr());
}

bool VmStackWalk::OnStack(const uint32_t* slot, int32_t bytes) const
{
    int32_t words = bytes <= 0 ? 1 : (bytes + 3) / 4;
    return slot >= stack_.Floor() && slot < stack_.top && words <= int32_t(stack_.top - slot);
}

void VmStackWalk::AppendValue(StringBuilder& out, const DataType* type, const void* value) const
{
    if (info_->printValue == nullptr)
        out.Append("?");
    else
        info_->printValue(out, type, value, kVmReportValueLimit, program_.compiler);
}

void VmStackWalk::AddLocalLines(Array<String>& lines, int32_t idx) const
{
    const uint32_t* frameBase = NextReturnSlot(stack_.sp);
    if (frameBase == nullptr || info_ == nullptr)
        return;
    StringBuilder line;
    for (const VmLocalRecord& local : info_->locals) {
        if (idx < local.first || idx >= local.end)
            continue;
        const uint32_t* slot = frameBase + local.offset / 4;
        line.Clear();
        line.AppendString(local.name);
        if (local.type.IsReference()) {
            line.Append(" = ref ");
            if (!OnStack(slot, 4))
                line.Append("?");
            else if (*slot == 0)
                line.Append("null");
            else
                AppendValue(line, local.type.type, VmPointer<const void>(*slot));
        } else {
            line.Append(" = ");
            if (OnStack(slot, local.type.type->size))
                AppendValue(line, local.type.type, slot);
            else
                line.Append("?");
        }
        lines.Add(String(line.CStr()));
    }
}

// Between a loadthis and its popthis the this register holds the object a
// call was made on, not the function's own.
bool VmStackWalk::ThisBelongsToFunction(int32_t start, int32_t idx) const
{
    int32_t depth = 0;
    bool remembering = false;
    int32_t remembered = 0;
    for (int32_t index = start; index < idx && index < program_.codeCount; ++index) {
        if (info_->IsDataWord(index))
            continue;
        VmOp op = VmOp(OpcodeAt(index));
        if ((op == VmOp::loadthis || op == VmOp::loadthis_imm) && !remembering) {
            remembering = true;
            remembered = depth;
        }
        if (op == VmOp::loadthis || op == VmOp::pushthis)
            ++depth;
        if (op == VmOp::popthis && --depth == remembered)
            remembering = false;
    }
    return !remembering;
}

void VmStackWalk::AddThisLines(Array<String>& lines, const VmFunctionRecord& function, int32_t idx) const
{
    const char* name = function.name.CStr();
    int32_t split = -1;
    for (int32_t at = function.name.Find("::"); at >= 0; at = function.name.Find("::", at + 1))
        split = at;
    if (stack_.thisObject == nullptr || split < 0 || !ThisBelongsToFunction(function.start, idx))
        return;
    const DataType* type = info_->FindClass(StringView(name, split));
    if (type == nullptr)
        return;
    StackArray<const DataType*, 16> chain;
    for (const DataType* t = type; t != nullptr && t->kind != DataType::KindVoid; t = t->base.type)
        chain.Add(t);
    lines.Add(String("=== this: ==="));
    StringBuilder line;
    const uint8_t* object = static_cast<const uint8_t*>(stack_.thisObject);
    for (int32_t i = chain.count - 1; i >= 0; --i) {
        for (const DataType::Member& member : chain[i]->members) {
            line.Clear();
            line.AppendFormat("%s = ", member.name.CStr());
            AppendValue(line, member.type.type, object + member.offset);
            lines.Add(String(line.CStr()));
        }
    }
}

}  // namespace

Array<String> VmRunner::CallStack(const uint32_t* address) const
{
    Array<String> lines;
    if (address == nullptr || stack == nullptr || program == nullptr)
        return lines;
    VmStackWalk walk(*this);
    int32_t idx = program->IndexOf(address);
    lines.Add(String("=== locals: ==="));
    walk.AddLocalLines(lines, idx);
    lines.Add(String());
    bool first = true;
    walk.ForEachFrame(idx, [&](const VmFunctionRecord& function, int32_t frameIndex, bool hasCaller) {
        if (first && hasCaller) {
            walk.AddThisLines(lines, function, frameIndex);
            lines.Add(String("=== call stack: ==="));
            first = false;
        }
        lines.Add(walk.FrameLine(function, frameIndex));
        if (lines.count < kVmReportLineLimit)
            return true;
        lines.Add(String("... snip ..."));
        return false;
    });
    return lines;
}

int32_t VmRunner::CallDepth(const uint32_t* address) const
{
    if (address == nullptr || stack == nullptr || program == nullptr)
        return 0;
    VmStackWalk walk(*this);
    if (!walk.HasLines())
        return 0;
    int32_t depth = 0;
    walk.ForEachFrame(program->IndexOf(address), [&depth](const VmFunctionRecord&, int32_t, bool) {
        ++depth;
        return true;
    });
    return depth;
}

int32_t VmRunner::VmError(const uint32_t* address, const char* message)
{
    errorAddress = address;
    StringBuilder text(message);
    for (const String& line : CallStack(address)) {
        text.Append("\n");
        text.AppendString(line);
    }
    const char* report = text.CStr();
    errorDelegate.Invoke(report);
    LogLine::Printf("VM Error: %s", report);
    std::printf("VM Error: %s\n", report);
    std::fflush(stdout);
    return VmResult::VmError;
}
