// Member access: object.member for fields of structs and classes, the
// native properties and methods of strings and arrays, and the static
// members, enum items and namespace members reached through a name.
//
// The object's address comes first (a pointer is followed to its object);
// the member's offset is added to it. A static member, an enum item or a
// namespace member has storage of its own: the member alone is generated.
#include "core/text/String.h"
#include "script/compiler/AstExpressions.h"
#include "script/compiler/AstText.h"
#include "script/compiler/AstTypes.h"
#include "script/compiler/AstWalks.h"
#include "script/compiler/CodeWords.h"
#include "script/compiler/CompileReporter.h"
#include "script/compiler/DeclarationQueries.h"
#include "script/compiler/ScriptCompiler.h"
#include "script/compiler/SymbolScope.h"

namespace {

// Names standing for names longer than this are cycles (the typedef check
// reports them).
constexpr int32_t kMaxTypeNameChain = 256;

// Folding a static array's dimension stops after this many rounds.
constexpr int32_t kMaxDimensionFolds = 64;

bool IsTypeName(const AstNode* node)
{
    return node->kind == AST_IDENT || node->kind == AST_OP_SCOPE_RES || node->kind == AST_TYPEDEF ||
           node->kind == AST_TYPE_AUTO;
}

// The access is what an assignment or an increment writes: its member
// stays a name, so the store reports a constant rather than a literal.
bool IsMemberAccessWritten(const AstNode* access)
{
    const AstNode* parent = access->parent;
    const bool written = IsAssignmentKind(parent->kind) || parent->kind == AST_UOP_PREINC ||
                         parent->kind == AST_UOP_PREDEC || parent->kind == AST_UOP_POSTINC ||
                         parent->kind == AST_UOP_POSTDEC;
    return written && parent->ChildCount() > 0 && parent->Child(0) == access;
}

// A member with storage of its own, reached without the object.
bool MemberStandsAlone(const AstNode* member)
{
    const AstNode* declaration = member->target;
    if (!declaration)
        return false;
    if (declaration->kind == AST_ENUM_ITEM || IsStaticDeclaration(declaration))
        return true;
    if (declaration->kind == AST_FUNC)
        return !(declaration->qualifiers & QualMethod);
    return declaration->kind == AST_VAR_DECL && declaration->scope && declaration->scope->IsGlobal();
}

// The scope in which the members of a type node are looked up.
SymbolScope* MemberScopeOf(AstNode* definition, ResolveContext& context)
{
    SymbolScope* builtin = nullptr;
    switch (definition->kind) {
    case AST_TYPE_STRING:
        builtin = context.stringMembers;
        break;
    case AST_TYPE_ARRAY:
        builtin = context.staticArrayMembers;
        break;
    case AST_TYPE_DYNAMIC_ARRAY:
        builtin = context.dynamicArrayMembers;
        break;
    case AST_TYPE_ARRAY_REF:
        builtin = context.arrayRefMembers;
        break;
    case AST_ENUM:
        // A scoped enum files its items in a scope of its name.
        if ((definition->qualifiers & QualScopedEnum) && definition->scope && definition->ChildCount() > 0 &&
            definition->Child(0)->kind == AST_IDENT)
            return definition->scope->FindNamedChild(static_cast<AstText*>(definition->Child(0))->name);
        break;
    default:
        break;
    }
    return builtin ? builtin : definition->scope;
}

// The record of the struct or class whose scope declares the member.
const DataType::Member* FindDeclaredMember(const AstText* member)
{
    const AstNode* declaration = member->target;
    const SymbolScope* owner = declaration && declaration->scope ? declaration->scope : nullptr;
    while (owner && !owner->IsAggregate())
        owner = owner->parent;
    if (!owner || !owner->owner || (owner->owner->kind != AST_STRUCT && owner->owner->kind != AST_CLASS))
        return nullptr;
    const DataType* aggregate = static_cast<const AstCustomType*>(owner->owner)->builtType.type;
    return aggregate ? aggregate->FindMember(member->name) : nullptr;
}

}  // namespace

