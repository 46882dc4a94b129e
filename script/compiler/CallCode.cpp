// The code of a call: the callee and its kind, the state and latent rules,
// the result slot, the arguments (script/compiler/CallArguments.cpp), the
// object the call runs on, the call word itself (direct, forward, virtual,
// native, inline, through a function pointer or a delegate), and the
// result. The stages run in this order:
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

// The member named by the callee: b of a.b, else the callee itself.
AstNode* CalleeMember(AstNode* calleeNode)
{
    if (calleeNode && calleeNode->kind == AST_OP_DOT && calleeNode->ChildCount() > 1)
        return calleeNode->Child(1);
    return calleeNode;
}

String NameOfCallee(AstNode* member, AstNode* declaration)
{
    if (member && (member->kind == AST_IDENT || member->kind == AST_NPROP_METHOD))
        return static_cast<AstText*>(member)->name;
    const bool namedText = declaration && declaration->kind == AST_FUNC && declaration->ChildCount() > 1 &&
                           (declaration->Child(1)->kind == AST_IDENT || declaration->Child(1)->kind == AST_NONE);
    if (namedText)
        return static_cast<AstText*>(declaration->Child(1))->name;
    return String("?");
}

AstNode* ParameterListOf(AstNode* typeNode)
{
    if (!typeNode)
        return nullptr;
    if (typeNode->kind == AST_FUNC)
        return static_cast<AstFunc*>(typeNode)->GetArgList();
    if (typeNode->kind == AST_TYPE_FUNC_PTR || typeNode->kind == AST_TYPE_DELEGATE)
        return static_cast<AstTypeFuncPtr*>(typeNode)->GetArgList();
    return nullptr;
}

bool IsFunctionValueKind(int32_t kind)
{
    return kind == DataType::KindFunctionPtr || kind == DataType::KindDelegate;
}

// A callee that is a value of a function-pointer or delegate type: its
// type node gives the parameters.
bool FindValueCallee(ScriptCompiler& compiler, CallSite& site)
{
    QualType type;
    if (site.declaration)
        type = DeclaredTypeOf(site.declaration, compiler);
    else if (site.calleeNode)
        site.calleeNode->GetResultType(type, compiler);
    if (!IsFunctionValueKind(type.Kind()))
        return compiler.ReportError(site.call, "can only call a function");
    AstNode* typeNode = nullptr;
    if (site.declaration) {
        typeNode = TypeDefinitionOf(site.declaration->kind == AST_VAR_DECL || site.declaration->kind == AST_ARG
                                        ? CalleeMember(site.calleeNode)->GetTypeNode()
                                        : nullptr);
        if (!ParameterListOf(typeNode))
            return compiler.ReportError(site.call, "function type not found");
    } else {
        typeNode = type.type->destructorNode;
        if (!ParameterListOf(typeNode))
            return compiler.ReportError(site.call, "invalid function type");
    }
    site.kind = type.Kind() == DataType::KindDelegate ? CalleeKind::Delegate : CalleeKind::FunctionPointer;
    site.signature = type.type;
    site.parameters = ParameterListOf(typeNode);
    site.returnType = type.type->element;
    return true;
}

// The program's declaration of a native: natives live in the outermost scope.
AstFunc* NativeDeclaration(const AstNode* use, const String& nativeName)
{
    SymbolScope* outermost = use->scope;
    while (outermost && outermost->parent)
        outermost = outermost->parent;
    AstNode* found = outermost ? outermost->FindLocal(nativeName, false, false) : nullptr;
    return found && found->kind == AST_FUNC ? static_cast<AstFunc*>(found) : nullptr;
}

bool IsPropertyObjectKind(int32_t kind)
{
    return kind == DataType::KindString || kind == DataType::KindDynamicArray || kind == DataType::KindArrayRef;
}

