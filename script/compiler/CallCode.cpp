// The code of a call: the state and latent rules, the result slot, the
// arguments (script/compiler/CallArguments.cpp), the object the call runs
// on, the call word itself (direct, forward, virtual, native, inline,
// through a function pointer or a delegate), and the result. The callee
// comes from script/compiler/CallTargets.cpp. The stages run in this order:
//   target -> state rules -> dropped asserts / intrinsics -> temporaries ->
//   result slot -> counts and format -> arguments -> this -> call ->
//   restore this -> pop arguments -> temporaries -> result -> latent tail.
#include "core/text/StringBuilder.h"
#include "script/compiler/AstDeclarations.h"
#include "script/compiler/AstExpressions.h"
#include "script/compiler/AstText.h"
#include "script/compiler/AstTypes.h"
#include "script/compiler/AstWalks.h"
#include "script/compiler/CallSite.h"
#include "script/compiler/CodeWords.h"
#include "script/compiler/DeclarationQueries.h"
#include "script/compiler/ScriptCompiler.h"
#include "script/compiler/SymbolScope.h"
#include "script/vm/VmBuiltinIds.h"

namespace {

constexpr int32_t kMaxInlineDepth = 10;             // depth before entering; the 12th nested call fails
constexpr int32_t kMaxInlineWords = 256;            // words of the outermost inline expansion

// The function scope outermost around the call, and its function.
AstFunc* EnclosingFunction(const AstNode* node)
{
    SymbolScope* outermost = nullptr;
    for (SymbolScope* at = node->scope; at; at = at->parent)
        if (at->kind == SymbolScope::Function)
            outermost = at;
    return outermost && outermost->owner && outermost->owner->kind == AST_FUNC ? static_cast<AstFunc*>(outermost->owner)
                                                                                : nullptr;
}

String QualifiedFunctionName(ScriptCompiler& compiler, AstFunc* function)
{
    AstNode* nameNode = function->ChildCount() > 1 ? function->Child(1) : nullptr;
    if (!nameNode || nameNode->kind != AST_IDENT)
        return String();
    return static_cast<AstText*>(nameNode)->QualifiedName(compiler);
}

DataType* ClassTypeOf(ScriptCompiler& compiler, SymbolScope* aggregate)
{
    AstNode* definition = aggregate->owner;
    if (definition && definition->kind == AST_CLASS) {
        AstTypeClass* node = static_cast<AstTypeClass*>(definition);
        if (!node->builtType.type || node->builtType.Kind() != DataType::KindClass)
            node->BuildTypes(compiler);
        if (node->builtType.Kind() == DataType::KindClass)
            return node->builtType.type;
    }
    return aggregate->name.IsEmpty() ? nullptr : compiler.FindClass(compiler.Intern(StringView(aggregate->name.CStr(), aggregate->name.Length())));
}

// The resume point of a latent call: the state label set on the object,
// then a named entry where the next run of the state function re-enters.
bool EmitStateLabel(ScriptCompiler& compiler, AstCall* call, AstFunc* enclosing)
{
    const int32_t label = compiler.NextScopeSerial();
    if (label < 0)
        return compiler.ReportError(call, "cannot call latent function here with locals on stack");
    StringBuilder text;
    text.AppendFormat("%s#%d", QualifiedFunctionName(compiler, enclosing).CStr(), label);
    const String labelText = compiler.Intern(text.GetView());
    SymbolScope* aggregate = enclosing->scope ? enclosing->scope->EnclosingAggregate(true) : nullptr;
    if (!aggregate)
        return compiler.ReportError(call, "this not found");
    DataType* classType = ClassTypeOf(compiler, aggregate);
    if (!classType)
        return compiler.ReportError(call, "class not found");
    compiler.EmitPushInt(classType->classId);
    compiler.EmitPushInt(compiler.tables.AddString(labelText));
    compiler.EmitBuiltin(BuiltinLPushStrConst);
    compiler.Emit(VmWord(VmOp::bmcall, BuiltinSetStateLabel));
    const int32_t resume = compiler.CodeSize();
    compiler.BeginFunction(labelText, nullptr, String());
    classType->stateLabels.FindOrAdd(labelText).Value() = resume;
    return true;
}

bool CheckStateRules(ScriptCompiler& compiler, const CallSite& site, bool& stateBreak)
{
    stateBreak = false;
    if (!site.function)
        return true;
    const uint64_t words = site.function->qualifiers;
    if (words & QualState)
        return compiler.ReportError(site.call, "state functions cannot be called directly");
    AstFunc* enclosing = EnclosingFunction(site.call);
    const bool fromState = enclosing && (enclosing->qualifiers & QualState);
    if (words & QualLatent) {
        if (!fromState)
            return compiler.ReportError(site.call, "latent function can only be called from state functions");
        return EmitStateLabel(compiler, site.call, enclosing);
    }
    stateBreak = (words & QualStateBreak) && fromState;
    return true;
}

// The words of the result: a reference takes one, a value its size.
bool ReserveResult(ScriptCompiler& compiler, const CallSite& site)
{
    const QualType& type = site.returnType;
    if (type.Kind() == DataType::KindVoid)
        return true;
    if (site.variadic && site.function && !(site.function->qualifiers & QualNative))
        return compiler.ReportError(site.call, "non-native functions with ellipsis must not return values (internal limitation)");
    QualType reserved = type;
    MarkOwnedResult(reserved, site.call);
    if (type.IsReference()) {
        compiler.Emit(VmWord(compiler.release ? VmOp::push_raw : VmOp::pushz_raw, 1));
        compiler.AllocLocal(reserved);
        return true;
    }
    const int32_t words = (type.Size() + 3) / 4;
    const bool namedReturn = site.function && site.function->HasFlags(NodeBuiltInPlace) && !(type.qualifiers & QualNoInit);
    const bool zeroFill = namedReturn || type.Kind() < DataType::KindInt || type.RequiresZeroFill();
    compiler.Emit(VmWord(zeroFill ? VmOp::pushz_raw : VmOp::push_raw, words));
    compiler.AllocLocal(reserved);
    return compiler.EmitConstructLocal(type);
}

// Extra words under the result slot, so that moving the result over the
// temporaries after the call never overlaps.
void PadTemporaries(ScriptCompiler& compiler, const CallSite& site, int32_t firstTemporary)
{
    if (compiler.LocalCount() == firstTemporary || site.returnType.Kind() == DataType::KindVoid)
        return;
    const int32_t temporaryWords = (compiler.frameOffset - compiler.localOffsets[firstTemporary]) / 4;
    const int32_t resultWords = (site.returnType.Size() + 3) / 4;
    if (resultWords <= temporaryWords)
        return;
    compiler.Emit(VmWord(VmOp::push_raw, resultWords - temporaryWords));
    for (int32_t i = temporaryWords; i < resultWords; ++i)
        compiler.AllocLocal(QualType(compiler.BuiltinType(DataType::KindUInt)));
}

bool IsSameClassCall(ScriptCompiler& compiler, const AstCall* call, AstFunc* enclosing)
{
    if (!compiler.jitMode || !enclosing || !enclosing->scope || !call->scope)
        return false;
    return enclosing->scope->EnclosingAggregate(true) == call->scope->EnclosingAggregate(true);
}

// Implicit this: the call stands in a method of the callee's class or of a
// class derived from it.
bool PushImplicitThis(ScriptCompiler& compiler, const CallSite& site, bool& keptThis)
{
    AstCall* call = site.call;
    SymbolScope* functionScope = call->scope ? call->scope->FunctionScope() : nullptr;
    AstNode* owner = functionScope ? functionScope->owner : nullptr;
    if (!owner || owner->kind != AST_FUNC)
        return compiler.ReportError(call, "this not found");
    AstFunc* enclosing = static_cast<AstFunc*>(owner);
    if ((enclosing->qualifiers & QualConst) && !(site.function->qualifiers & QualConst))
        return compiler.ReportError(call, "cannot call non-const method");
    if (!(enclosing->qualifiers & QualMethod) || (enclosing->qualifiers & QualStatic))
        return compiler.ReportError(call, "illegal call of non-static method");
    SymbolScope* callClass = call->scope->EnclosingAggregate(true);
    SymbolScope* enclosingClass = enclosing->scope ? enclosing->scope->EnclosingAggregate(true) : nullptr;
    if (!enclosingClass || !callClass || !enclosingClass->DerivesFrom(callClass))
        return compiler.ReportError(call, "illegal call of non-base method");
    SymbolScope* calleeClass = site.function->scope ? site.function->scope->EnclosingAggregate(true) : nullptr;
    if (!call->CheckMethodAccess(compiler, calleeClass, call))
        return false;
    keptThis = IsSameClassCall(compiler, call, enclosing);
    compiler.Emit(keptThis ? VmWord(VmOp::push_raw, 1) : VmWord(VmOp::pushthis));
    compiler.AllocLocal(QualType(compiler.BuiltinType(DataType::KindRawPtr)));
    return true;
}

// obj.f(): the object's address becomes this; the word under it keeps the
// caller's this until popthis.
bool LoadObjectAsThis(ScriptCompiler& compiler, const CallSite& site)
{
    AstNode* object = site.calleeNode->Child(0);
    // A property method's native inherits the alias's const bit.
    const uint64_t constBits = site.propertyBits ? site.declaration->qualifiers : site.function->qualifiers;
    if (site.propertyBits && !IsPropertyObjectKind(site.objectType.Kind()))
        return compiler.ReportError(site.call, "invalid native prop call for type");
    if (!object->GenerateStore(compiler, (constBits & QualConst) ? 1 : 0, 1))
        return false;
    compiler.Emit(VmWord(VmOp::loadthis));
    compiler.PopLocal(true);
    compiler.AllocLocal(QualType(compiler.BuiltinType(DataType::KindRawPtr)));
    return true;
}

// A native operator function is registered as "operator", its symbol, a
// blank and its signature's text.
String NativeNameOf(ScriptCompiler& compiler, const CallSite& site)
{
    if (!site.call->callee || site.name.IsEmpty() || site.function->functionType.type == nullptr ||
        site.function->functionType.Kind() == DataType::KindVoid)
        return QualifiedFunctionName(compiler, site.function);
    const AstNode* nameNode = site.function->ChildCount() > 1 ? site.function->Child(1) : nullptr;
    if (!nameNode || nameNode->kind != AST_NONE)
        return QualifiedFunctionName(compiler, site.function);
    StringBuilder text;
    text.AppendFormat("operator%s %s", site.name.CStr(), site.function->functionType.Text().CStr());
    return compiler.Intern(text.GetView());
}

bool EmitNativeCallOf(ScriptCompiler& compiler, const CallSite& site)
{
    const String nativeName = NativeNameOf(compiler, site);
    const int32_t index = compiler.tables.FindFunction(StringView(nativeName.CStr(), nativeName.Length()));
    if (index < 0)
        return compiler.ReportError(site.call, "native function not found: `%s'", nativeName.CStr());
    // A property method's native learns the element type, or its size.
    const bool typeWord = (site.propertyBits & (kPropertyPushTypeIndex | kPropertyPushElementSize)) != 0;
    if (typeWord) {
        const DataType* element = site.elementType.type;
        compiler.EmitPushInt((site.propertyBits & kPropertyPushTypeIndex) ? element->typeIndex : element->size);
        compiler.AllocLocal(QualType(compiler.BuiltinType(DataType::KindInt)));
    }
    compiler.EmitProfileEnter(nativeName);
    compiler.Emit(VmWord(site.method ? VmOp::nmcall : VmOp::ncall, index));
    compiler.EmitProfileExit();
    if (typeWord) {
        compiler.Emit(VmWord(VmOp::pop, 1));
        compiler.PopLocal(true);
    }
    return true;
}

// The callee's body in place of the call. Its frame is addressed from the
// arguments just pushed, so the compiler's frame offset starts at 0 and
// pending returns of the body land at its end.
bool EmitInlineExpansion(ScriptCompiler& compiler, const CallSite& site)
{
    if (compiler.inlineDepth > kMaxInlineDepth)
        return compiler.ReportError(site.call, "inline nesting too deep");
    const bool outermost = compiler.inlineDepth == 0;
    const int32_t start = compiler.CodeSize();
    const int32_t savedFrameOffset = compiler.frameOffset;
    Array<int32_t> savedReturns = std::move(compiler.pendingJumps);
    compiler.frameOffset = 0;
    ++compiler.inlineDepth;
    // Returns of the body jump to its end.
    const bool generated = site.function->GenerateCode(compiler) && compiler.ResolvePendingJumps();
    --compiler.inlineDepth;
    compiler.frameOffset = savedFrameOffset;
    compiler.pendingJumps = std::move(savedReturns);
    if (!generated)
        return false;
    if (outermost && compiler.CodeSize() - start > kMaxInlineWords)
        return compiler.ReportError(site.call, "inlined code too big (>256 opcodes)");
    return true;
}

bool EmitDirectCall(ScriptCompiler& compiler, const CallSite& site)
{
    AstFunc* function = site.function;
    const bool qualified = site.calleeNode && (CalleeMember(site.calleeNode)->qualifiers & QualQualified);
    if (site.method && function->vtableSlot >= 0 && !qualified) {
        compiler.Emit(VmWord(VmOp::vcall, function->vtableSlot));
        return true;
    }
    if (function->qualifiers & QualNative)
        return EmitNativeCallOf(compiler, site);
    if ((function->qualifiers & QualInline) && compiler.inlineEnabled)
        return EmitInlineExpansion(compiler, site);
    if (function->codePosition >= 0)
        return compiler.EmitCall(function->codePosition);
    function->callFixups.Add(compiler.EmitForwardJump(VmWord(VmOp::call)));
    return true;
}

bool EmitValueCall(ScriptCompiler& compiler, const CallSite& site)
{
    const bool delegate = site.kind == CalleeKind::Delegate;
    if (delegate) {
        compiler.Emit(VmWord(VmOp::pushthis));
        compiler.AllocLocal(QualType(compiler.BuiltinType(DataType::KindRawPtr)));
    }
    if (!site.calleeNode->GenerateCode(compiler))
        return false;
    if (delegate) {
        compiler.Emit(VmWord(VmOp::loadthis_imm, 0));
        compiler.Emit(VmWord(VmOp::pop, 1));
    }
    compiler.Emit(VmWord(delegate ? VmOp::fcall_dg : VmOp::fcall));
    compiler.PopLocal(true);
    if (delegate) {
        compiler.Emit(VmWord(VmOp::popthis));
        compiler.PopLocal(true);
    }
    return true;
}

// A returned reference is loaded through unless the caller keeps it. A
// small signed result was stored into its zero-filled slot as a byte or a
// half word: the value is the whole word, sign-extended as every load of
// the kind leaves it.
bool FinishResult(ScriptCompiler& compiler, const CallSite& site, bool keepReference, bool throughPointer)
{
    const QualType type = site.returnType;
    if (type.Kind() == DataType::KindVoid)
        return true;
    if (!type.IsReference()) {
        if (type.Kind() == DataType::KindSByte)
            compiler.Emit(VmWord(VmOp::conv_itosb));
        else if (type.Kind() == DataType::KindShort)
            compiler.Emit(VmWord(VmOp::conv_itos));
        return true;
    }
    if (!keepReference) {
        compiler.PopLocal(true);
        return LoadFromAddress(site.call, type, compiler);
    }
    if (throughPointer && DataType::IsPointerKind(type.Kind())) {
        compiler.Emit(VmWord(VmOp::ploadptr_imm, 0));
        compiler.PopLocal(true);
        compiler.AllocLocal(type.StripReference());
    }
    return true;
}

// A latent callee answering false ends the state function's run for now
// (ibnz drops the false); true jumps over the ret and stays the call's value.
void EmitLatentTail(ScriptCompiler& compiler)
{
    compiler.Emit(VmWord(VmOp::ibnz, 1));
    compiler.Emit(VmWord(VmOp::ret, 0));
    compiler.MarkLabel(false);
}

}  // namespace