AstNode* DefinitionTypeNode(AstNode* typeNode)
{
    for (int32_t step = 0; typeNode && step < kMaxTypeNameChain; ++step) {
        if (!IsTypeName(typeNode))
            return typeNode;
        AstNode* named = typeNode->GetTypeNode();
        if (named == typeNode)
            return typeNode;
        typeNode = named;
    }
    return nullptr;
}

bool AstOpDot::Resolve(ResolveContext& context)
{
    if (IsResolved() || children.count != 2 || !children[0] || !children[1])
        return true;
    if (children[0]->ResolveTree(context) == 2)
        return false;
    AstNode* object = children[0];              // (f)(x) puts its call in its own place
    // An object without a declaration of its own (a literal, a call) is
    // typed by its type node alone.
    AstNode* definition = object->IsResolved() ? DefinitionTypeNode(object->GetTypeNode()) : nullptr;
    if (!definition)
        return true;                            // pending until the object's type is known
    innerScope = MemberScopeOf(definition, context);
    if (!innerScope)
        return true;
    AstNode* member = children[1];
    if (!member->Resolve(context))
        return context.ReportError(member, "failed to resolve node");
    if (member->IsResolved()) {
        target = definition;
        SetFlags(NodeResolved);
    }
    return true;
}

bool AstOpDot::BuildTypes(ScriptCompiler& compiler)
{
    if (!AstNode::BuildTypes(compiler))
        return false;
    QualType objectType;
    if (children.count > 0 && children[0] && children[0]->GetResultType(objectType, compiler).Kind() == DataType::KindWeakPtr)
        return compiler.ReportError(this, "cannot dereference weak pointer directly");
    return true;
}

bool AstOpDot::FoldConstants(ScriptCompiler& compiler)
{
    if (children.count != 2 || !children[0] || !children[1] || !parent)
        return AstNode::FoldConstants(compiler);
    if (IsMemberAccessWritten(this))
        return children[0]->FoldConstants(compiler);
    bool changed = AstNode::FoldConstants(compiler);
    if (!children[0] || !children[1])
        return changed;
    AstNode* replacement = nullptr;
    if (children[1]->IsLiteral()) {
        // A constant member (an enum item, a const static) folded into its value.
        replacement = TakeChild(1);
    } else if (children[1]->target && children[1]->target->kind == AST_NPROP) {
        replacement = FoldStaticArrayCount(compiler);
    }
    if (!replacement)
        return changed;
    AstNode* holder = parent;
    holder->ReplaceChild(this, replacement);
    delete this;
    return true;
}

// a.size of a static array whose dimension folds to an int constant: that
// count as a new constant, or null.
AstNode* AstOpDot::FoldStaticArrayCount(ScriptCompiler& compiler)
{
    AstNode* arrayType = DefinitionTypeNode(children[0]->GetTypeNode());
    if (!arrayType || arrayType->kind != AST_TYPE_ARRAY || arrayType->ChildCount() < 2 || !arrayType->Child(1))
        return nullptr;
    for (int32_t round = 0; round < kMaxDimensionFolds && arrayType->Child(1)->FoldConstants(compiler); ++round) {
    }
    const AstNode* dimension = arrayType->Child(1);
    if (dimension->kind != AST_CONST_INT)
        return nullptr;
    AstNode* count = NewAstNode<AstConstInt>(AST_CONST_INT, position);
    if (!count)
        return nullptr;
    count->value = uint32_t(dimension->value);
    count->scope = scope;
    count->SetFlags(NodeResolved);
    return count;
}

AstText* AstOpDot::MemberIdentifier() const
{
    AstNode* member = children.count == 2 ? children[1] : nullptr;
    return member && member->kind == AST_IDENT ? static_cast<AstText*>(member) : nullptr;
}

AstText* AstOpDot::MemberName(ScriptCompiler& compiler)
{
    AstText* member = MemberIdentifier();
    if (!member)
        compiler.ReportError(this, "unexpected node after `.'");
    return member;
}

