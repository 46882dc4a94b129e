// Variable declarations: locals in the frame (reserved words or the
// initialiser's own words), globals and statics in global data (a constant
// written at compile time, anything else through $$global_ctor), and the
// promotion of constant local tables to static data.
#include "script/compiler/AstDeclarations.h"
#include "script/compiler/AstText.h"
#include "script/compiler/AstWalks.h"
#include "script/compiler/CodeWords.h"
#include "script/compiler/DeclarationQueries.h"
#include "script/compiler/ScriptCompiler.h"
#include "script/compiler/SymbolScope.h"

namespace {

// A frame holds 512 KiB of one variable at most.
constexpr int32_t kMaxLocalBytes = 524288;

// The kind a constant initialiser is converted to: enums hold ints.
int32_t DeclaredConstantKind(const QualType& type)
{
    return type.Kind() == DataType::KindEnum ? DataType::KindInt : type.Kind();
}

const String* DeclaredVariableName(const AstNode* declaration)
{
    const AstNode* name = declaration->ChildCount() > 0 ? declaration->Child(0) : nullptr;
    if (!name || (name->kind != AST_IDENT && name->kind != AST_NONE))
        return nullptr;
    const String& text = static_cast<const AstText*>(name)->name;
    return text.IsEmpty() ? nullptr : &text;
}

bool IsInitializerListNode(const AstNode* initialiser)
{
    return initialiser && initialiser->kind == AST_INITIALIZER_LIST;
}

bool IsStructWithDefinition(const QualType& type)
{
    return type.Kind() == DataType::KindStruct && type.type->definitionScope;
}

// The value just generated for an initialiser, made a value of the
// declared type: converted, given its own reference when it was borrowed,
// checked, and an array ref made a dynamic array when the type is one.
bool ShapeDeclaredValue(ScriptCompiler& compiler, AstNode* initialiser, const QualType& declared)
{
    QualType value = compiler.localTypes.Last();
    if (value.type != declared.type && !declared.IsReference()) {
        if (!compiler.ConvertValue(initialiser, value, declared.type, true))
            return false;
        value = compiler.localTypes.Last();
    }
    if (!declared.IsReference() && DataType::IsPointerKind(value.Kind()) && (value.qualifiers & QualBorrowed)) {
        compiler.EmitAddRef(value);
        compiler.localTypes.Last().qualifiers &= ~uint64_t(QualBorrowed);
    }
    if (!declared.AcceptsFrom(value, false, true))
        return compiler.ReportError(initialiser, "incompatible types");
    return compiler.EmitArrayRefToDynamic(declared);
}

}  // namespace

QualType& AstVarDecl::GetResultType(QualType& out, ScriptCompiler& compiler)
{
    out = DeclaredTypeOf(this, compiler);
    return out;
}

AstNode* AstVarDecl::GetTypeNode()
{
    AstNode* list = parent && parent->kind == AST_VAR_DECL_LIST ? parent : nullptr;
    AstNode* typeNode = list && list->ChildCount() > 0 ? list->Child(0) : nullptr;
    return typeNode ? typeNode->GetTypeNode() : nullptr;
}

AstNode* AstVarDecl::Initialiser() const
{
    return children.count > 1 ? children[1] : nullptr;
}

bool AstVarDecl::GenerateCode(ScriptCompiler& compiler)
{
    if (HasFlags(NodeCodeGenerated))
        return true;
    QualType declared = DeclaredTypeOf(this, compiler);
    declared.qualifiers &= ~uint64_t(QualBorrowed);
    const uint64_t words = DeclarationQualifiers(this) | declared.qualifiers;
    if ((words & kQualConstexpr) == kQualConstexpr)
        return true;
    // Instance members live in the type's layout; static members are
    // globals of their own.
    if (!scope || (scope->IsAggregate() && !(words & QualStatic)))
        return true;
    AstNode* initialiser = Initialiser();
    if (initialiser && (words & QualNoCopy))
        return compiler.ReportError(this, "cannot initialize nocopy variable");
    if (initialiser && declared.Kind() == DataType::KindStaticArray && !IsInitializerListNode(initialiser))
        return compiler.ReportError(this, "static arrays must be initialized via initializer list");
    if (initialiser && !IsInitializerListNode(initialiser) && declared.IsReference() && !declared.IsConst() &&
        declared.IsPointer()) {
        QualType source;
        initialiser->GetResultType(source, compiler);
        if (source.qualifiers & QualNoCopy)
            return compiler.ReportError(initialiser, "cannot create lvalue ref to nocopy arg pointer");
    }
    const bool global = (words & QualStatic) || scope->IsGlobal();
    return global ? GenerateGlobal(compiler, declared) : GenerateLocal(compiler, declared, words);
}