bool AstCall::GenerateCode(ScriptCompiler& compiler)
{
    if (HasFlags(NodeCodeGenerated))
        return true;
    compiler.AddLineInfo(position);
    const bool unused = IsValueUnused();
    if (unused) {
        QualType result;
        if (GetResultType(result, compiler).Kind() == DataType::KindDynamicArray && !result.IsReference())
            return compiler.ReportError(this, "illegal expression construct");
    }
    const int32_t level = compiler.LocalCount();
    if (!GenerateCall(compiler, false, false))
        return false;
    return !unused || compiler.ExitScope(level);
}

// A call used as a location: its callee must be a function, or a variable
// of a function-pointer or delegate type.
bool AstCall::CheckStoredCallee(ScriptCompiler& compiler)
{
    AstNode* member = Callee() ? CalleeMember(Callee()) : nullptr;
    AstNode* declaration = callee ? callee : member ? member->target : nullptr;
    if (!declaration) {
        if (member && member->kind == AST_IDENT)
            return compiler.ReportError(this, "function not found:%s", static_cast<AstText*>(member)->name.CStr());
        return true;                            // any other expression: its value's type decides
    }
    switch (declaration->kind) {
    case AST_FUNC:
    case AST_NPROP_METHOD:
        return true;
    case AST_VAR_DECL:
    case AST_ARG: {
        const int32_t kind = DeclaredTypeOf(declaration, compiler).Kind();
        if (kind == DataType::KindFunctionPtr || kind == DataType::KindDelegate)
            return true;
        return compiler.ReportError(this, "can only call a function");
    }
    default:
        return compiler.ReportError(this, "invalid type for reference to call");
    }
}

