// switch: the case values checked and collected, then one of three forms:
// a constant switch generates the matching case only; a dense int-like
// switch jumps through a table; any other compares the value, kept as a
// hidden local, with each case in turn.
#include <bit>
#include <cstdint>

#include "script/compiler/AstStatements.h"
#include "script/compiler/AstText.h"
#include "script/compiler/CodeWords.h"
#include "script/compiler/CompileReporter.h"
#include "script/compiler/ScriptCompiler.h"
#include "script/compiler/SymbolScope.h"
#include "script/vm/VmBuiltinIds.h"

namespace {

struct SwitchCase {
    explicit SwitchCase(AstNode* caseNode) : node(caseNode) {}

    AstNode* node;                              // AST_CASE or AST_CASE_DEFAULT
    uint64_t key = 0;                           // the value's bits; a name's index
    String text;                                // string switches
    int32_t label = -1;                         // the compare chain's jump to the statements
};

bool IsSwitchableKind(int32_t kind)
{
    return (kind >= DataType::KindBool && kind <= DataType::KindNameType) || kind == DataType::KindString;
}

// Kinds compared as one 32-bit word, which a jump table can index.
bool IsWordKind(int32_t kind)
{
    return (kind >= DataType::KindBool && kind <= DataType::KindUInt) || kind == DataType::KindNameType;
}

bool IsWideKind(int32_t kind) { return kind == DataType::KindLong || kind == DataType::KindULong; }

// The key of a converted constant: its bits, in the width the kind compares.
uint64_t SwitchKey(const AstNode* constant, int32_t kind)
{
    if (IsWideKind(kind) || kind == DataType::KindDouble)
        return constant->value;
    return uint32_t(constant->value);
}

bool SameCaseValue(const SwitchCase& a, const SwitchCase& b, int32_t kind)
{
    if (kind == DataType::KindString)
        return a.text == b.text;
    if (kind == DataType::KindFloat)
        return std::bit_cast<float>(uint32_t(a.key)) == std::bit_cast<float>(uint32_t(b.key));
    if (kind == DataType::KindDouble)
        return std::bit_cast<double>(a.key) == std::bit_cast<double>(b.key);
    return a.key == b.key;
}

// A word kind's key as a number: unsigned for uint, signed otherwise.
int64_t OrderedKey(uint64_t key, int32_t kind)
{
    return kind == DataType::KindUInt ? int64_t(uint32_t(key)) : int64_t(int32_t(uint32_t(key)));
}

class SwitchCode {
public:
    SwitchCode(ScriptCompiler& compiler, int32_t kind) : compiler_(compiler), kind_(kind) {}

    // Checks and collects the cases of body.
    bool Collect(AstNode* body)
    {
        for (int32_t i = 0; i < body->ChildCount(); ++i) {
            AstNode* item = body->Child(i);
            if (!item)
                continue;
            if (item->kind == AST_CASE_DEFAULT) {
                defaultCase_ = cases_.count;
                cases_.Add(SwitchCase(item));
                continue;
            }
            SwitchCase entry(item);
            if (!CaseValue(item, entry))
                return false;
            for (const SwitchCase& other : cases_)
                if (other.node->kind == AST_CASE && SameCaseValue(other, entry, kind_))
                    return compiler_.ReportError(item, "case value already taken");
            cases_.Add(entry);
            ++valueCount_;
            if (IsWordKind(kind_)) {
                const int64_t ordered = OrderedKey(entry.key, kind_);
                smallest_ = valueCount_ == 1 || ordered < smallest_ ? ordered : smallest_;
                largest_ = valueCount_ == 1 || ordered > largest_ ? ordered : largest_;
            }
        }
        return true;
    }

    // Only the case the constant selects, or the default; no fall-through.
    bool GenerateConstant(AstNode* value)
    {
        SwitchCase selected(value);
        if (!ConvertedKey(value, selected))
            return false;
        int32_t chosen = defaultCase_;
        for (int32_t i = 0; i < cases_.count; ++i)
            if (cases_[i].node->kind == AST_CASE && SameCaseValue(cases_[i], selected, kind_))
                chosen = i;
        if (chosen >= 0 && !Statements(cases_[chosen]))
            return false;
        return compiler_.scope->PatchBreaks(compiler_);
    }

