// Code of the binary arithmetic, shift, comparison and bitwise operators on
// values of the builtin kinds: operand order, the common type, conversions
// and one instruction or builtin per operator and kind.
#include <cstdint>
#include <utility>

#include "script/compiler/AstExpressions.h"
#include "script/compiler/CompileReporter.h"
#include "script/compiler/ScriptCompiler.h"
#include "script/vm/VmBuiltinIds.h"
#include "script/vm/VmOpcodes.h"

namespace {

// The operation's columns: the kind of the common type.
enum BinaryColumn : uint8_t { ColumnInt, ColumnUInt, ColumnLong, ColumnULong, ColumnFloat, ColumnDouble, ColumnName,
                              ColumnString, kBinaryColumnCount };

// A table cell holds a whole code word, so finding the cell already gives what Emit needs. An
// operator without a VM instruction becomes a builtin call; Trap wraps the long divisions and
// modulos in bcall_trap instead of bcall.
constexpr uint32_t Op(VmOp op) { return VmWord(op); }
constexpr uint32_t Call(int32_t builtin) { return VmWord(VmOp::bcall, builtin); }
constexpr uint32_t Trap(int32_t builtin) { return VmWord(VmOp::bcall_trap, builtin); }

// The words are found by BinaryColumn, so a row must list its cells in the order of that enum.
struct BinaryCodeRow {
    uint16_t kind;
    uint32_t words[kBinaryColumnCount];             // 0: the combination is invalid
};

// The int and uint cells (and long and ulong) share a word where the sign does not change the
// resulting bits, as in add, subtract, multiply, left shift and equality. They differ for
// division, modulo, right shift and ordering. Names are compared with the integer instructions;
// strings have addition and the comparisons.
constexpr BinaryCodeRow kBinaryCodeRows[] = {
    {AST_OP_MUL, {Op(VmOp::imul), Op(VmOp::imul), Call(BuiltinLMul), Call(BuiltinLMul), Op(VmOp::fmul), Op(VmOp::dmul), 0, 0}},
    {AST_OP_DIV, {Op(VmOp::idiv), Op(VmOp::uidiv), Trap(BuiltinLDiv), Trap(BuiltinULDiv), Op(VmOp::fdiv), Op(VmOp::ddiv), 0, 0}},
    {AST_OP_MOD, {Op(VmOp::imod), Op(VmOp::uimod), Trap(BuiltinLMod), Trap(BuiltinULMod), Call(BuiltinFmod), Call(BuiltinDmod), 0, 0}},
    {AST_OP_ADD, {Op(VmOp::iadd), Op(VmOp::iadd), Call(BuiltinLAdd), Call(BuiltinLAdd), Op(VmOp::fadd), Op(VmOp::dadd), 0,
                  Call(BuiltinLStrAdd)}},
    {AST_OP_SUB, {Op(VmOp::isub), Op(VmOp::isub), Call(BuiltinLSub), Call(BuiltinLSub), Op(VmOp::fsub), Op(VmOp::dsub), 0, 0}},
    {AST_OP_SHL, {Op(VmOp::ishl), Op(VmOp::ishl), Call(BuiltinLShl), Call(BuiltinLShl), 0, 0, 0, 0}},
    {AST_OP_SHR, {Op(VmOp::isar), Op(VmOp::ishr), Call(BuiltinLSar), Call(BuiltinLShr), 0, 0, 0, 0}},
    {AST_OP_LT, {Op(VmOp::icmplt), Op(VmOp::uicmplt), Call(BuiltinLCmpLt), Call(BuiltinULCmpLt), Op(VmOp::fcmplt),
                 Op(VmOp::dcmplt), Op(VmOp::icmplt), Call(BuiltinSCmpLt)}},
    {AST_OP_LEQ, {Op(VmOp::icmple), Op(VmOp::uicmple), Call(BuiltinLCmpLe), Call(BuiltinULCmpLe), Op(VmOp::fcmple),
                  Op(VmOp::dcmple), Op(VmOp::icmple), Call(BuiltinSCmpLe)}},
    {AST_OP_GT, {Op(VmOp::icmpgt), Op(VmOp::uicmpgt), Call(BuiltinLCmpGt), Call(BuiltinULCmpGt), Op(VmOp::fcmpgt),
                 Op(VmOp::dcmpgt), Op(VmOp::icmpgt), Call(BuiltinSCmpGt)}},
    {AST_OP_GEQ, {Op(VmOp::icmpge), Op(VmOp::uicmpge), Call(BuiltinLCmpGe), Call(BuiltinULCmpGe), Op(VmOp::fcmpge),
                  Op(VmOp::dcmpge), Op(VmOp::icmpge), Call(BuiltinSCmpGe)}},
    {AST_OP_EQ, {Op(VmOp::icmpeq), Op(VmOp::icmpeq), Call(BuiltinLCmpEq), Call(BuiltinLCmpEq), Op(VmOp::fcmpeq),
                 Op(VmOp::dcmpeq), Op(VmOp::icmpeq), Call(BuiltinSCmpEq)}},
    {AST_OP_NEQ, {Op(VmOp::icmpne), Op(VmOp::icmpne), Call(BuiltinLCmpNe), Call(BuiltinLCmpNe), Op(VmOp::fcmpne),
                  Op(VmOp::dcmpne), Op(VmOp::icmpne), Call(BuiltinSCmpNe)}},
    {AST_OP_AND, {Op(VmOp::iand), Op(VmOp::iand), Call(BuiltinLAnd), Call(BuiltinLAnd), 0, 0, 0, 0}},
    {AST_OP_XOR, {Op(VmOp::ixor), Op(VmOp::ixor), Call(BuiltinLXor), Call(BuiltinLXor), 0, 0, 0, 0}},
    {AST_OP_OR, {Op(VmOp::ior), Op(VmOp::ior), Call(BuiltinLOr), Call(BuiltinLOr), 0, 0, 0, 0}},
};

// The compound assignments use the row of their operator.
uint16_t BinaryRowKind(uint16_t kind)
{
    switch (kind) {
    case AST_OP_MUL_ASSIGN: return AST_OP_MUL;
    case AST_OP_DIV_ASSIGN: return AST_OP_DIV;
    case AST_OP_MOD_ASSIGN: return AST_OP_MOD;
    case AST_OP_ADD_ASSIGN: return AST_OP_ADD;
    case AST_OP_SUB_ASSIGN: return AST_OP_SUB;
    case AST_OP_SHL_ASSIGN: return AST_OP_SHL;
    case AST_OP_SHR_ASSIGN: return AST_OP_SHR;
    case AST_OP_AND_ASSIGN: return AST_OP_AND;
    case AST_OP_XOR_ASSIGN: return AST_OP_XOR;
    case AST_OP_OR_ASSIGN: return AST_OP_OR;
    // A plain operator maps to itself. A kind without a row also passes through, and
    // BinaryInstruction then answers 0 for it.
    default: return kind;
    }
}

// The column of a common kind; kBinaryColumnCount for kinds without one.
int32_t BinaryColumnOf(int32_t dataKind)
{
    // This range test relies on the order of the DataType kinds: whatever lies from bool to int is
    // computed as a signed int.
    if (dataKind >= DataType::KindBool && dataKind <= DataType::KindInt)
        return ColumnInt;
    switch (dataKind) {
    case DataType::KindUInt: return ColumnUInt;
    case DataType::KindLong: return ColumnLong;
    case DataType::KindULong: return ColumnULong;
    case DataType::KindFloat: return ColumnFloat;
    case DataType::KindDouble: return ColumnDouble;
    case DataType::KindNameType: return ColumnName;
    case DataType::KindString: return ColumnString;
    default: return kBinaryColumnCount;
    }
}

// The code word for an operator on a common kind, or 0 when there is no column, no row, or an
// empty cell. For example, AST_OP_ADD_ASSIGN on float takes the AST_OP_ADD row and column 4, which
// gives fadd; AST_OP_SHL on float finds 0.
uint32_t BinaryInstruction(uint16_t kind, int32_t dataKind)
{
    const uint16_t rowKind = BinaryRowKind(kind);
    const int32_t column = BinaryColumnOf(dataKind);
    // Must come before the lookup, because kBinaryColumnCount lies one past the end of a row's
    // words.
    if (column == kBinaryColumnCount)
        return 0;
    for (const BinaryCodeRow& row : kBinaryCodeRows)
        if (row.kind == rowKind)
            return row.words[column];
    return 0;
}

bool IsNumericOperandKind(int32_t kind) { return kind >= DataType::KindBool && kind <= DataType::KindDouble; }

// Subtraction, division, shifts and orderings are left out because swapping their sides changes
// the result. The compound assignments are not listed either, so their left side stays in place.
// Addition of strings is not commutative, which is why IsCommutativeArithmetic also looks at the
// operand kinds.
bool IsCommutativeKind(uint16_t kind)
{
    return kind == AST_OP_MUL || kind == AST_OP_ADD || kind == AST_OP_EQ || kind == AST_OP_NEQ || kind == AST_OP_AND ||
           kind == AST_OP_XOR || kind == AST_OP_OR;
}

// The compound forms are included so that their count gets the same type as that of the plain
// shift.
bool IsShiftKind(uint16_t kind)
{
    return kind == AST_OP_SHL || kind == AST_OP_SHR || kind == AST_OP_SHL_ASSIGN || kind == AST_OP_SHR_ASSIGN;
}

// The operand's value pushed and converted to target; the messages name
// the side.
bool GenerateOperand(ScriptCompiler& compiler, AstNode* operand, DataType* target, const char* noValue)
{
    if (!GenerateValue(compiler, operand, noValue))
        return false;
    // The type is read from the type stack after the code is generated, so the conversion starts
    // from what was really pushed. Equal kinds need no conversion, even when the type objects
    // differ.
    const QualType value = compiler.localTypes.Last();
    if (value.Kind() == target->kind)
        return true;
    return compiler.ConvertValue(operand, value, target, true);
}

// Min(node->Depth(), cap): no path is followed below cap levels, and the
// walk stops at the first path that long.
int32_t DepthUpTo(const AstNode* node, int32_t cap)
{
    // A node without children has depth 1. With cap 1 no child is visited. A result equal to cap
    // therefore means "at least cap", while a smaller one is the exact depth.
    int32_t deepest = 0;
    for (int32_t i = 0; i < node->ChildCount() && deepest < cap - 1; ++i)
        if (const AstNode* child = node->Child(i)) {
            const int32_t d = DepthUpTo(child, cap - 1);
            deepest = d > deepest ? d : deepest;
        }
    return deepest + 1;
}

// a->Depth() > b->Depth(), walking either only as deep as the shallower
// goes (doubled until one of them ends): an operator chain is deep on one
// side and shallow on the other.
bool DeeperThan(const AstNode* a, const AstNode* b)
{
    // As soon as one side ends below cap its depth is exact and the comparison is decided. For
    // depths 9 and 5, caps 2 and 4 are reached by both; cap 8 gives 8 and 5, so the answer is
    // true. Equal depths answer false.
    for (int32_t cap = 2;; cap *= 2) {
        const int32_t depthA = DepthUpTo(a, cap);
        const int32_t depthB = DepthUpTo(b, cap);
        if (depthA < cap || depthB < cap)
            return depthA > depthB;
    }
}

// Operator nodes remember their types while the outermost operator of an
// expression generates code; the next outermost one starts afresh.
class OperatorPass {
public:
    explicit OperatorPass(ScriptCompiler& compiler) : compiler_(compiler)
    {
        // The pass number moves on when the nesting count was 0, so operators nested inside the
        // outermost one share its number and can reuse the types remembered under it.
        if (compiler_.operatorNesting++ == 0 && ++compiler_.operatorPass == 0)
            compiler_.operatorPass = 1;                 // 0 stands for none remembered
    }
    // Runs on every return path, errors included, so the nesting count falls back to 0 after the
    // outermost operator.
    ~OperatorPass() { --compiler_.operatorNesting; }
    // A copy would lower the nesting count a second time.
    OperatorPass(const OperatorPass&) = delete;
    OperatorPass& operator=(const OperatorPass&) = delete;

private:
    ScriptCompiler& compiler_;
};

}  // namespace