bool AstVarDecl::CheckFrameSize(ScriptCompiler& compiler, const QualType& declared)
{
    const int32_t size = declared.Size();
    if (size < 1 && declared.Kind() != DataType::KindStruct)
        return compiler.ReportError(this, "invalid type size (overflow)");
    if (size > kMaxLocalBytes)
        return compiler.ReportError(this, "variable too big to fit on stack (>512kb)");
    return true;
}

bool AstVarDecl::GenerateLocal(ScriptCompiler& compiler, const QualType& declared, uint64_t words)
{
    const String* name = DeclaredVariableName(this);
    if (name && !HasFlags(NodeReferenced) && !declared.IsConst() &&
        !(declared.qualifiers & (QualNeedsConstruction | QualNeedsDestruction)))
        compiler.ReportWarning(this, WarningUnreferencedVariable, "unreferenced local variable: %s", name->CStr());
    if (!CheckFrameSize(compiler, declared))
        return false;
    AstNode* initialiser = Initialiser();
    const bool fromValue = initialiser && !IsInitializerListNode(initialiser);
    if (!fromValue && declared.IsReference())
        return compiler.ReportError(this, "local references must be initialized");
    if (fromValue && !GenerateInitialValue(compiler, declared))
        return false;
    const bool inPlace = HasFlags(NodeBuiltInPlace);
    if (!inPlace)
        codePosition = compiler.scope->AllocLocal(declared, true);
    if (!fromValue && !inPlace && !ReserveLocal(compiler, declared, words))
        return false;
    if (IsInitializerListNode(Initialiser()) &&
        !Initialiser()->GenerateInitializer(compiler, declared, codePosition, kInitializeLocal))
        return false;
    if (Initialiser() && IsStructWithDefinition(declared) &&
        !CallInitHook(compiler, this, declared, kInitializeLocal, codePosition))
        return false;
    // A named return value's debug entry comes with the function's arguments.
    if (name && !inPlace)
        compiler.RecordLocal(declared, codePosition, *name);
    return true;
}

// The initialiser's value becomes the variable: its words stay where the
// code left them, only the type stack forgets them.
bool AstVarDecl::GenerateInitialValue(ScriptCompiler& compiler, const QualType& declared)
{
    AstNode* initialiser = Initialiser();
    if (declared.IsReference()) {
        QualType source;
        initialiser->GetResultType(source, compiler);
        if (source.type != declared.type)
            return compiler.ReportError(this, "incompatible types");
    }
    initialiser = initialiser->ConvertConstant(DeclaredConstantKind(declared), compiler);
    if (!initialiser)
        return false;
    if (compiler.jitMode && ((declared.IsReference() && !declared.IsConst()) || declared.HasMutableArrayRef()))
        if (AstNode* root = initialiser->GetRootIdentifier(); root && root->GetTarget())
            root->GetTarget()->qualifiers |= QualAddressTaken;
    const int32_t height = compiler.LocalCount();
    const bool generated = declared.IsReference()
                               ? initialiser->GenerateStore(compiler, declared.IsConst() ? 1 : 0, 0)
                               : initialiser->GenerateCode(compiler);
    if (!generated)
        return false;
    if (compiler.LocalCount() <= height || compiler.localTypes.Last().Kind() == DataType::KindVoid)
        return compiler.ReportError(initialiser, "initializer expression must return a value");
    if (!ShapeDeclaredValue(compiler, initialiser, declared))
        return false;
    return compiler.PopLocal(true);
}

// Words for a variable without a value: zeroed unless nothing in it needs
// zeroes and every byte gets written anyway (noinit, or a list that fills
// every element); then its constructor, unless its storage came ready.
bool AstVarDecl::ReserveLocal(ScriptCompiler& compiler, const QualType& declared, uint64_t words)
{
    AstNode* initialiser = Initialiser();
    const bool filledAnyway = (words & QualNoInit) ||
                              (IsInitializerListNode(initialiser) && initialiser->IsCompleteInitializer(compiler, declared));
    const QualType asDeclared(declared.type, declared.qualifiers | (words & QualNoInit));
    const bool zeroed = asDeclared.RequiresZeroFill() || !filledAnyway;
    compiler.Emit(VmWord(zeroed ? VmOp::pushz_raw : VmOp::push_raw, (declared.Size() + 3) / 4));
    return compiler.EmitConstructLocal(declared);
}

