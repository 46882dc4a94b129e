// __init: the member a struct may declare to finish a variable's
// initialisation; it runs on the variable right after its initial value.
#include "script/compiler/AstDeclarations.h"
#include "script/compiler/CodeWords.h"
#include "script/compiler/ScriptCompiler.h"
#include "script/compiler/SymbolScope.h"

namespace {

// A missing argument list counts as 0, and void entries are skipped, so a list holding just void
// also gives 0.
int32_t InitHookParameterCount(AstFunc* function)
{
    AstNode* parameters = function->GetArgList();
    int32_t count = 0;
    for (int32_t i = 0; parameters && i < parameters->ChildCount(); ++i)
        if (const AstNode* parameter = parameters->Child(i); parameter && parameter->kind != AST_TYPE_VOID)
            ++count;
    return count;
}

bool CheckInitHook(ScriptCompiler& compiler, AstFunc* function)
{
    if (!(function->qualifiers & QualMethod) || (function->qualifiers & (QualStatic | QualNative)))
        return compiler.ReportError(function, "__init must be nonstatic, non-native member function");
    if (InitHookParameterCount(function) != 0)
        return compiler.ReportError(function, "__init must have 0 arguments");
    // The first child supplies the return type; without one, result keeps its default value and
    // the test below judges that.
    QualType result;
    if (function->ChildCount() > 0 && function->Child(0))
        function->Child(0)->GetResultType(result, compiler);
    if (result.Kind() != DataType::KindVoid)
        return compiler.ReportError(function, "__init must return void");
    return true;
}

}  // namespace

// True also means there was nothing to call; offset is a global data offset or a local's frame
// position, depending on mode.
bool CallInitHook(ScriptCompiler& compiler, AstNode* at, const QualType& type, uint32_t mode, int32_t offset)
{
    if (type.Kind() != DataType::KindStruct || !type.type->definitionScope)
        return true;
    AstNode* member = type.type->definitionScope->FindLocal(compiler.SpecialName(0), false, false);
    if (!member || member->kind != AST_FUNC)
        return true;
    AstFunc* hook = static_cast<AstFunc*>(member);
    // The hook's signature is checked here, at a variable that needs it.
    if (!CheckInitHook(compiler, hook))
        return false;
    if (mode == kInitializeGlobal)
        compiler.EmitGlobalAddress(offset);
    else
        compiler.Emit(VmWord(VmOp::lpushadr, compiler.SlotOfLocal(offset)));
    // The address pushed above becomes this for the call, and popthis undoes it afterwards.
    compiler.Emit(VmWord(VmOp::loadthis));
    bool called = true;
    // A negative codePosition means no known address yet: the call is emitted with operand 0 and
    // its label waits in callFixups.
    if (hook->codePosition >= 0)
        called = compiler.EmitCall(hook->codePosition);
    else
        hook->callFixups.Add(compiler.EmitForwardJump(VmWord(VmOp::call)));
    compiler.Emit(VmWord(VmOp::popthis));
    // Only the direct call can clear called; a pending one leaves it true.
    return called || compiler.ReportError(at, "call out of range");
}
