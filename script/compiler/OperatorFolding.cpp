// Constant folding of the operators: binary arithmetic, comparison and
// bitwise operators on two literals, the short-circuit operators with a
// deciding literal on the left, the unary operators and sizeof.
//
// Folding never changes what a program computes, so an operation that traps
// or is undefined at run time (an integer division or remainder by zero, the
// most negative value divided by -1) and the floating remainder stay in the
// tree and happen at run time. Arithmetic is done in the operand kind's own
// width and precision: float in single precision, never through double.
#include <bit>
#include <cstdint>
#include <limits>
#include <optional>

#include "script/compiler/AstExpressions.h"
#include "script/compiler/AstText.h"
#include "script/compiler/ScriptCompiler.h"

namespace {

bool IsComparisonOperator(uint16_t kind) { return kind >= AST_OP_LT && kind <= AST_OP_NEQ; }

bool IsNumericDataKind(int32_t kind) { return kind >= DataType::KindBool && kind <= DataType::KindDouble; }

int32_t LiteralDataKind(AstNode* literal, ScriptCompiler& compiler)
{
    QualType type;
    return literal->GetResultType(type, compiler).Kind();
}

// A folded result: a value word of a kind (or the text of a string).
struct FoldedValue {
    int32_t dataKind = DataType::KindVoid;
    uint64_t value = 0;
    String text;
};

FoldedValue FoldedBool(bool truth) { return FoldedValue{DataType::KindBool, truth ? 1u : 0u, String()}; }

template <typename T>
std::optional<FoldedValue> CompareValues(uint16_t op, T a, T b)
{
    switch (op) {
    case AST_OP_LT: return FoldedBool(a < b);
    case AST_OP_LEQ: return FoldedBool(a <= b);
    case AST_OP_GT: return FoldedBool(a > b);
    case AST_OP_GEQ: return FoldedBool(a >= b);
    case AST_OP_EQ: return FoldedBool(a == b);
    case AST_OP_NEQ: return FoldedBool(a != b);
    default: return std::nullopt;
    }
}

// Integer arithmetic of one width: Signed and Unsigned are the two readings
// of the same bits; wrap-around is done on Unsigned, so nothing overflows.
template <typename Signed, typename Unsigned, bool IsSigned>
std::optional<FoldedValue> FoldIntegers(uint16_t op, int32_t dataKind, Unsigned a, Unsigned b)
{
    constexpr uint32_t shiftMask = sizeof(Unsigned) * 8 - 1;
    const Signed sa = Signed(a);
    const Signed sb = Signed(b);
    if (IsComparisonOperator(op))
        return IsSigned ? CompareValues(op, sa, sb) : CompareValues(op, a, b);
    Unsigned result = 0;
    switch (op) {
    case AST_OP_MUL: result = Unsigned(a * b); break;
    case AST_OP_ADD: result = Unsigned(a + b); break;
    case AST_OP_SUB: result = Unsigned(a - b); break;
    case AST_OP_AND: result = a & b; break;
    case AST_OP_XOR: result = a ^ b; break;
    case AST_OP_OR: result = a | b; break;
    case AST_OP_SHL: result = Unsigned(a << (b & shiftMask)); break;
    case AST_OP_SHR: result = IsSigned ? Unsigned(sa >> (b & shiftMask)) : Unsigned(a >> (b & shiftMask)); break;
    case AST_OP_DIV:
    case AST_OP_MOD:
        // Both trap or overflow at run time: the VM reports them there.
        if (b == 0 || (IsSigned && sb == Signed(-1) && sa == std::numeric_limits<Signed>::min()))
            return std::nullopt;
        if (IsSigned)
            result = Unsigned(op == AST_OP_DIV ? sa / sb : sa % sb);
        else
            result = op == AST_OP_DIV ? Unsigned(a / b) : Unsigned(a % b);
        break;
    default: return std::nullopt;
    }
    return FoldedValue{dataKind, uint64_t(result), String()};
}

template <typename Real>
std::optional<FoldedValue> FoldReals(uint16_t op, int32_t dataKind, Real a, Real b)
{
    if (IsComparisonOperator(op))
        return CompareValues(op, a, b);
    Real result = 0;
    switch (op) {
    case AST_OP_MUL: result = a * b; break;
    case AST_OP_ADD: result = a + b; break;
    case AST_OP_SUB: result = a - b; break;
    case AST_OP_DIV:
        if (b == Real(0))
            return std::nullopt;
        result = a / b;
        break;
    default: return std::nullopt;
    }
    if constexpr (sizeof(Real) == 4)
        return FoldedValue{dataKind, std::bit_cast<uint32_t>(result), String()};
    else
        return FoldedValue{dataKind, std::bit_cast<uint64_t>(result), String()};
}

std::optional<FoldedValue> FoldStrings(uint16_t op, const String& a, const String& b)
{
    switch (op) {
    case AST_OP_EQ: return FoldedBool(a == b);
    case AST_OP_NEQ: return FoldedBool(!(a == b));
    case AST_OP_ADD: return FoldedValue{DataType::KindString, 0, a + b};
    default: return std::nullopt;
    }
}

// The value of op on two literals already converted to kind; none when the
// operation is not folded.
std::optional<FoldedValue> FoldLiterals(uint16_t op, int32_t kind, const AstNode& left, const AstNode& right)
{
    switch (kind) {
    case DataType::KindInt:
        return FoldIntegers<int32_t, uint32_t, true>(op, kind, uint32_t(left.value), uint32_t(right.value));
    case DataType::KindUInt:
        return FoldIntegers<int32_t, uint32_t, false>(op, kind, uint32_t(left.value), uint32_t(right.value));
    case DataType::KindLong:
        return FoldIntegers<int64_t, uint64_t, true>(op, kind, left.value, right.value);
    case DataType::KindULong:
        return FoldIntegers<int64_t, uint64_t, false>(op, kind, left.value, right.value);
    case DataType::KindFloat:
        return FoldReals(op, kind, std::bit_cast<float>(uint32_t(left.value)), std::bit_cast<float>(uint32_t(right.value)));
    case DataType::KindDouble:
        return FoldReals(op, kind, std::bit_cast<double>(left.value), std::bit_cast<double>(right.value));
    case DataType::KindString:
        return FoldStrings(op, static_cast<const AstText&>(left).name, static_cast<const AstText&>(right).name);
    default:
        return std::nullopt;
    }
}

AstNode* NewFoldedLiteral(const FoldedValue& folded, const SourceLocation& where)
{
    AstNode* node = nullptr;
    switch (folded.dataKind) {
    case DataType::KindBool: node = NewAstNode<AstConstBool>(AST_CONST_BOOL, where); break;
    case DataType::KindInt: node = NewAstNode<AstConstInt>(where, nullptr); break;
    case DataType::KindUInt: node = NewAstNode<AstConstUInt>(AST_CONST_UINT, where); break;
    case DataType::KindLong: node = NewAstNode<AstConstLong>(AST_CONST_LONG, where); break;
    case DataType::KindULong: node = NewAstNode<AstConstULong>(AST_CONST_ULONG, where); break;
    case DataType::KindFloat: node = NewAstNode<AstConstFloat>(AST_CONST_FLOAT, where); break;
    case DataType::KindDouble: node = NewAstNode<AstConstDouble>(AST_CONST_DOUBLE, where); break;
    case DataType::KindString: node = NewAstNode<AstStringLit>(AST_STRING_LIT, where, folded.text); break;
    default: return nullptr;
    }
    if (node)
        node->value = folded.value;
    return node;
}

// replacement (outside the tree) takes node's place and position; node is
// deleted. False, with nothing changed, when node has no parent.
bool ReplaceFoldedNode(AstNode* node, AstNode* replacement)
{
    if (!replacement)
        return false;
    AstNode* holder = node->parent;
    if (!holder || !holder->ReplaceChild(node, replacement)) {
        delete replacement;
        return false;
    }
    replacement->scope = node->scope;
    replacement->innerScope = node->innerScope;
    replacement->SetFlags(NodeResolved);
    delete node;
    return true;
}

// The operand child taken out and put in node's place; node is deleted.
bool ReplaceByOperand(AstNode* node, int32_t index)
{
    AstNode* holder = node->parent;
    if (!holder)
        return false;
    AstNode* operand = node->TakeChild(index);
    const SourceLocation where = node->position;
    if (!holder->ReplaceChild(node, operand)) {
        node->SetChild(index, operand);
        return false;
    }
    operand->position = where;
    delete node;
    return true;
}

// Folds the children; true when any of them changed.
bool FoldOperands(AstNode& node, ScriptCompiler& compiler)
{
    bool changed = false;
    for (int32_t i = 0; i < node.ChildCount(); ++i)
        if (node.Child(i) && node.Child(i)->FoldConstants(compiler))
            changed = true;
    return changed;
}

bool BothLiterals(const AstNode& node)
{
    return node.ChildCount() == 2 && node.Child(0) && node.Child(1) && node.Child(0)->IsLiteral() &&
           node.Child(1)->IsLiteral();
}

// The literal at index converted to kind in place; null after a failure.
AstNode* ConvertOperand(AstNode& node, int32_t index, int32_t kind, ScriptCompiler& compiler)
{
    return node.Child(index)->ConvertConstant(kind, compiler);
}

}  // namespace