bool AstVarDecl::GenerateGlobal(ScriptCompiler& compiler, const QualType& declared)
{
    const String* name = DeclaredVariableName(this);
    if (name && !HasFlags(NodeReferenced) && !declared.IsConst())
        compiler.ReportWarning(this, WarningUnreferencedVariable, "unreferenced global variable: %s", name->CStr());
    if (declared.IsReference())
        return compiler.ReportError(this, "global references not allowed");
    if (declared.Size() < 1 && declared.Kind() != DataType::KindStruct)
        return compiler.ReportError(this, "invalid type size (overflow)");
    // Statics of functions keep their names out of the program's global
    // names: two functions may each have one of the same name.
    const bool named = name && Child(0)->scope && Child(0)->scope->IsGlobal();
    const int32_t offset = named ? compiler.tables.AllocNamedGlobal(declared, static_cast<AstText*>(Child(0))->QualifiedName(compiler))
                                 : compiler.tables.AllocGlobal(declared);
    if (offset < 0)
        return compiler.ReportError(this, "too many globals (256M limit reached)");
    codePosition = offset;
    AstNode* initialiser = Initialiser();
    const bool needsDestroy = DataType::NeedsDestruction(declared);
    if (initialiser && !IsInitializerListNode(initialiser)) {
        if (!GenerateGlobalValue(compiler, declared, needsDestroy))
            return false;
    } else {
        if (needsDestroy && !RegisterGlobalDestroy(compiler, declared))
            return false;
        if (!compiler.EmitConstructGlobal(declared, offset))
            return false;
        if (initialiser && !initialiser->GenerateInitializer(compiler, declared, offset, kInitializeGlobal))
            return false;
    }
    if (initialiser && IsStructWithDefinition(declared))
        return CallInitHook(compiler, this, declared, kInitializeGlobal, offset);
    return true;
}

// A literal goes straight into the data; any other value is computed by the
// global constructor and copied in.
bool AstVarDecl::GenerateGlobalValue(ScriptCompiler& compiler, const QualType& declared, bool needsDestroy)
{
    AstNode* initialiser = Initialiser()->ConvertConstant(DeclaredConstantKind(declared), compiler);
    if (!initialiser)
        return false;
    if (initialiser->IsLiteral()) {
        if (needsDestroy && !RegisterGlobalDestroy(compiler, declared))
            return false;
        return StoreConstantToGlobal(initialiser, declared, codePosition, compiler);
    }
    const int32_t height = compiler.LocalCount();
    if (!initialiser->GenerateCode(compiler))
        return false;
    if (compiler.LocalCount() <= height || compiler.localTypes.Last().Kind() == DataType::KindVoid)
        return compiler.ReportError(initialiser, "initializer expression must return a value");
    const QualType value = compiler.localTypes.Last();
    if (value.IsReference()) {
        compiler.PopLocal(true);
        if (!LoadFromAddress(initialiser, value, compiler))
            return false;
    }
    if (!ShapeDeclaredValue(compiler, initialiser, declared))
        return false;
    if (!compiler.GenerateGlobalStore(initialiser, declared.type, codePosition))
        return false;
    compiler.PopLocal(true);
    return !needsDestroy || RegisterGlobalDestroy(compiler, declared);
}

bool AstVarDecl::RegisterGlobalDestroy(ScriptCompiler& compiler, const QualType& declared)
{
    if (compiler.AddGlobalDestroy(declared.type, codePosition))
        return true;
    return compiler.ReportError(this, "failed to generate destructors");
}

// A constant table inside a function needs no code: it becomes static data,
// written while the program is compiled.
bool AstVarDecl::PrepareCodegen(ScriptCompiler& compiler)
{
    if (!AstNode::PrepareCodegen(compiler))
        return false;
    AstNode* initialiser = Initialiser();
    if (!scope || !scope->IsLocal() || !IsInitializerListNode(initialiser))
        return true;
    QualType declared = DeclaredTypeOf(this, compiler);
    if (!declared.IsConst() || (DeclarationQualifiers(this) & QualStatic) ||
        !initialiser->IsAllConstantInitializer(compiler, declared))
        return true;
    qualifiers |= QualStatic;
    SymbolScope* global = scope;
    while (global && !global->IsGlobal())
        global = global->parent;
    if (global)
        scope = global;
    return true;
}
