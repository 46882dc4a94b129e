// Resolution of calls: the look-up by argument type that lets f(x) find a
// function of x's type (a static function of x's struct, or one of the
// key-type namespaces __int .. __string), a recursive call retried when the
// enclosing function does not take the arguments, and the callees that
// cannot be called. Also the parameter counts every call check uses.
#include "script/compiler/AstDeclarations.h"
#include "script/compiler/AstExpressions.h"
#include "script/compiler/AstText.h"
#include "script/compiler/AstTypes.h"
#include "script/compiler/CompileReporter.h"
#include "script/compiler/DeclarationQueries.h"
#include "script/compiler/SymbolScope.h"

namespace {

// The namespace holding the functions of a builtin key type.
struct KeyTypeNamespaceRow {
    uint16_t typeKind;
    const char* namespaceName;
};

constexpr KeyTypeNamespaceRow kKeyTypeNamespaces[] = {
    {AST_TYPE_INT, "__int"},       {AST_TYPE_UINT, "__uint"},     {AST_TYPE_LONG, "__long"},
    {AST_TYPE_ULONG, "__ulong"},   {AST_TYPE_FLOAT, "__float"},   {AST_TYPE_DOUBLE, "__double"},
    {AST_TYPE_NAME, "__name"},     {AST_TYPE_STRING, "__string"},
};

const char* KeyTypeNamespaceOf(uint16_t typeKind)
{
    for (const KeyTypeNamespaceRow& row : kKeyTypeNamespaces)
        if (row.typeKind == typeKind)
            return row.namespaceName;
    return nullptr;
}

// The named scope of that name seen from scope: its own named children,
// then those of each enclosing scope.
SymbolScope* FindNamedScopeOutward(SymbolScope* scope, const char* scopeName)
{
    const String wanted(scopeName);
    for (SymbolScope* at = scope; at; at = at->parent)
        if (SymbolScope* found = at->FindNamedChild(wanted))
            return found;
    return nullptr;
}

bool IsTypeDefinition(const AstNode* node)
{
    return node && (node->kind == AST_STRUCT || node->kind == AST_CLASS);
}

// A callee candidate the argument-type look-up may bind.
bool QualifiesForCall(AstNode* candidate, AstNode* call)
{
    if (!candidate || candidate->kind == AST_NPROP_METHOD || (candidate->qualifiers & QualMethod))
        return false;
    return candidate->kind != AST_FUNC || static_cast<AstFunc*>(candidate)->MatchesCall(call);
}

struct CallCandidate {
    AstNode* declaration = nullptr;
    SymbolScope* scope = nullptr;
};

// The candidate one argument's type offers: its type's own scope first,
// then the key-type namespace of a builtin type.
CallCandidate CandidateOfArgument(AstNode* call, AstNode* argument, const String& calleeName)
{
    CallCandidate none;
    AstNode* typeNode = argument->kind == AST_ARG_ELLIPSIS ? nullptr : argument->GetTypeNode();
    AstNode* definition = TypeDefinitionOf(typeNode);
    if (!definition)
        return none;
    SymbolScope* ownScope = definition->scope;
    const SymbolScope* answered = nullptr;
    AstNode* found = ownScope ? ownScope->Find(calleeName, &answered, false) : nullptr;
    SymbolScope* foundIn = const_cast<SymbolScope*>(answered);
    if (!found && !IsTypeDefinition(definition)) {
        const char* namespaceName = KeyTypeNamespaceOf(definition->kind);
        SymbolScope* keyScope = namespaceName ? FindNamedScopeOutward(call->scope, namespaceName) : nullptr;
        found = keyScope ? keyScope->FindLocal(calleeName, false, false) : nullptr;
        foundIn = keyScope;
    }
    if (!QualifiesForCall(found, call))
        return none;
    return CallCandidate{found, foundIn};
}

}  // namespace

AstNode* TypeDefinitionOf(AstNode* typeNode)
{
    if (!typeNode)
        return nullptr;
    if (typeNode->kind == AST_IDENT || typeNode->kind == AST_OP_SCOPE_RES)
        return FollowTypedefs(typeNode->target);
    return FollowTypedefs(typeNode);
}

int32_t ParameterCount(const AstNode* parameterList)
{
    int32_t count = 0;
    for (int32_t i = 0; parameterList && i < parameterList->ChildCount(); ++i)
        if (parameterList->Child(i) && parameterList->Child(i)->kind == AST_ARG)
            ++count;
    return count;
}

int32_t RequiredParameterCount(const AstNode* parameterList)
{
    int32_t required = 0;
    int32_t index = 0;
    for (int32_t i = 0; parameterList && i < parameterList->ChildCount(); ++i) {
        const AstNode* parameter = parameterList->Child(i);
        if (!parameter || parameter->kind != AST_ARG)
            continue;
        ++index;
        if (parameter->ChildCount() < 3)
            required = index;
    }
    return required;
}