// Both children must be non-null when two are present; GenerateCode checks this first. The numeric
// test keeps string and pointer operands in their written order.
bool AstBinaryOp::IsCommutativeArithmetic(ScriptCompiler& compiler)
{
    if (!IsCommutativeKind(kind) || ChildCount() != 2)
        return false;
    QualType left;
    QualType right;
    children[0]->GetResultType(left, compiler);
    children[1]->GetResultType(right, compiler);
    return IsNumericOperandKind(left.Kind()) && IsNumericOperandKind(right.Kind());
}

// The swap is made in the tree itself and changes the order in which the operands run. For a + b *
// c the product goes first, so two values at most are on the stack at once instead of three.
bool AstBinaryOp::GenerateCode(ScriptCompiler& compiler)
{
    if (ChildCount() != 2 || !children[0] || !children[1])
        return compiler.ReportError(this, "invalid operator type");
    // Opened before the first question about operand types and kept until the whole operation is
    // generated, so nested operators fall into the same pass.
    OperatorPass pass(compiler);
    // Asked again at the end, once constant operands are converted.
    rememberedPass = 0;
    // A literal goes right, else the deeper side is evaluated first.
    if (IsCommutativeArithmetic(compiler)) {
        // With literals on both sides neither counts as the left literal, and the depths decide.
        const bool literalLeft = children[0]->IsLiteral() && !children[1]->IsLiteral();
        if (literalLeft || DeeperThan(children[1], children[0]))
            std::swap(children[0], children[1]);
    }
    return GenerateBinaryOperation(compiler, this);
}