bool AstBinaryOp::FoldConstants(ScriptCompiler& compiler)
{
    const bool changed = FoldOperands(*this, compiler);
    if (!BothLiterals(*this) || !parent)
        return changed;
    const int32_t promoted = DataType::PromoteKinds(LiteralDataKind(children[0], compiler),
                                                    LiteralDataKind(children[1], compiler));
    if (!IsNumericDataKind(promoted) && promoted != DataType::KindString)
        return changed;
    AstNode* left = ConvertOperand(*this, 0, promoted, compiler);
    AstNode* right = left ? ConvertOperand(*this, 1, promoted, compiler) : nullptr;
    if (!left || !right)
        return changed;
    const std::optional<FoldedValue> folded = FoldLiterals(kind, promoted, *left, *right);
    return (folded && ReplaceFoldedNode(this, NewFoldedLiteral(*folded, position))) || changed;
}

bool AstLogicalOp::FoldConstants(ScriptCompiler& compiler)
{
    const bool changed = FoldOperands(*this, compiler);
    if (ChildCount() != 2 || !children[0] || !children[1] || !children[0]->IsLiteral() || !parent)
        return changed;
    const int32_t truth = children[0]->ConstantTruth(compiler);
    if (truth < 0)
        return changed;
    const bool decides = (kind == AST_OP_LAND) ? truth == 0 : truth == 1;
    if (decides)
        return ReplaceFoldedNode(this, NewFoldedLiteral(FoldedBool(truth == 1), position)) || changed;
    // The right operand alone is the value; it must still be 0 or 1.
    AstNode* right = children[1];
    if (right->IsLiteral()) {
        const int32_t rightTruth = right->ConstantTruth(compiler);
        return (rightTruth >= 0 && ReplaceFoldedNode(this, NewFoldedLiteral(FoldedBool(rightTruth == 1), position))) ||
               changed;
    }
    if (LiteralDataKind(right, compiler) != DataType::KindBool)
        return changed;
    return ReplaceByOperand(this, 1) || changed;
}

