// == and != on references: delegates compare object and function through a
// builtin; pointers and function pointers compare their addresses, then the
// operands that own a reference release it under the result.
#include <cstdint>

#include "script/compiler/AstExpressions.h"
#include "script/compiler/CompileReporter.h"
#include "script/compiler/ScriptCompiler.h"
#include "script/vm/VmBuiltinIds.h"
#include "script/vm/VmOpcodes.h"

namespace {

bool IsPointerOrFunctionKind(int32_t kind)
{
    return DataType::IsPointerKind(kind) || kind == DataType::KindFunctionPtr;
}

// A bound method pointer is laid out as a delegate: object and function.
bool ComparesAsDelegates(const QualType& left, const QualType& right, const DataType* common)
{
    return common->kind == DataType::KindDelegate || left.IsMethodPointer() || right.IsMethodPointer();
}

// The operand's value; toDelegate widens null (one word) to a null
// delegate. Pointers are left as they are: the addresses compare alike
// whatever the pointer kind, and a conversion could check the class or
// change the reference count.
bool GenerateReferenceOperand(ScriptCompiler& compiler, AstNode* operand, bool toDelegate, const char* noValue)
{
    if (!GenerateValue(compiler, operand, noValue))
        return false;
    const QualType value = compiler.localTypes.Last();
    if (!toDelegate || value.Kind() == DataType::KindDelegate)
        return true;
    return compiler.ConvertValue(operand, value, compiler.BuiltinType(DataType::KindDelegate), true);
}

// Stack: left, right, result (top). An owned operand is destroyed where it
// lies; then the result moves over the left operand's slot.
bool ReleaseComparedPointers(ScriptCompiler& compiler, const QualType& left, const QualType& right)
{
    bool called = true;
    const QualType operands[2] = {left, right};
    for (int32_t i = 0; i < 2; ++i) {
        if (operands[i].IsReference() || !DataType::NeedsDestruction(operands[i]))
            continue;
        compiler.Emit(VmWord(VmOp::lpushadr, 2 - i));
        called = compiler.EmitCall(operands[i].type->destructorFunction) && called;
        compiler.Emit(VmWord(VmOp::pop, 1));
    }
    compiler.Emit(VmWord(VmOp::lmoveptr, 2));
    compiler.Emit(VmWord(VmOp::pop, 2));
    return called;
}

}  // namespace

bool IsReferenceEquality(uint16_t kind, const QualType& left, const QualType& right, const DataType* common)
{
    if (kind != AST_OP_EQ && kind != AST_OP_NEQ)
        return false;
    return ComparesAsDelegates(left, right, common) || IsPointerOrFunctionKind(common->kind);
}

bool GenerateReferenceEquality(ScriptCompiler& compiler, AstNode* node, const DataType* common)
{
    QualType left;
    QualType right;
    node->Child(0)->GetResultType(left, compiler);
    node->Child(1)->GetResultType(right, compiler);
    const bool delegates = ComparesAsDelegates(left, right, common);
    if (!GenerateReferenceOperand(compiler, node->Child(0), delegates, "lhs must return a value") ||
        !GenerateReferenceOperand(compiler, node->Child(1), delegates, "rhs must return a value"))
        return false;
    const QualType rightValue = compiler.localTypes.Last();
    const QualType leftValue = compiler.localTypes[compiler.LocalCount() - 2];
    const bool equal = node->kind == AST_OP_EQ;
    bool generated = true;
    if (delegates) {
        compiler.EmitBuiltin(equal ? BuiltinCmpDgEq : BuiltinCmpDgNe);
    } else {
        compiler.Emit(VmWord(equal ? VmOp::pcmpeq : VmOp::pcmpne));
        generated = ReleaseComparedPointers(compiler, leftValue, rightValue);
    }
    compiler.PopLocal(true);
    compiler.PopLocal(true);
    compiler.AllocLocal(QualType(compiler.BuiltinType(DataType::KindBool)));
    return generated;
}