// The array type a property method answers: a dynamic array as its array ref.
QualType PropertyArrayType(const QualType& objectType)
{
    const QualType array = objectType.StripReference();
    if (array.Kind() == DataType::KindDynamicArray && array.type->siblings[0])
        return QualType(array.type->siblings[0]);
    return array;
}

// arr.push(x): the alias names its native; the object's types shape the
// parameters and the result. False, without a report, when the native is
// not declared or no object is given.
bool DescribePropertyMethod(ScriptCompiler& compiler, CallSite& site)
{
    AstNode* alias = site.declaration;
    site.function = NativeDeclaration(site.call, static_cast<AstText*>(alias)->name);
    site.propertyBits = alias->flags & kPropertyMethodBits;
    if (!site.function || !site.throughObject)
        return false;
    site.calleeNode->Child(0)->GetResultType(site.objectType, compiler);
    site.elementType = site.objectType.type->element;
    site.parameters = site.function->GetArgList();
    site.method = true;
    if (site.propertyBits & kPropertyReturnsElement)
        site.returnType = site.elementType;
    else if (site.propertyBits & kPropertyReturnsArray)
        site.returnType = PropertyArrayType(site.objectType);
    else
        site.returnType = ReturnTypeOf(site.function, compiler);
    return true;
}

bool FindPropertyMethod(ScriptCompiler& compiler, CallSite& site)
{
    if (DescribePropertyMethod(compiler, site))
        return true;
    if (!site.function)
        return compiler.ReportError(site.call, "function not found:%s", static_cast<AstText*>(site.declaration)->name.CStr());
    const bool elementParameter = (site.propertyBits & (kPropertyFirstIsElement | kPropertySecondIsElement)) != 0;
    return elementParameter ? compiler.ReportError(site.calleeNode, "expected dot operator")
                            : compiler.ReportError(site.call, "invalid native prop call for type");
}

bool FindCallSite(ScriptCompiler& compiler, AstCall* call, CallSite& site)
{
    site.call = call;
    site.calleeNode = call->Callee();
    AstNode* member = CalleeMember(site.calleeNode);
    site.throughObject = member != site.calleeNode;
    site.declaration = call->callee ? call->callee : (member ? member->target : nullptr);
    site.name = NameOfCallee(member, site.declaration);
    site.given = call->ChildCount() - 1;
    if (site.declaration && site.declaration->kind == AST_NPROP_METHOD) {
        if (!FindPropertyMethod(compiler, site))
            return false;
    } else if (site.declaration && site.declaration->kind == AST_FUNC) {
        site.function = static_cast<AstFunc*>(site.declaration);
        site.parameters = site.function->GetArgList();
        site.returnType = ReturnTypeOf(site.function, compiler);
        site.method = (site.function->qualifiers & QualMethod) && !(site.function->qualifiers & QualStatic);
    } else if (!site.declaration && member && member->kind == AST_IDENT) {
        return compiler.ReportError(call, "function not found:%s", site.name.CStr());
    } else if (!FindValueCallee(compiler, site)) {
        return false;
    }
    site.declared = ParameterCount(site.parameters);
    site.variadic = HasVariadicParameter(site.parameters);
    return true;
}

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

