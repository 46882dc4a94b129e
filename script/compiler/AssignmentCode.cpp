// Plain assignment and the routine every assignment ends with: the value
// converted to the target's type and checked, the target's address pushed,
// and the store (script/compiler/ValueStore.cpp).
#include <cstdint>

#include "script/compiler/AstExpressions.h"
#include "script/compiler/AstWalks.h"
#include "script/compiler/CompilerBits.h"
#include "script/compiler/ScriptCompiler.h"
#include "script/compiler/SymbolScope.h"
#include "script/vm/VmOpcodes.h"

namespace {

// `this` may be reassigned inside a struct's method, never inside a class's.
bool IsThisOfClass(const AstNode* target)
{
    if (target->kind != AST_THIS || !target->scope)
        return false;
    const SymbolScope* aggregate = target->scope->EnclosingAggregate(false);
    return aggregate && aggregate->kind == SymbolScope::Class;
}

// The value's type after a conversion: the target's, as a value, its words
// counted anew (a null delegate has grown to two). A null becomes a pointer
// that holds no reference to release.
void RetypeStoredValue(ScriptCompiler& compiler, const QualType& target, int32_t sourceKind)
{
    if (DataType::IsPointerKind(compiler.localTypes.Last().Kind()))
        return;
    QualType stored(target.type, target.qualifiers & ~uint64_t(QualReference | QualConst));
    if (sourceKind == DataType::KindNull)
        stored.qualifiers |= QualBorrowed;
    compiler.PopLocal(true);
    compiler.AllocLocal(stored);
}

bool IsAssignedPrimitiveKind(int32_t kind)
{
    return (kind >= DataType::KindBool && kind <= DataType::KindNameType) || kind == DataType::KindString;
}

}  // namespace

bool StoreIntoTarget(ScriptCompiler& compiler, AstNode* node, bool allowConst)
{
    AstNode* target = node->Child(0);
    if (node->kind == AST_OP_ASSIGN && IsThisOfClass(target))
        return compiler.ReportError(target, "cannot assign to this inside class");
    QualType value = compiler.localTypes.Last();
    QualType targetType;
    target->GetResultType(targetType, compiler);
    const bool writesConst = allowConst || (node->qualifiers & QualReturnTarget);
    if (targetType.qualifiers & QualNoCopy)
        return compiler.ReportError(node, "cannot assign to nocopy variable");
    if (targetType.IsConst() && !writesConst)
        return compiler.ReportError(node, "cannot modify constant");
    const int32_t targetKind = targetType.Kind();
    if (value.Kind() != targetKind &&
        !(targetKind == DataType::KindDynamicArray && value.Kind() == DataType::KindArrayRef)) {
        if (!compiler.ConvertValue(node->Child(1), value, targetType.type, true))
            return false;
        RetypeStoredValue(compiler, targetType, value.Kind());
        value = compiler.localTypes.Last();
    }
    if (!targetType.StripReference().AcceptsFrom(value, false, true))
        return compiler.ReportError(node, "incompatible types");
    const bool discard = node->IsValueUnused();
    const bool temporary = (value.Kind() == DataType::KindStruct || value.Kind() == DataType::KindDynamicArray) &&
                           !value.IsReference();
    const int32_t temporaryWords = temporary ? (value.Size() + 3) / 4 : 0;
    if (temporary) {
        compiler.Emit(VmWord(VmOp::lpushadr, 0));
        compiler.AllocLocal(QualType(value.type, value.qualifiers | QualReference));
    }
    if (!target->GenerateStore(compiler, writesConst ? 1 : 0, 0))
        return false;
    const QualType address = compiler.localTypes.Last();
    return StoreValue(node, compiler, address, value, discard, temporary, temporaryWords);
}

bool ConvertAssignedConstant(ScriptCompiler& compiler, AstNode* node)
{
    if (node->ChildCount() != 2 || !node->Child(0) || !node->Child(1))
        return true;
    QualType targetType;
    node->Child(0)->GetResultType(targetType, compiler);
    const int32_t kind = targetType.Kind();
    if (!IsAssignedPrimitiveKind(kind))
        return true;
    // An int constant stays int for an enum target: only an item converts.
    return node->Child(1)->ConvertConstant(kind == DataType::KindEnum ? DataType::KindInt : kind, compiler) != nullptr;
}

bool AstAssign::Declare(ScriptCompiler& compiler)
{
    return AstNode::Declare(compiler) && ConvertAssignedConstant(compiler, this);
}

bool AstAssign::GenerateCode(ScriptCompiler& compiler) { return GenerateAssignment(compiler, false); }

bool AstInitAssign::GenerateCode(ScriptCompiler& compiler) { return GenerateAssignment(compiler, true); }

bool AstAssign::GenerateAssignment(ScriptCompiler& compiler, bool allowConst)
{
    if (HasFlags(NodeCodeGenerated))
        return true;
    if (ChildCount() != 2 || !children[0] || !children[1])
        return compiler.ReportError(this, "invalid operator type");
    AstNode* value = children[1];
    QualType valueType;
    value->GetResultType(valueType, compiler);
    const int32_t before = compiler.LocalCount();
    // A struct location is copied from where it is, not from a copy.
    const bool byAddress =
        valueType.Kind() == DataType::KindStruct && !valueType.IsReference() && value->IsLValue(compiler);
    if (!(byAddress ? value->GenerateStore(compiler, 1, 0) : value->GenerateCode(compiler)))
        return false;
    if (compiler.LocalCount() <= before)
        return compiler.ReportError(value, "rhs for assigment must return a value");
    if (!StoreIntoTarget(compiler, this, allowConst))
        return false;
    // A struct copied from a location leaves that location's address; the
    // assignment's value is the struct itself, as a struct expression's is.
    if (IsValueUnused() || compiler.LocalCount() <= before)
        return true;   // the store kept no value
    const QualType stored = compiler.localTypes.Last();
    if (!stored.IsReference() || stored.Kind() != DataType::KindStruct)
        return true;
    compiler.PopLocal(true);
    return LoadFromAddress(this, stored, compiler);
}

bool AstAssign::GenerateStore(ScriptCompiler& compiler, uint32_t, uint32_t)
{
    return compiler.ReportError(this, "refs for assignment not supported");
}

AstNode* AstAssign::GetTarget() { return ChildCount() > 0 && children[0] ? children[0]->GetTarget() : nullptr; }

QualType& AstAssign::GetResultType(QualType& out, ScriptCompiler& compiler)
{
    QualType target;
    QualType value;
    if (ChildCount() == 2 && children[0] && children[1]) {
        children[0]->GetResultType(target, compiler);
        children[1]->GetResultType(value, compiler);
    }
    const int32_t targetKind = target.Kind();
    const bool structs = targetKind == DataType::KindStruct && value.Kind() == DataType::KindStruct;
    if (targetKind == DataType::KindArrayRef || targetKind == DataType::KindDynamicArray ||
        (structs && target.StripReference().AcceptsFrom(value, false, true))) {
        out = target;
        return out;
    }
    // "=" is no operator symbol: a struct operand finds no operator function.
    const bool anyStruct = targetKind == DataType::KindStruct || value.Kind() == DataType::KindStruct;
    out = QualType(compiler.BuiltinType(anyStruct ? DataType::KindVoid : DataType::PromoteKinds(targetKind, value.Kind())));
    return out;
}

AstNode* AstAssign::GetTypeNode() { return ChildCount() > 0 && children[0] ? children[0]->GetTypeNode() : nullptr; }
