/*
 * Lets compiler tests run without the real engine and compare emitted code as text. A TestEngine
 * owns a compiler, collects its messages and registers placeholder functions, so that function
 * operands can be resolved to names. EmitAll feeds raw words in, and ListCode turns a range of the
 * result back into text through ListWord, which reads the names from the same compiler's tables.
 */
#include "script/compiler/tests/CompilerTestSupport.h"

#include "core/text/String.h"
#include "script/vm/VmBuiltinIds.h"
#include "script/vm/VmOpcodes.h"

namespace ScriptTest {

namespace {

// One handler serves all builtins, because the listing needs only their names and numbers.
const char* PlaceholderBuiltin(VmStack*)
{
    return nullptr;
}

void PlaceholderNative(VmStack*) {}

std::string At(const SourceLocation& position)
{
    return std::to_string(position.line) + ":" + std::to_string(position.column) + ": ";
}

}  // namespace

// Mode 0 passes true to the compiler and sets release, mode 1 sets release alone, and the default
// 2 does neither.
TestEngine::TestEngine(int32_t mode) : compiler(std::make_unique<ScriptCompiler>(mode == 0))
{
    compiler->release = mode == 0 || mode == 1;
    // The handlers keep this, so a TestEngine must stay where it was constructed while its
    // compiler can still report.
    compiler->errorDelegate.BindLambda([this](const String& message, const SourceLocation& position) {
        errors.push_back(At(position) + message.CStr());
    });
    compiler->warningDelegate.BindLambda([this](const String& message, const SourceLocation& position,
                                                int32_t number) {
        warnings.push_back("w" + std::to_string(number) + " " + At(position) + message.CStr());
    });
    // Builtins are registered before the natives, in the order of kVmBuiltinNames, because a bcall
    // names its builtin by number.
    for (const char* name : kVmBuiltinNames)
        compiler->tables.RegisterFunction(String(name), AsNativeEntry(&PlaceholderBuiltin));
    for (const char* name : {"__da_fromaref", "__da_reset", "__da_assign"})
        compiler->tables.RegisterFunction(String(name), &PlaceholderNative);
}

// Errors come first even if a warning was reported earlier. An empty string means that nothing was
// reported.
std::string TestEngine::Messages() const
{
    std::string text;
    for (const std::string& line : errors)
        text += line + "\n";
    for (const std::string& line : warnings)
        text += line + "\n";
    return text;
}

// The opcode's operand kind decides how the remaining bits are read and labelled.
std::string ListWord(const ScriptCompiler& compiler, uint32_t word)
{
    const VmOpcodeInfo& info = VmOpcodeInfoOf(word);
    std::string text = info.name;
    const auto field = [&text](const char* label, int64_t value) {
        text += std::string(" ") + label + std::to_string(value);
    };
    switch (info.kind) {
    case VmOperandKind::None:
        // An operand on an opcode that takes none is shown with a question mark, so a stray 5
        // appears as ?5 instead of being lost.
        if (VmUnsignedOperand(word) != 0)
            field("?", VmUnsignedOperand(word));
        break;
    case VmOperandKind::Signed:
    case VmOperandKind::Branch:
        field("", VmSignedOperand(word));
        break;
    case VmOperandKind::Unsigned:
        field("", VmUnsignedOperand(word));
        break;
    case VmOperandKind::Function: {
        const String& name = compiler.tables.FunctionNameAt(int32_t(VmUnsignedOperand(word)));
        // A function without a name falls back to its number.
        if (name.IsEmpty())
            field("", VmUnsignedOperand(word));
        else
            text += std::string(" \"") + name.CStr() + "\"";
        break;
    }
    case VmOperandKind::SlotsConst8:
        field("a:", VmSlotA(word));
        field("b:", VmSlotB(word));
        field("c:", VmConst8(word));
        break;
    case VmOperandKind::Slots:
        field("a:", VmSlotA(word));
        field("b:", VmSlotB(word));
        break;
    case VmOperandKind::SlotConst16:
        field("a:", VmSlotA(word));
        field("c:", VmConst16(word));
        break;
    case VmOperandKind::SlotUConst16:
        field("a:", VmSlotA(word));
        field("c:", VmUConst16(word));
        break;
    }
    return text;
}

std::string ListCode(const ScriptCompiler& compiler, int32_t first, int32_t end)
{
    // Any negative end means the code size at the time of the call.
    if (end < 0)
        end = compiler.code.count;
    std::string text;
    for (int32_t i = first; i < end; ++i) {
        if (i > first)
            text += "; ";
        text += ListWord(compiler, compiler.code[i]);
    }
    return text;
}

void EmitAll(ScriptCompiler& compiler, const std::vector<uint32_t>& words)
{
    for (uint32_t word : words) {
        // The label value is taken out before Emit, so this word itself cannot be emitted here.
        if (word == kLabel)
            compiler.MarkLabel(false);
        else
            compiler.Emit(word);
    }
}

}  // namespace ScriptTest