bool EmitNativeCallOf(ScriptCompiler& compiler, const CallSite& site)
{
    const String nativeName = QualifiedFunctionName(compiler, site.function);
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

// A returned reference is loaded through unless the caller keeps it.
bool FinishResult(ScriptCompiler& compiler, const CallSite& site, bool keepReference, bool throughPointer)
{
    const QualType type = site.returnType;
    if (type.Kind() == DataType::KindVoid || !type.IsReference())
        return true;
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

// A latent callee answering false ends the state function's run for now.
// Answering true, ibnz branches and leaves the value on the stack: it stays
// on the type stack too, for the statement or expression to consume.
void EmitLatentTail(ScriptCompiler& compiler)
{
    compiler.Emit(VmWord(VmOp::ibnz, 1));
    compiler.Emit(VmWord(VmOp::ret, 0));
    compiler.MarkLabel(false);
}

}  // namespace

QualType ReturnTypeOf(AstFunc* function, ScriptCompiler& compiler)
{
    const QualType& signature = function->functionType;
    if (IsFunctionValueKind(signature.Kind()))
        return signature.type->element;
    AstNode* typeNode = function->ChildCount() > 0 ? function->Child(0) : nullptr;
    QualType type;
    if (!typeNode)
        return QualType(compiler.BuiltinType(DataType::KindVoid));
    typeNode->GetResultType(type, compiler);
    return ClassAsPointer(type, typeNode->qualifiers);
}

bool AstCall::BuildTypes(ScriptCompiler& compiler)
{
    if (!AstNode::BuildTypes(compiler))
        return false;
    // x.size() reads the property x.size.
    AstNode* calleeNode = Callee();
    AstNode* member = CalleeMember(calleeNode);
    if (children.count != 1 || !parent || !member || !member->target || member->target->kind != AST_NPROP)
        return true;
    AstNode* holder = parent;
    TakeChild(0);
    holder->ReplaceChild(this, calleeNode);
    delete this;
    return true;
}

bool AstCall::GenerateCode(ScriptCompiler& compiler)
{
    if (HasFlags(NodeCodeGenerated))
        return true;
    compiler.AddLineInfo(position);
    const int32_t level = compiler.LocalCount();
    if (!GenerateCall(compiler, false, false))
        return false;
    return !IsValueUnused() || compiler.ExitScope(level);
}

bool AstCall::GenerateStore(ScriptCompiler& compiler, uint32_t allowConst, uint32_t throughPointer)
{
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

AstNode* AstCall::GetTarget()
{
    AstNode* declaration = callee ? callee : (Callee() ? CalleeMember(Callee())->target : nullptr);
    if (declaration && declaration->kind == AST_FUNC && declaration->ChildCount() > 0)
        return declaration->Child(0)->GetTarget();
    return declaration;
}

QualType& AstCall::GetResultType(QualType& out, ScriptCompiler& compiler)
{
    out = QualType(compiler.BuiltinType(DataType::KindVoid));
    AstNode* declaration = callee ? callee : (Callee() ? CalleeMember(Callee())->target : nullptr);
    if (declaration && declaration->kind == AST_NPROP_METHOD) {
        CallSite site;
        site.call = this;
        site.calleeNode = Callee();
        site.throughObject = site.calleeNode != CalleeMember(site.calleeNode);
        site.declaration = declaration;
        if (DescribePropertyMethod(compiler, site))
            out = site.returnType;
        return out;
    }
    if (declaration && declaration->kind == AST_FUNC) {
        out = ReturnTypeOf(static_cast<AstFunc*>(declaration), compiler);
        MarkOwnedResult(out, this);
        return out;
    }
    QualType calleeType;
    if (declaration)
        calleeType = DeclaredTypeOf(declaration, compiler);
    else if (Callee())
        Callee()->GetResultType(calleeType, compiler);
    if (IsFunctionValueKind(calleeType.Kind()))
        out = calleeType.type->element;
    MarkOwnedResult(out, this);
    return out;
}

AstNode* AstCall::GetTypeNode()
{
    AstNode* declaration = callee ? callee : (Callee() ? CalleeMember(Callee())->target : nullptr);
    if (declaration && declaration->kind == AST_FUNC)
        return declaration->ChildCount() > 0 ? declaration->Child(0) : nullptr;
    AstNode* typeNode = declaration ? TypeDefinitionOf(CalleeMember(Callee())->GetTypeNode()) : nullptr;
    if (typeNode && (typeNode->kind == AST_TYPE_FUNC_PTR || typeNode->kind == AST_TYPE_DELEGATE) &&
        typeNode->ChildCount() > 0)
        return typeNode->Child(0);
    return nullptr;
}