bool AstCall::GenerateStore(ScriptCompiler& compiler, uint32_t allowConst, uint32_t throughPointer)
{
    if (!CheckStoredCallee(compiler))
        return false;
    CallSite site;
    if (!FindCallSite(compiler, this, site))
        return false;
    const QualType& type = site.returnType;
    const bool rawPointer = throughPointer && type.Kind() == DataType::KindRawPtr;
    if (!type.IsReference() && !rawPointer)
        return compiler.ReportError(this, "not an lvalue (reference expected)");
    if (!allowConst && type.IsReference() && type.IsConst())
        return compiler.ReportError(this, "cannot convert from non-const ref");
    return GenerateCall(compiler, true, throughPointer != 0);
}

bool AstCall::GenerateCall(ScriptCompiler& compiler, bool keepReference, bool throughPointer)
{
    CallSite site;
    bool stateBreak = false;
    if (!FindCallSite(compiler, this, site) || !CheckStateRules(compiler, site, stateBreak))
        return false;
    if (site.function && (site.function->qualifiers & QualAssert) && compiler.release)
        return true;
    if (site.function && (site.function->qualifiers & QualIntrinsic))
        return GenerateIntrinsicCall(compiler, site);
    if (site.function && (site.function->qualifiers & QualInline) && site.function->vtableSlot >= 0) {
        site.function->qualifiers &= ~uint64_t(QualInline);
        compiler.ReportWarning(this, WarningUnreferencedLabel, "inline ignored for virtual methods");
    }
    if (!CheckArgumentCounts(compiler, site) || !CheckFormatArguments(compiler, site))
        return false;
    const int32_t firstTemporary = compiler.LocalCount();
    Array<int32_t> temporaryOf;
    if (!PushReferenceTemporaries(compiler, site, temporaryOf))
        return false;
    const bool hasTemporaries = compiler.LocalCount() > firstTemporary;
    PadTemporaries(compiler, site, firstTemporary);
    if (!ReserveResult(compiler, site))
        return false;
    const int32_t argumentLevel = compiler.LocalCount();
    if (!PushArguments(compiler, site, temporaryOf))
        return false;
    bool keptThis = false;
    if (site.method && site.kind == CalleeKind::Function) {
        const bool pushed = site.throughObject ? LoadObjectAsThis(compiler, site) : PushImplicitThis(compiler, site, keptThis);
        if (!pushed)
            return false;
    }
    const bool called = site.kind == CalleeKind::Function ? EmitDirectCall(compiler, site) : EmitValueCall(compiler, site);
    if (!called)
        return false;
    if (site.method && site.kind == CalleeKind::Function) {
        compiler.Emit(keptThis ? VmWord(VmOp::pop, 1) : VmWord(VmOp::popthis));
        compiler.PopLocal(true);
    }
    if (!compiler.ExitScope(argumentLevel))
        return false;
    const int32_t resultEntries = site.returnType.Kind() == DataType::KindVoid ? 0 : 1;
    if (hasTemporaries && !ReleaseReferenceTemporaries(compiler, firstTemporary, resultEntries))
        return false;
    if (!FinishResult(compiler, site, keepReference, throughPointer))
        return false;
    if (site.function && (site.function->qualifiers & QualLatent))
        EmitLatentTail(compiler);
    if (stateBreak && !compiler.UnwindAll())
        return compiler.ReportError(this, "state break call failed (recursion via defer?)");
    return true;
}

