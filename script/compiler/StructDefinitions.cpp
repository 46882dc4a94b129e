// Struct and class definitions: the base scope, resolution, the DataType a
// definition declares, the alignment expression's folding and the type text.
// Template definitions take part in none of it: their instances do.
#include "core/text/StringBuilder.h"
#include "script/compiler/AstText.h"
#include "script/compiler/AstTypes.h"
#include "script/compiler/CompileReporter.h"
#include "script/compiler/DeclarationQueries.h"
#include "script/compiler/ScriptCompiler.h"
#include "script/compiler/SymbolScope.h"

namespace {

const AstText* DefinitionNameNode(const AstNode* definition)
{
    const AstNode* name = definition->ChildCount() > 0 ? definition->Child(0) : nullptr;
    return name && (name->kind == AST_IDENT || name->kind == AST_NONE) ? static_cast<const AstText*>(name) : nullptr;
}

bool IsAggregateDefinition(const AstNode* node)
{
    return node && (node->kind == AST_STRUCT || node->kind == AST_CLASS);
}

}  // namespace

String AstTypeStruct::DefinitionName(ScriptCompiler& compiler) const
{
    if (!explicitName.IsEmpty())
        return explicitName;
    const AstText* name = DefinitionNameNode(this);
    return name ? name->QualifiedName(compiler) : String();
}

AstTypeStruct* AstTypeStruct::BaseDefinition() const
{
    const AstNode* base = children.count > 1 ? children[1] : nullptr;
    if (!base || base->kind != AST_BASE || base->ChildCount() == 0 || !base->Child(0))
        return nullptr;
    AstNode* named = FollowTypedefs(base->Child(0)->GetTarget());
    return IsAggregateDefinition(named) ? static_cast<AstTypeStruct*>(named) : nullptr;
}

bool AstTypeStruct::AppendTypeText(StringBuilder& out) const
{
    if (IsTemplateDefinition())
        return false;
    if (kind == AST_STRUCT)
        out.Append("struct ");
    if (!explicitName.IsEmpty()) {
        out.AppendString(explicitName);
    } else if (const AstText* name = DefinitionNameNode(this)) {
        out.AppendString(name->QualifiedNameText());
    }
    return true;
}

// A base that is the definition itself, or that already derives from it,
// would make every look-up through the bases run in a circle: it is refused
// and the node marked, so that the types pass reports the recursion.
bool AstTypeStruct::Resolve(ResolveContext&)
{
    if (!scope || scope->base)
        return true;
    AstTypeStruct* base = BaseDefinition();
    if (!base || !base->scope)
        return true;
    if (scope->DerivesFrom(base->scope) || !scope->SetBase(base->scope))
        SetFlags(NodeInProgress);
    return true;
}

// The base first, so that the members see what they inherit. A template
// definition counts as resolved: only its instances are resolved and built.
int32_t AstTypeStruct::ResolveTree(ResolveContext& context)
{
    if (IsTemplateDefinition()) {
        SetFlags(NodeResolved);
        return 0;
    }
    bool progress = false;
    AstNode* base = children.count > 1 ? children[1] : nullptr;
    if (base && !base->IsResolved()) {
        const int32_t result = base->ResolveTree(context);
        if (result == 2)
            return 2;
        progress = result == 1;
    }
    if (!Resolve(context)) {
        context.ReportError(this, "cannot resolve struct node");
        return 2;
    }
    if (alignExpression && alignExpression->ResolveTree(context) == 2)
        return 2;
    const int32_t rest = ResolveTreeFrom(context, 0);
    return rest == 0 && progress ? 1 : rest;
}

bool AstTypeStruct::Declare(ScriptCompiler& compiler)
{
    if (IsTemplateDefinition())
        return true;
    if (!builtType.type || builtType.type->kind == DataType::KindVoid) {
        DataType* type = new DataType;
        if (!type)
            return compiler.ReportError(this, "out of memory");
        type->kind = kind == AST_CLASS ? DataType::KindClass : DataType::KindStruct;
        type->name = DefinitionName(compiler);
        type->aggregateFlags = uint32_t(qualifiers);
        type->extraFlags = uint32_t(qualifiers >> 32);
        // Known from the start, so that a use of a class before its check
        // already reads as a pointer to it.
        type->definitionScope = scope;
        builtType = QualType(compiler.RegisterType(type));
        if (kind == AST_CLASS && !static_cast<AstTypeClass*>(this)->DeclarePointerTypes(compiler))
            return false;
    }
    return AstNode::Declare(compiler);
}

bool AstTypeStruct::FoldConstants(ScriptCompiler& compiler)
{
    if (IsTemplateDefinition())
        return false;
    bool changed = false;
    if (alignExpression) {
        // A stand-in parent lets the expression replace itself.
        AstNode holder;
        holder.AddChild(alignExpression);
        changed = alignExpression->FoldConstants(compiler);
        alignExpression = holder.TakeChild(0);
        holder.children.Clear();
    }
    return AstNode::FoldConstants(compiler) || changed;
}

bool AstTypeStruct::GenerateCode(ScriptCompiler& compiler)
{
    return IsTemplateDefinition() || AstNode::GenerateCode(compiler);
}
