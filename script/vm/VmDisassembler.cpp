// The listing of code words, one entry per word:
//
//   //-----------------------------------------------------------------------------
//   // func <name> // <type text>            where a function starts
//   #<line> <file>                          where a line record starts
//   <index>  <word> <* at a label><instruction>
//
// Index and word are eight lower-case hex digits. The instruction is the
// opcode's name with its operand as the operand kind reads it; a jump-table
// word is data ("table" and the word), never decoded.
#include "core/text/Name.h"
#include "core/text/NameTable.h"
#include "core/text/StringBuilder.h"
#include "script/vm/VmOpcodes.h"
#include "script/vm/VmProgramInfo.h"
#include "script/vm/VmRunner.h"

namespace {

constexpr const char kVmListingRule[] =
    "//-----------------------------------------------------------------------------\n";
// sizeof also counts the terminating null, so the last 2 is the line feed and that null: 81 bytes
// for 80 printed characters.
static_assert(sizeof(kVmListingRule) == 2 + 77 + 2, "two slashes, 77 dashes, a line feed");

// Compared with the whole word, so a push_raw with any other operand still goes through the opcode
// table.
constexpr uint32_t kVmNopWord = 104;               // push_raw 0

// Function-table entries (kind 3) whose listing shows the constant the
// previous push_iconst selected.
constexpr const char kVmPushStringBuiltin[] = "*LPUSHSTR_CONST";
constexpr const char kVmNewBuiltin[] = "*NEW";

// Appends to a builder that the caller owns and that must outlive it. Both the program and its
// info may be null; the entry then loses names, labels and headers but still shows index, word and
// instruction.
class VmListing {
public:
    VmListing(const VmProgram* program, StringBuilder& out)
        : program_(program), info_(program != nullptr ? program->info : nullptr), out_(out)
    {
    }

    void Header(int32_t index);
    void Instruction(int32_t index, uint32_t word);

private:
    void Branch(const VmOpcodeInfo& op, int32_t index, uint32_t word);
    void FunctionCall(const VmOpcodeInfo& op, int32_t index, uint32_t word);
    const char* EntryName(uint32_t entry) const;
    bool PreviousPush(int32_t index, int32_t& operand) const;
    String NameText(int32_t nameIndex) const;

