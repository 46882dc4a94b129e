// (f)(x) and (T)(x): the parser leaves the two readings open; resolution
// settles them once the first operand is bound. A function, or a value of a
// function-pointer or delegate type, is called with the second operand as
// its arguments (a comma list gives several); a type is the target of the
// cast `cast T (x)`. Anything else is refused: the node never generates
// code as it stands.
#include "script/compiler/AstExpressions.h"
#include "script/compiler/CompileReporter.h"
#include "script/compiler/DeclarationQueries.h"
#include "script/compiler/ScriptCompiler.h"

namespace {

enum class CastOrCallReading { Unknown, Call, Cast };

bool IsNamedTypeKind(int32_t kind)
{
    return IsTypeKeywordKind(uint32_t(kind)) || kind == AST_STRUCT || kind == AST_CLASS || kind == AST_ENUM ||
           kind == AST_TYPE_ARRAY || kind == AST_TYPE_DYNAMIC_ARRAY || kind == AST_TYPE_ARRAY_REF ||
           kind == AST_TYPE_FUNC_PTR || kind == AST_TYPE_DELEGATE;
}

bool IsCallableTypeNode(const AstNode* typeNode)
{
    return typeNode && (typeNode->kind == AST_TYPE_FUNC_PTR || typeNode->kind == AST_TYPE_DELEGATE);
}

// What the resolved first operand names: a name is a function or a type by
// its declaration; any other value is callable by its type.
CastOrCallReading ReadingOf(AstNode* first)
{
    const bool isName = first->kind == AST_IDENT || first->kind == AST_OP_SCOPE_RES;
    AstNode* named = isName ? FollowTypedefs(first->target) : nullptr;
    if (named && named->kind == AST_FUNC)
        return CastOrCallReading::Call;
    if (named && IsNamedTypeKind(named->kind))
        return CastOrCallReading::Cast;
    return IsCallableTypeNode(TypeDefinitionOf(first->GetTypeNode())) ? CastOrCallReading::Call
                                                                      : CastOrCallReading::Unknown;
}

// (f)(a, b) passes a and b: a comma list written inside the parentheses
// is the argument list, left-nested as the parser builds it.
void AppendArguments(AstNode* call, AstNode* operand)
{
    if (operand->kind != AST_OP_COMMA || operand->ChildCount() != 2) {
        call->AddChild(operand);
        return;
    }
    AstNode* left = operand->TakeChild(0);
    AstNode* right = operand->TakeChild(1);
    delete operand;
    AppendArguments(call, left);
    call->AddChild(right);
}

}  // namespace

AstNode* AstCastOrCall::NewCall()
{
    AstCall* call = NewAstNode<AstCall>(AST_CALL, position);
    if (!call)
        return nullptr;
    call->AddChild(TakeChild(0));
    AppendArguments(call, TakeChild(1));
    return call;
}

AstNode* AstCastOrCall::NewCast()
{
    AstCast* cast = NewAstNode<AstCast>(AST_CAST, position);
    if (!cast)
        return nullptr;
    cast->AddChild(TakeChild(0));
    cast->AddChild(TakeChild(1));
    return cast;
}

int32_t AstCastOrCall::ResolveTree(ResolveContext& context)
{
    // Replaced already: only the walks still holding it come here.
    if (HasFlags(NodeResolved))
        return 0;
    if (children.count != 2 || !children[0] || !children[1]) {
        context.ReportError(this, "cannot resolve node");
        return 2;
    }
    bool progress = false;
    for (int32_t i = 0; i < children.count; ++i) {
        const int32_t result = children[i]->ResolveTree(context);
        if (result == 2)
            return 2;
        progress = progress || result == 1;
    }
    // A replacement changes the parent's children: it waits for the sweeps.
    if (!children[0]->IsResolved() || context.parallelStep || !parent)
        return progress ? 1 : 0;
    const CastOrCallReading reading = ReadingOf(children[0]);
    if (reading == CastOrCallReading::Unknown) {
        context.ReportError(this, "parenthesised expression before `(' is neither a function nor a type");
        return 2;
    }
    AstNode* replacement = reading == CastOrCallReading::Call ? NewCall() : NewCast();
    if (!replacement) {
        context.ReportError(this, "out of memory");
        return 2;
    }
    replacement->scope = scope;
    replacement->qualifiers = qualifiers;
    if (HasFlags(NodeParenthesised))
        replacement->SetFlags(NodeParenthesised);
    parent->ReplaceChild(this, replacement);
    parent = nullptr;
    SetFlags(NodeResolved);
    context.Retire(this);
    return replacement->ResolveTree(context) == 2 ? 2 : 1;
}

bool AstCastOrCall::GenerateCode(ScriptCompiler& compiler)
{
    return compiler.ReportError(this, "cannot resolve node");
}