    // The range test in 64 bits, so that no span of case values wraps.
    bool UsesJumpTable() const
    {
        return IsWordKind(kind_) && valueCount_ >= 3 && largest_ - smallest_ + 1 <= 3 * int64_t(valueCount_);
    }

    bool GenerateJumpTable()
    {
        compiler_.PopLocal(true);                // the switch word takes the value
        if (smallest_ != 0) {
            compiler_.EmitPushInt(int32_t(0u - uint32_t(smallest_)));
            compiler_.Emit(VmWord(VmOp::iadd));
        }
        const int32_t range = int32_t(largest_ - smallest_ + 1);
        compiler_.Emit(VmWord(VmOp::switch_, range));
        const int32_t first = compiler_.CodeSize();
        for (int32_t i = 0; i <= range; ++i)
            if (compiler_.code.Add(0) < 0)
                compiler_.codeFailed = 1;
        compiler_.switchTables.Add(first);
        compiler_.switchTables.Add(first + range + 1);
        compiler_.MarkLabel(false);
        for (const SwitchCase& entry : cases_) {
            compiler_.MarkLabel(false);
            const int32_t index = entry.node->kind == AST_CASE_DEFAULT ? 0 : int32_t(OrderedKey(entry.key, kind_) - smallest_ + 1);
            compiler_.code[first + index] = uint32_t(compiler_.CodeSize());
            if (!Statements(entry))
                return false;
        }
        // The end is a jump target only when the table leads there (the
        // breaks mark it themselves): a label nothing jumps to would make
        // the end reachable for the return-path check.
        if (defaultCase_ < 0)
            compiler_.MarkLabel(false);
        if (!compiler_.scope->PatchBreaks(compiler_))
            return false;
        // Positions first (0: none yet), then distances from the first table word.
        // Patching may drop the breaks that were the last words: a case that
        // started after them starts at the end that moved back.
        const uint32_t end = uint32_t(compiler_.CodeSize());
        uint32_t* table = compiler_.code.items + first;
        for (int32_t i = 0; i <= range; ++i)
            if (table[i] > end)
                table[i] = end;
        const uint32_t unmatched = table[0] != 0 ? table[0] : end;
        for (int32_t i = 0; i <= range; ++i)
            table[i] = uint32_t(int32_t(table[i] == 0 ? unmatched : table[i]) - first);
        return true;
    }

    bool GenerateCompareChain()
    {
        // The value stays for the compares, owned by the switch's scope,
        // which pops (and releases) it when it ends.
        const QualType value = compiler_.localTypes.Last();
        compiler_.PopLocal(true);
        compiler_.scope->AllocLocal(value, true);
        for (SwitchCase& entry : cases_) {
            if (entry.node->kind != AST_CASE)
                continue;
            compiler_.MarkLabel(false);
            entry.label = CompareWithCase(entry);
        }
        compiler_.MarkLabel(false);
        int32_t noMatch = compiler_.EmitForwardJump(VmWord(VmOp::br));
        for (SwitchCase& entry : cases_) {
            const bool isDefault = entry.node->kind == AST_CASE_DEFAULT;
            if (!compiler_.ResolveJump(isDefault ? noMatch : entry.label) || !Statements(entry))
                return false;
            if (isDefault)
                noMatch = -1;
        }
        if (noMatch >= 0 && !compiler_.ResolveJump(noMatch))
            return false;
        return compiler_.scope->PatchBreaks(compiler_);
    }

private:
    // The kinds without a constant of their own (byte, sbyte, short, ushort,
    // enum) compare as the int their values load as.
    int32_t ConvertKind() const
    {
        const bool ownConstant = kind_ == DataType::KindBool || kind_ == DataType::KindChar || kind_ >= DataType::KindInt;
        return ownConstant ? kind_ : DataType::KindInt;
    }

    bool CaseValue(AstNode* item, SwitchCase& entry)
    {
        AstNode* value = item->ChildCount() > 0 ? item->Child(0) : nullptr;
        if (!value || !value->IsLiteral())
            return compiler_.ReportError(value ? value : item, "constant expression required");
        return ConvertedKey(value, entry);
    }