bool AstOpDot::GenerateCode(ScriptCompiler& compiler)
{
    AstText* member = MemberIdentifier();
    if (member && MemberStandsAlone(member))
        return member->GenerateCode(compiler);
    QualType objectType;
    if (member && member->target && member->target->kind == AST_NPROP &&
        children[0]->GetResultType(objectType, compiler).Kind() == DataType::KindStaticArray) {
        // A static array's count is a property of its type.
        compiler.EmitPushInt(objectType.type->elementCount);
        compiler.AllocLocal(QualType::MakeConst(compiler.BuiltinType(DataType::KindInt)));
        return true;
    }
    if (!children[0] || !children[0]->GenerateStore(compiler, 1, 1))
        return false;
    member = MemberName(compiler);
    if (!member)
        return false;
    if (member->target && member->target->kind == AST_NPROP) {
        if (member->target->codePosition != 0)
            compiler.EmitWithOperand(VmWord(VmOp::aadd_iconst), member->target->codePosition);
        compiler.PopLocal(true);
        return LoadFromAddress(this, QualType::MakeConst(compiler.BuiltinType(DataType::KindInt)), compiler);
    }
    const DataType::Member* field = FindDeclaredMember(member);
    if (!field)
        return compiler.ReportError(member, "symbol not found in composite type");
    if (field->offset != 0)
        compiler.EmitWithOperand(VmWord(VmOp::aadd_iconst), field->offset);
    compiler.PopLocal(true);
    return LoadFromAddress(this, field->type, compiler);
}

bool AstOpDot::GenerateStore(ScriptCompiler& compiler, uint32_t allowConst, uint32_t throughPointer)
{
    AstText* member = MemberIdentifier();
    if (member && MemberStandsAlone(member))
        return member->GenerateStore(compiler, allowConst, throughPointer);
    if (!children[0] || !children[0]->GenerateStore(compiler, allowConst, 1))
        return false;
    member = MemberName(compiler);
    if (!member)
        return false;
    const AstNode* declaration = member->target;
    if (declaration && declaration->kind == AST_NPROP_METHOD)
        return true;                            // the object's address stays for the call
    QualType memberType;
    member->GetResultType(memberType, compiler);
    compiler.PopLocal(true);
    const bool through = throughPointer && IsObjectPointerKind(memberType.Kind());
    compiler.AllocLocal(through ? memberType.StripReference()
                                : QualType(memberType.type, memberType.qualifiers | QualReference));
    if (declaration && declaration->kind == AST_FUNC)
        return true;
    if (declaration && declaration->kind == AST_NPROP) {
        if (!allowConst)
            return compiler.ReportError(member, "cannot pass as non-const ref");
        if (declaration->codePosition != 0)
            compiler.EmitWithOperand(VmWord(VmOp::aadd_iconst), declaration->codePosition);
        return true;
    }
    const DataType::Member* field = FindDeclaredMember(member);
    if (!field)
        return compiler.ReportError(member, "symbol not found in composite type");
    if (!allowConst && field->type.IsConst())
        return compiler.ReportError(member, "cannot modify constant");
    if (field->offset != 0)
        compiler.EmitWithOperand(VmWord(VmOp::aadd_iconst), field->offset);
    if (through)
        compiler.Emit(VmWord(VmOp::ploadptr_imm, 0));
    return true;
}

AstNode* AstOpDot::GetTarget()
{
    return children.count == 2 && children[1] ? children[1]->GetTarget() : nullptr;
}

QualType& AstOpDot::GetResultType(QualType& out, ScriptCompiler& compiler)
{
    if (children.count == 2 && children[1])
        return children[1]->GetResultType(out, compiler);
    out = QualType(compiler.BuiltinType(DataType::KindVoid));
    return out;
}

AstNode* AstOpDot::GetTypeNode()
{
    return children.count == 2 && children[1] ? children[1]->GetTypeNode() : nullptr;
}

AstNode* AstOpDot::LookupDeclaration(String& outName, SymbolScope*& outScope)
{
    if (children.count != 2 || !children[1])
        return nullptr;
    return children[1]->LookupDeclaration(outName, outScope);
}

AstNode* AstOpDot::GetRootIdentifier()
{
    return children.count > 0 && children[0] ? children[0]->GetRootIdentifier() : nullptr;
}