bool AstUnaryOp::FoldConstants(ScriptCompiler& compiler)
{
    const bool changed = FoldOperands(*this, compiler);
    if (ChildCount() != 1 || !children[0] || !children[0]->IsLiteral() || !parent)
        return changed;
    if (kind == AST_UOP_LNOT) {
        const int32_t truth = children[0]->ConstantTruth(compiler);
        return (truth >= 0 && ReplaceFoldedNode(this, NewFoldedLiteral(FoldedBool(truth == 0), position))) || changed;
    }
    int32_t operandKind = LiteralDataKind(children[0], compiler);
    if (!IsNumericDataKind(operandKind))
        return changed;
    if (kind == AST_UOP_PLUS)
        return ReplaceByOperand(this, 0) || changed;
    if (kind != AST_UOP_MINUS && kind != AST_UOP_NOT)
        return changed;
    if (kind == AST_UOP_NOT && operandKind >= DataType::KindFloat)
        return changed;
    if (operandKind < DataType::KindInt) {
        if (!children[0]->ConvertConstant(DataType::KindInt, compiler))
            return changed;
        operandKind = DataType::KindInt;
    }
    AstNode* operand = children[0];
    const bool wide = operandKind == DataType::KindLong || operandKind == DataType::KindULong;
    if (kind == AST_UOP_NOT)
        operand->value = wide ? ~operand->value : uint64_t(~uint32_t(operand->value));
    else if (operandKind == DataType::KindFloat)
        operand->value = uint32_t(operand->value) ^ 0x80000000u;
    else if (operandKind == DataType::KindDouble)
        operand->value ^= uint64_t(1) << 63;
    else
        operand->value = wide ? uint64_t(0) - operand->value : uint64_t(uint32_t(0) - uint32_t(operand->value));
    ReplaceByOperand(this, 0);
    return true;
}

bool AstSizeof::OperandTypeSize(ScriptCompiler& compiler, int32_t& bytes)
{
    AstNode* typeNode = ChildCount() == 1 && children[0] ? children[0]->GetTypeNode() : nullptr;
    if (!typeNode)
        return false;
    if (!typeNode->ResolveTypedefs(compiler) || !typeNode->BuildTypes(compiler) || !typeNode->PrepareCodegen(compiler))
        return false;
    QualType type;
    typeNode->GetResultType(type, compiler);
    if (!type.type)
        return false;
    bytes = (type.qualifiers & QualReference) ? 4 : type.Size();
    return true;
}

bool AstSizeof::FoldConstants(ScriptCompiler& compiler)
{
    const bool changed = FoldOperands(*this, compiler);
    int32_t size = 0;
    if (!parent || !OperandTypeSize(compiler, size))
        return changed;
    return ReplaceFoldedNode(this, NewFoldedLiteral(FoldedValue{DataType::KindInt, uint32_t(size), String()}, position)) ||
           changed;
}