    // The constant converted in place to the switch's kind, and its key.
    bool ConvertedKey(AstNode* value, SwitchCase& entry)
    {
        // A text converts to nothing but a name: a literal that kept another
        // kind did not convert.
        AstNode* converted = value->ConvertConstant(ConvertKind(), compiler_);
        QualType type;
        if (converted)
            converted->GetResultType(type, compiler_);
        const int32_t kind = type.Kind() == DataType::KindEnum ? DataType::KindInt : type.Kind();
        if (!converted || kind != ConvertKind())
            return compiler_.ReportError(value, "cannot convert case expresssion to switch type");
        if (kind_ == DataType::KindString)
            entry.text = static_cast<AstText*>(converted)->name;
        else
            entry.key = SwitchKey(converted, kind_);
        return true;
    }

    // The case's statements: a case's after its value.
    bool Statements(const SwitchCase& entry)
    {
        for (int32_t i = entry.node->kind == AST_CASE ? 1 : 0; i < entry.node->ChildCount(); ++i) {
            AstNode* statement = entry.node->Child(i);
            if (!statement)
                continue;
            compiler_.AddLineInfo(statement->position);
            if (!statement->GenerateCode(compiler_))
                return false;
        }
        return true;
    }

    // The hidden value (slot 0) against one case; the jump taken on equality.
    int32_t CompareWithCase(const SwitchCase& entry)
    {
        if (IsWordKind(kind_)) {
            compiler_.Emit(VmWord(VmOp::lpush32, 0));
            compiler_.EmitPushInt(int32_t(uint32_t(entry.key)));
            return compiler_.EmitForwardJump(VmWord(VmOp::ibeq));
        }
        if (IsWideKind(kind_)) {
            compiler_.Emit(VmWord(VmOp::push_iconst, 0));
            compiler_.EmitBuiltin(BuiltinLPush64);
            compiler_.EmitPushLong(int64_t(entry.key));
            compiler_.EmitBuiltin(BuiltinLCmpEq);
        } else if (kind_ == DataType::KindFloat) {
            compiler_.Emit(VmWord(VmOp::lpush32f, 0));
            compiler_.EmitPushFloat(std::bit_cast<float>(uint32_t(entry.key)));
            compiler_.Emit(VmWord(VmOp::fcmpeq));
        } else if (kind_ == DataType::KindDouble) {
            compiler_.Emit(VmWord(VmOp::lpush64d, 0));
            compiler_.EmitPushDouble(std::bit_cast<double>(entry.key));
            compiler_.Emit(VmWord(VmOp::dcmpeq));
        } else {
            compiler_.Emit(VmWord(VmOp::push_iconst, 0));
            compiler_.EmitBuiltin(BuiltinLPushStr);
            compiler_.EmitPushInt(compiler_.tables.AddString(entry.text));
            compiler_.EmitBuiltin(BuiltinLPushStrConst);
            compiler_.EmitBuiltin(BuiltinSCmpEq);
        }
        return compiler_.EmitForwardJump(VmWord(VmOp::ibnz_p));
    }

    ScriptCompiler& compiler_;
    int32_t kind_;
    Array<SwitchCase> cases_;
    int32_t defaultCase_ = -1;
    int32_t valueCount_ = 0;
    int64_t smallest_ = 0;
    int64_t largest_ = 0;
};

}  // namespace

bool AstSwitch::GenerateCode(ScriptCompiler& compiler)
{
    AstNode* value = ChildCount() == 2 ? children[0] : nullptr;
    AstNode* body = value ? children[1] : nullptr;
    if (!value || !body || !compiler.scope)
        return compiler.ReportError(this, "invalid switch");
    QualType type;
    value->GetResultType(type, compiler);
    if (!IsSwitchableKind(type.Kind()))
        return compiler.ReportError(this, "cannot switch this type");
    SwitchCode code(compiler, type.Kind());
    if (!code.Collect(body))
        return false;
    if (value->IsLiteral())
        return code.GenerateConstant(value);
    const int32_t level = compiler.LocalCount();
    if (!value->GenerateCode(compiler))
        return false;
    if (compiler.LocalCount() != level + 1)
        return compiler.ReportError(value, "switch expression must return a value");
    return code.UsesJumpTable() ? code.GenerateJumpTable() : code.GenerateCompareChain();
}
