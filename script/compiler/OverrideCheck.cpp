// Whether a method agrees with the virtual method it overrides: the same
// number of arguments, the same result type and the same argument types,
// qualifiers included.
#include "script/compiler/AstDeclarations.h"
#include "script/compiler/CompileReporter.h"
#include "script/compiler/ScriptCompiler.h"

namespace {

// The argument nodes; a lone void type and a trailing ellipsis count as written.
int32_t OverrideArgumentCount(AstNode* list)
{
    if (!list)
        return 0;
    if (list->ChildCount() == 1 && list->Child(0) && list->Child(0)->kind == AST_TYPE_VOID)
        return 0;
    return list->ChildCount();
}

QualType OverrideArgumentType(AstNode* argument, ScriptCompiler& compiler)
{
    QualType type;
    if (argument && argument->kind == AST_ARG && argument->ChildCount() > 0 && argument->Child(0))
        argument->Child(0)->GetResultType(type, compiler);
    return type;
}

}  // namespace

bool AstFunc::CheckOverride(AstFunc* baseMethod, ScriptCompiler& compiler)
{
    AstNode* ownList = GetArgList();
    AstNode* baseList = baseMethod->GetArgList();
    const int32_t count = OverrideArgumentCount(ownList);
    if (count != OverrideArgumentCount(baseList))
        return compiler.ReportError(this, "argument count mismatch for virtual method");
    QualType ownResult;
    QualType baseResult;
    children[0]->GetResultType(ownResult, compiler);
    baseMethod->children[0]->GetResultType(baseResult, compiler);
    if (!ownResult.Equals(baseResult))
        return compiler.ReportError(children[0], "result type mismatch for virtual method");
    for (int32_t i = 0; i < count; ++i) {
        AstNode* own = ownList->Child(i);
        AstNode* base = baseList->Child(i);
        if (!own || !base || own->kind != base->kind ||
            !OverrideArgumentType(own, compiler).Equals(OverrideArgumentType(base, compiler)))
            return compiler.ReportError(own ? own : this, "argument type mismatch for virtual method");
    }
    return true;
}
