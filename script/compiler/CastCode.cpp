// cast T expression: the conversion to T, explicit (no precision warning),
// then the narrowing of an int-sized value to T's width, since the small
// integer kinds travel in whole 32-bit slots.
#include "script/compiler/AstExpressions.h"

#include <utility>

#include "script/compiler/CodeWords.h"
#include "script/compiler/DeclarationQueries.h"
#include "script/compiler/ScriptCompiler.h"

namespace {

struct CastNarrowingRow {
    int32_t kind;
    VmOp op;
    int32_t operand;                            // iand_iconst's mask; unused otherwise
};

constexpr CastNarrowingRow kCastNarrowing[] = {
    {DataType::KindByte, VmOp::iand_iconst, 255},
    {DataType::KindSByte, VmOp::conv_itosb, 0},
    {DataType::KindShort, VmOp::conv_itos, 0},
    {DataType::KindUShort, VmOp::iand_iconst, 65535},
};

void EmitCastNarrowing(ScriptCompiler& compiler, int32_t kind)
{
    for (const CastNarrowingRow& row : kCastNarrowing)
        if (row.kind == kind)
            compiler.Emit(VmWord(row.op, row.operand));
}

// Kinds a literal can be turned into while folding.
bool CastHasConstantForm(int32_t kind)
{
    return (kind >= DataType::KindBool && kind <= DataType::KindNameType && kind != DataType::KindEnum) ||
           kind == DataType::KindString;
}

// Literals of the kinds narrower than int are int literals: such a literal
// already has the target's kind when its value lies in the kind's range.
bool IsCastNarrowIntKind(int32_t kind)
{
    return kind >= DataType::KindByte && kind <= DataType::KindChar;
}

bool CastLiteralFits(const AstNode* literal, int32_t kind)
{
    const int32_t value = int32_t(uint32_t(literal->value));
    switch (kind) {
    case DataType::KindByte:
        return value >= 0 && value <= 255;
    case DataType::KindSByte:
        return value >= -128 && value <= 127;
    case DataType::KindShort:
        return value >= -32768 && value <= 32767;
    case DataType::KindUShort:
        return value >= 0 && value <= 65535;
    default:
        return true;                            // char: a whole word
    }
}

}  // namespace

AstNode* AstCast::TargetType() const
{
    return children.count > 0 ? children[0] : nullptr;
}

AstNode* AstCast::Operand() const
{
    return children.count > 1 ? children[1] : nullptr;
}

bool AstCast::GenerateCode(ScriptCompiler& compiler)
{
    if (HasFlags(NodeCodeGenerated))
        return true;
    if (children.count != 2 || !TargetType() || !Operand())
        return compiler.ReportError(this, "invalid cast (parser)");
    const int32_t height = compiler.LocalCount();
    if (!Operand()->GenerateCode(compiler))
        return false;
    if (compiler.LocalCount() <= height || compiler.localTypes.Last().Kind() == DataType::KindVoid)
        return compiler.ReportError(this, "cast expression must return a value");
    QualType target;
    GetResultType(target, compiler);
    if (target.Kind() == DataType::KindStaticArray || target.Kind() == DataType::KindDynamicArray)
        return compiler.ReportError(this, "cannot cast to array type");
    const int32_t ownKind = compiler.localTypes.Last().Kind();
    if (!compiler.ConvertValue(this, compiler.localTypes.Last(), target.type, false))
        return false;
    const bool narrowed = Operand()->kind == AST_CONST_INT && CastLiteralFits(Operand(), target.Kind());
    if (target.Kind() != ownKind && !narrowed)
        EmitCastNarrowing(compiler, target.Kind());
    compiler.localTypes.Last() = target;
    return true;
}

bool AstCast::FoldConstants(ScriptCompiler& compiler)
{
    bool changed = AstNode::FoldConstants(compiler);
    AstNode* operand = Operand();
    if (!operand || !operand->IsLiteral() || !TargetType())
        return changed;
    QualType target;
    QualType own;
    GetResultType(target, compiler);
    operand->GetResultType(own, compiler);
    const int32_t ownKind = own.Kind() == DataType::KindEnum ? DataType::KindInt : own.Kind();
    if (!CastHasConstantForm(target.Kind()) || target.Kind() == ownKind)
        return changed;
    if (IsCastNarrowIntKind(target.Kind()) && ownKind == DataType::KindInt && CastLiteralFits(operand, target.Kind()))
        return changed;
    // The cast asks for the conversion: a value it changes is no news.
    CompileWarningDelegate warnings = std::move(compiler.warningDelegate);
    const bool converted = operand->ConvertConstant(target.Kind(), compiler) != nullptr;
    compiler.warningDelegate = std::move(warnings);
    return converted || changed;
}

// A cast to a class gives a pointer: of the kind the operand is (weak, raw),
// strong otherwise.
QualType& AstCast::GetResultType(QualType& out, ScriptCompiler& compiler)
{
    out = QualType();
    if (!TargetType())
        return out;
    TargetType()->GetResultType(out, compiler);
    if (out.Kind() != DataType::KindClass)
        return out;
    QualType source;
    if (Operand())
        Operand()->GetResultType(source, compiler);
    const uint64_t variant = source.Kind() == DataType::KindWeakPtr  ? uint64_t(QualWeak)
                             : source.Kind() == DataType::KindRawPtr ? uint64_t(QualRaw)
                                                                     : 0;
    out = ClassAsPointer(out, out.qualifiers | variant);
    return out;
}

AstNode* AstCast::GetTypeNode()
{
    AstNode* typeNode = TargetType();
    if (!typeNode)
        return nullptr;
    AstNode* declaration = typeNode->GetTarget();
    if (declaration && declaration->kind == AST_TYPEDEF)
        return declaration->GetTypeNode();
    return typeNode->GetTypeNode();
}