    const VmProgram* program_;
    const VmProgramInfo* info_;
    StringBuilder& out_;
};

// Writes nothing for a word that starts neither a function nor a line record. Where both start at
// one word, the function block comes first.
void VmListing::Header(int32_t index)
{
    if (info_ == nullptr)
        return;
    if (const VmFunctionRecord* function = info_->FunctionStartingAt(index)) {
        out_.Append(kVmListingRule);
        out_.Append("// func ");
        out_.AppendString(function->name);
        if (!function->typeText.IsEmpty()) {
            out_.Append(" // ");
            out_.AppendString(function->typeText);
        }
        out_.Append("\n");
    }
    if (const VmLineRecord* line = info_->LineStartingAt(index))
        out_.AppendFormat("#%d %s\n", line->line, line->file.CStr());
}

void VmListing::Instruction(int32_t index, uint32_t word)
{
    bool label = info_ != nullptr && info_->IsLabel(index);
    out_.AppendFormat("%08x  %08x %c", uint32_t(index), word, label ? '*' : ' ');
    // Must come before any decoding: a table word can have any value, and one equal to 104 would
    // otherwise be listed as a nop.
    if (info_ != nullptr && info_->IsDataWord(index)) {
        out_.AppendFormat("table %08x", word);
        return;
    }
    // Tested before the opcode lookup, which would list the same word under its opcode name with
    // operand 0.
    if (word == kVmNopWord) {
        out_.Append("nop");
        return;
    }
    const VmOpcodeInfo& op = VmOpcodeInfoOf(word);
    // There is no default, so an operand kind added without a case here would leave its entry with
    // index and word alone.
    switch (op.kind) {
    case VmOperandKind::None:
        out_.Append(op.name);
        break;
    case VmOperandKind::Signed:
        out_.AppendFormat("%s %d", op.name, VmSignedOperand(word));
        break;
    case VmOperandKind::Unsigned:
        out_.AppendFormat("%s %u", op.name, VmUnsignedOperand(word));
        break;
    case VmOperandKind::Branch:
        Branch(op, index, word);
        break;
    case VmOperandKind::Function:
        FunctionCall(op, index, word);
        break;
    case VmOperandKind::SlotsConst8:
        out_.AppendFormat("%s %d, %d, %d", op.name, int32_t(VmSlotA(word)), int32_t(VmSlotB(word)), VmConst8(word));
        break;
    case VmOperandKind::Slots:
        out_.AppendFormat("%s %d, %d", op.name, int32_t(VmSlotA(word)), int32_t(VmSlotB(word)));
        break;
    case VmOperandKind::SlotConst16:
        out_.AppendFormat("%s %d, %d", op.name, int32_t(VmSlotA(word)), VmConst16(word));
        break;
    case VmOperandKind::SlotUConst16:
        out_.AppendFormat("%s %d, %d", op.name, int32_t(VmSlotA(word)), int32_t(VmUConst16(word)));
        break;
    }
}

// The target in hex, then the function starting there, or else the operand.
void VmListing::Branch(const VmOpcodeInfo& op, int32_t index, uint32_t word)
{
    int32_t operand = VmSignedOperand(word);
    // Operands count from the word after the branch: at index 10, operand -3 gives target 8, and
    // operand -1 is a branch to itself.
    int32_t target = index + operand + 1;
    const VmFunctionRecord* function = info_ != nullptr ? info_->FunctionStartingAt(target) : nullptr;
    if (function != nullptr)
        out_.AppendFormat("%s %08x (%s)", op.name, uint32_t(target), function->name.CStr());
    else
        out_.AppendFormat("%s %08x (%d)", op.name, uint32_t(target), operand);
}

// Shows the entry number and name, plus the pushed constant for the two builtins named above. The
// constant comes from the word directly before in code order; no control flow is followed.
void VmListing::FunctionCall(const VmOpcodeInfo& op, int32_t index, uint32_t word)
{
    uint32_t entry = VmUnsignedOperand(word);
    const char* name = EntryName(entry);
    int32_t constant = 0;
    if (PreviousPush(index, constant)) {
        // The range check guards the stringConstants read; an index outside it falls through to
        // the plain form. program_ is not null here, because PreviousPush answers false without a
        // program.
        if (StringView(name) == StringView(kVmPushStringBuiltin) && constant >= 0 &&
            constant < program_->stringConstantCount) {
            // Escaped so that control characters in a constant, such as a line feed, do not break
            // the one-line entry.
            String text = program_->stringConstants[constant].Escape();
            out_.AppendFormat("%s %u (%s \"%s\")", op.name, entry, name, text.CStr());
            return;
        }
        if (StringView(name) == StringView(kVmNewBuiltin)) {
            out_.AppendFormat("%s %u (%s %s)", op.name, entry, name, NameText(constant).CStr());
            return;
        }
    }
    out_.AppendFormat("%s %u (%s)", op.name, entry, name);
}

// The result is either a literal or text owned by the program's name table, so it must not be kept
// longer than the program.
const char* VmListing::EntryName(uint32_t entry) const
{
    if (program_ == nullptr || program_->functionNames == nullptr || entry >= uint32_t(program_->functionCount))
        return "?";
    return program_->functionNames[entry].CStr();
}

// On false, operand is left untouched. Word 0 has no predecessor; index may equal codeCount, since
// the word read is the one at index - 1.
bool VmListing::PreviousPush(int32_t index, int32_t& operand) const
{
    if (program_ == nullptr || index <= 0 || index > program_->codeCount)
        return false;
    uint32_t previous = VmLoadWord(program_->code[index - 1]);
    if (VmOpOf(previous) != VmOp::push_iconst)
        return false;
    operand = VmSignedOperand(previous);
    return true;
}

String VmListing::NameText(int32_t nameIndex) const
{
    NameTable* table = NameTable::Global();
    // The constant comes straight from a code word, so it is checked against the table before a
    // Name is made from it; "?" stands for a missing table or an index outside it.
    if (table == nullptr || nameIndex < 0 || nameIndex >= table->Count())
        return String("?");
    return Name::FromIndex(uint32_t(nameIndex)).ToString();
}

}  // namespace

// Decodes the word passed in, not the one stored at index; the program's code is read just for the
// word before it. The result may span several lines, as header lines end in a line feed, but the
// instruction line has none at its end.
String VmRunner::Disassemble(int32_t index, uint32_t word) const
{
    StringBuilder out;
    VmListing listing(program, out);
    listing.Header(index);
    listing.Instruction(index, word);
    return String(out.CStr());
}