bool HasVariadicParameter(const AstNode* parameterList)
{
    const int32_t count = parameterList ? parameterList->ChildCount() : 0;
    return count > 0 && parameterList->Child(count - 1) && parameterList->Child(count - 1)->kind == AST_ARG_ELLIPSIS;
}

AstNode* AstCall::Callee() const
{
    return children.count > 0 ? children[0] : nullptr;
}

int32_t AstCall::ResolveTree(ResolveContext& context)
{
    AstNode* calleeNode = Callee();
    const bool byArgumentType = calleeNode && calleeNode->kind == AST_IDENT && !calleeNode->IsResolved() &&
                                !(calleeNode->qualifiers & QualQualified) && children.count > 1;
    if (byArgumentType) {
        const int32_t arguments = ResolveTreeFrom(context, 1);
        if (arguments == 2)
            return 2;
        if (context.secondTry && AllArgumentsResolved()) {
            const int32_t bound = BindByArgumentType(context);
            if (bound == 2)
                return 2;
        }
    }
    const int32_t result = AstNode::ResolveTree(context);
    if (result == 2)
        return 2;
    // A released binding is no progress: the next round would only repeat it.
    if (ReleaseRejectedRecursion())
        return 0;
    return CheckCallTarget(context) ? result : 2;
}

bool AstCall::AllArgumentsResolved() const
{
    for (int32_t i = 1; i < children.count; ++i)
        if (children[i] && !children[i]->IsResolved())
            return false;
    return true;
}

int32_t AstCall::BindByArgumentType(ResolveContext& context)
{
    AstIdent* calleeName = static_cast<AstIdent*>(Callee());
    CallCandidate bound;
    for (int32_t i = 1; i < children.count; ++i) {
        if (!children[i])
            continue;
        const CallCandidate candidate = CandidateOfArgument(this, children[i], calleeName->name);
        if (!candidate.declaration || candidate.declaration == bound.declaration)
            continue;
        if (bound.declaration) {
            context.ReportError(this, "ambiguous call to `%s'", calleeName->name.CStr());
            return 2;
        }
        bound = candidate;
    }
    if (!bound.declaration)
        return 0;
    calleeName->target = bound.declaration;
    calleeName->innerScope = bound.scope;
    bound.declaration->SetFlags(NodeReferenced);
    calleeName->SetFlags(NodeResolved);
    return 1;
}

// A free function calling itself by a name that a later round may bind to
// a function of the arguments' types. Released only when the arguments are
// resolved and one of their types has such a function: otherwise (an
// unknown argument, or arguments that only convert to the parameters) the
// binding would be released and made again in every round, and the
// resolution would never end.
bool AstCall::ReleaseRejectedRecursion()
{
    AstNode* calleeNode = Callee();
    if (!calleeNode || calleeNode->kind != AST_IDENT || !calleeNode->target || calleeNode->target->kind != AST_FUNC)
        return false;
    if (!AllArgumentsResolved())
        return false;
    SymbolScope* functionScope = scope ? scope->FunctionScope() : nullptr;
    if (!functionScope || functionScope->owner != calleeNode->target)
        return false;
    AstFunc* function = static_cast<AstFunc*>(calleeNode->target);
    const bool member = (function->qualifiers & QualMethod) && !(function->qualifiers & QualStatic);
    if (member || function->MatchesCall(this))
        return false;
    bool otherCandidate = false;
    for (int32_t i = 1; i < children.count && !otherCandidate; ++i) {
        if (!children[i])
            continue;
        const AstNode* declaration =
            CandidateOfArgument(this, children[i], static_cast<AstIdent*>(calleeNode)->name).declaration;
        otherCandidate = declaration && declaration != function;
    }
    if (!otherCandidate)
        return false;
    calleeNode->target = nullptr;
    calleeNode->ClearFlags(NodeResolved);
    ClearFlags(NodeResolved);
    return true;
}

bool AstCall::CheckCallTarget(ResolveContext& context)
{
    AstNode* calleeNode = Callee();
    AstNode* named = calleeNode && calleeNode->IsResolved() && calleeNode->kind == AST_IDENT
                         ? FollowTypedefs(calleeNode->target)
                         : nullptr;
    if (!named)
        return true;
    if (named->kind == AST_STRUCT)
        return context.ReportError(this, "invalid call target (struct)");
    if (named->kind != AST_CLASS)
        return true;
    // new Foo() is new Foo: the new node takes the class name in place of
    // the call (a node cannot replace itself while its parent walks it).
    if (children.count == 1 && parent && parent->kind == AST_NEW)
        return true;
    return context.ReportError(this, "invalid call target (class)");
}