// Settles the types, converts constants, picks the instruction, and then generates the operands.
// An unsupported combination is thus reported before any operand code is emitted here.
bool GenerateBinaryOperation(ScriptCompiler& compiler, AstNode* node)
{
    const uint16_t kind = node->kind;
    QualType left;
    QualType right;
    node->Child(0)->GetResultType(left, compiler);
    node->Child(1)->GetResultType(right, compiler);
    // Structs leave before a common type is sought, since their operators do not come from the
    // instruction table.
    if (left.Kind() == DataType::KindStruct || right.Kind() == DataType::KindStruct)
        return GenerateStructOperator(compiler, node, left, &right);
    // Two sides of one and the same type keep it; otherwise the builtin type of the promoted kind
    // is taken.
    DataType* common = left.type == right.type && left.type ? left.type
                                                            : compiler.BuiltinType(DataType::PromoteKinds(left.Kind(), right.Kind()));
    // A 64-bit shift takes its count as a uint, so even a long count is converted to uint. Other
    // operators bring both sides to the common type.
    DataType* rightTarget = IsShiftKind(kind) && (common->kind == DataType::KindLong || common->kind == DataType::KindULong)
                                ? compiler.BuiltinType(DataType::KindUInt)
                                : common;
    // The converted literal can take the old one's place in the tree, so the code below reads
    // node->Child again and uses this pointer for the null check alone. A constant for an enum is
    // made as an int.
    AstNode* leftOperand = node->Child(0)->ConvertConstant(common->kind == DataType::KindEnum ? DataType::KindInt : common->kind,
                                                        compiler);
    if (!leftOperand)
        return compiler.ReportError(node->Child(0), "cannot convert constant");
    AstNode* rightOperand = node->Child(1)->ConvertConstant(
        rightTarget->kind == DataType::KindEnum ? DataType::KindInt : rightTarget->kind, compiler);
    if (!rightOperand)
        return compiler.ReportError(node->Child(1), "cannot convert constant");
    // Has to come before the table lookup, which has no columns for pointer kinds and would reject
    // the comparison.
    if (IsReferenceEquality(kind, left, right, common))
        return GenerateReferenceEquality(compiler, node, common);
    const uint32_t instruction = BinaryInstruction(kind, common->kind);
    if (!instruction)
        return compiler.ReportError(node, "invalid operator for specified type");
    // The left value is pushed first and the right one lies on top, the order the non-commutative
    // instructions depend on.
    if (!GenerateOperand(compiler, node->Child(0), common, "lhs must return a value") ||
        !GenerateOperand(compiler, node->Child(1), rightTarget, "rhs must return a value"))
        return false;
    compiler.Emit(instruction);
    // The instruction has replaced both operands by its result, so the type stack drops two
    // entries and gains one. The result type is asked of the node because it need not be the
    // common type.
    compiler.PopLocal(true);
    compiler.PopLocal(true);
    QualType result;
    compiler.AllocLocal(node->GetResultType(result, compiler));
    return true;
}
