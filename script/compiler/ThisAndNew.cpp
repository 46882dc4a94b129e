// `this` and `new`.
//
// this: inside a class a raw pointer to the object; inside a struct a copy
// of the struct (its address for a store).
// new: an object of a class named in the source (its constructor called
// directly), or of the class a name or string names at run time (its
// constructor called through the address *NEW_DYNAMIC pushes, when the
// object was made). The result holds one strong reference.
#include "script/compiler/AstExpressions.h"
#include "script/compiler/AstTypes.h"
#include "script/compiler/AstWalks.h"
#include "script/compiler/CodeWords.h"
#include "script/compiler/CompileReporter.h"
#include "script/compiler/DeclarationQueries.h"
#include "script/compiler/ScriptCompiler.h"
#include "script/compiler/SymbolScope.h"

namespace {

bool IsThisAggregateDefinition(const AstNode* definition)
{
    return definition && (definition->kind == AST_STRUCT || definition->kind == AST_CLASS);
}

// The object type of `this` in a definition: a raw pointer to a class, the
// struct itself by reference.
QualType ThisTypeOf(AstNode* definition, ScriptCompiler& compiler)
{
    if (!IsThisAggregateDefinition(definition))
        return QualType(compiler.BuiltinType(DataType::KindVoid));
    const QualType& built = static_cast<AstCustomType*>(definition)->builtType;
    if (definition->kind == AST_CLASS)
        return ClassAsPointer(QualType(built.type), QualRaw);
    return QualType(built.type, QualReference);
}

// The class definition a new's operand names, or null.
AstTypeClass* NamedClassOf(AstNode* operand)
{
    AstNode* named = operand ? FollowTypedefs(operand->GetTarget()) : nullptr;
    return named && named->kind == AST_CLASS ? static_cast<AstTypeClass*>(named) : nullptr;
}

}  // namespace

bool AstThis::Resolve(ResolveContext&)
{
    SymbolScope* aggregate = scope ? scope->EnclosingAggregate(true) : nullptr;
    target = aggregate ? aggregate->owner : nullptr;
    SetFlags(NodeResolved);
    return true;
}

bool AstThis::GenerateCode(ScriptCompiler& compiler)
{
    SymbolScope* aggregate = scope ? scope->EnclosingAggregate(false) : nullptr;
    if (!aggregate)
        return compiler.ReportError(this, "this not found");
    if (!IsThisAggregateDefinition(aggregate->owner))
        return compiler.ReportError(this, "this ptr only available for classes/structs");
    compiler.Emit(VmWord(VmOp::pushthis_adr));
    const QualType type = ThisTypeOf(aggregate->owner, compiler);
    if (aggregate->owner->kind == AST_STRUCT)
        return LoadFromAddress(this, type, compiler);
    compiler.AllocLocal(type);
    return true;
}

bool AstThis::GenerateStore(ScriptCompiler& compiler, uint32_t allowConst, uint32_t)
{
    SymbolScope* aggregate = scope ? scope->EnclosingAggregate(false) : nullptr;
    if (!allowConst && scope && scope->InConstMethod())
        return compiler.ReportError(this, "this is const");
    if (!aggregate || !IsThisAggregateDefinition(aggregate->owner))
        return compiler.ReportError(this, "this not accessible from here");
    compiler.Emit(VmWord(VmOp::pushthis_adr));
    compiler.AllocLocal(ThisTypeOf(aggregate->owner, compiler));
    return true;
}

bool AstThis::IsLValue(ScriptCompiler&) { return true; }

QualType& AstThis::GetResultType(QualType& out, ScriptCompiler& compiler)
{
    out = ThisTypeOf(target, compiler);
    return out;
}

AstNode* AstThis::GetTypeNode() { return target; }

bool AstNew::GenerateCode(ScriptCompiler& compiler)
{
    AstNode* operand = children.count > 0 ? children[0] : nullptr;
    if (!operand)
        return compiler.ReportError(this, "new requires class or name/string type");
    compiler.AddLineInfo(position);
    if (AstTypeClass* definition = NamedClassOf(operand)) {
        compiler.EmitPushName(definition->className);
        compiler.EmitBuiltin(BuiltinNew);
        const int32_t constructor = definition->builtType.type ? definition->builtType.type->constructorFunction : -1;
        if (constructor >= 0 && !compiler.EmitCall(constructor))
            return false;
        compiler.Emit(VmWord(VmOp::pop, 1));
    } else if (!GenerateCreationByName(compiler, operand)) {
        return false;
    }
    compiler.EmitBuiltin(BuiltinAddStrong);
    QualType type;
    compiler.AllocLocal(GetResultType(type, compiler));
    return true;
}

// The operand's value as a name; *NEW_DYNAMIC pushes the object twice and,
// for a class with a constructor, the constructor's address, which is
// called unless the class was unknown (null object, no address).
bool AstNew::GenerateCreationByName(ScriptCompiler& compiler, AstNode* operand)
{
    QualType operandType;
    operand->GetResultType(operandType, compiler);
    const int32_t kind = operandType.Kind();
    if (kind != DataType::KindNameType && kind != DataType::KindString)
        return compiler.ReportError(operand, "new requires class or name/string type");
    if (!operand->GenerateCode(compiler))
        return false;
    if (kind == DataType::KindString) {
        const QualType loaded = compiler.localTypes.Last();
        if (!compiler.ConvertValue(operand, loaded, compiler.BuiltinType(DataType::KindNameType), false))
            return false;
    }
    compiler.PopLocal(true);
    compiler.EmitBuiltin(BuiltinNewDynamic);
    compiler.Emit(VmWord(VmOp::pcmpnz));
    compiler.Emit(VmWord(VmOp::ibz_p, 1));
    compiler.Emit(VmWord(VmOp::fcall));
    compiler.Emit(VmWord(VmOp::pop, 1));
    return true;
}

bool AstNew::IsSideEffectFree() { return false; }

AstNode* AstNew::GetTarget() { return NamedClassOf(children.count > 0 ? children[0] : nullptr); }

AstNode* AstNew::GetTypeNode() { return GetTarget(); }

QualType& AstNew::GetResultType(QualType& out, ScriptCompiler& compiler)
{
    AstTypeClass* definition = NamedClassOf(children.count > 0 ? children[0] : nullptr);
    if (definition) {
        out = definition->strongPointer;
    } else {
        DataType* object = compiler.FindClass(compiler.Intern("object"));
        out = object ? ClassAsPointer(QualType(object), 0) : QualType(compiler.BuiltinType(DataType::KindVoid));
    }
    out.qualifiers &= ~uint64_t(QualBorrowed);
    return out;
}
