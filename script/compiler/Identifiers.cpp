// Identifiers: binding a name to its declaration, the access checks, the
// identifier's type, and its replacement by the constant it names.
#include "script/compiler/AstDeclarations.h"
#include "script/compiler/AstExpressions.h"
#include "script/compiler/AstText.h"
#include "script/compiler/AstTypes.h"
#include "script/compiler/CompileReporter.h"
#include "script/compiler/DeclarationQueries.h"
#include "script/compiler/ScriptCompiler.h"
#include "script/compiler/SymbolScope.h"

namespace {

// Typedef chains longer than this are cycles (the typedef pass reports them).
constexpr int32_t kMaxTypedefChain = 256;

// Variables of one declaration share a list node that holds their type as child 0. Null means the
// declaration does not stand in such a list.
AstNode* DeclarationListOf(const AstNode* declaration)
{
    AstNode* list = declaration->parent;
    return list && list->kind == AST_VAR_DECL_LIST ? list : nullptr;
}

// The text of a class definition's name.
String ClassNameText(AstNode* definition)
{
    const AstTypeStruct* aggregate = static_cast<const AstTypeStruct*>(definition);
    // An explicit name wins over the identifier in the first child. With neither, the text is
    // empty.
    if (!aggregate->explicitName.IsEmpty())
        return aggregate->explicitName;
    const AstNode* name = definition->ChildCount() > 0 ? definition->Child(0) : nullptr;
    return name && name->kind == AST_IDENT ? static_cast<const AstText*>(name)->name : String();
}

// Child 0 of a call is what is called, so in f(C) the class C turns into its name and f does not.
// The parent must not be null, which BuildTypes checks before it asks.
bool StandsWhereAClassIsItsName(const AstNode* identifier)
{
    const AstNode* parent = identifier->parent;
    if (parent->kind == AST_OP_EQ || parent->kind == AST_OP_NEQ)
        return true;
    return parent->kind == AST_CALL && parent->ChildCount() > 0 && parent->Child(0) != identifier;
}

// The identifier is what an assignment or an increment writes: it stays a
// name, so the store reports "cannot modify constant" rather than a literal
// that is no lvalue.
bool IsStoredTo(const AstNode* identifier)
{
    const AstNode* parent = identifier->parent;
    const bool written = IsAssignmentKind(parent->kind) || parent->kind == AST_UOP_PREINC ||
                         parent->kind == AST_UOP_PREDEC || parent->kind == AST_UOP_POSTINC ||
                         parent->kind == AST_UOP_POSTDEC;
    // Only the left side is written: in a = b, the name a has to stay while b may still become a
    // literal. FoldConstants makes sure there is a parent before calling this.
    return written && parent->ChildCount() > 0 && parent->Child(0) == identifier;
}

}  // namespace

AstNode* DeclaredTypeNode(AstNode* declaration)
{
    switch (declaration->kind) {
    case AST_VAR_DECL: {
        // The type belongs to the list, so in int a, b; both variables get the same node. A
        // variable outside a list has none.
        AstNode* list = DeclarationListOf(declaration);
        return list && list->ChildCount() > 0 ? list->Child(0) : nullptr;
    }
    case AST_ARG:
    case AST_TYPEDEF:
        return declaration->ChildCount() > 0 ? declaration->Child(0) : nullptr;
    case AST_NPROP:
        return SharedTypeNode(AST_TYPE_INT);
    // Other declarations, such as a class, are their own type node.
    default:
        return declaration;
    }
}

// Turns a class type into one of the pointer types built for the class: weak if asked, else raw if
// asked, else strong. A type that is no class comes back unchanged.
QualType ClassAsPointer(const QualType& type, uint64_t qualifiers)
{
    // The owner must really be an AST_CLASS node, because the cast below depends on it.
    if (type.Kind() != DataType::KindClass || !type.type->definitionScope || !type.type->definitionScope->owner ||
        type.type->definitionScope->owner->kind != AST_CLASS)
        return type;
    const AstTypeClass* definition = static_cast<const AstTypeClass*>(type.type->definitionScope->owner);
    const QualType& pointer = (qualifiers & QualWeak) ? definition->weakPointer
                              : (qualifiers & QualRaw) ? definition->rawPointer
                                                       : definition->strongPointer;
    // If this pointer type has not been filled in, the class type is returned as it was, so
    // callers may still see KindClass.
    if (!pointer.type || pointer.type->kind == DataType::KindVoid)
        return type;
    return QualType(pointer.type, type.qualifiers | pointer.qualifiers);
}

// Gives the type a declaration states, without the qualifiers of the name that uses it, which
// GetResultType adds. A null declaration or a missing type node gives a default QualType.
QualType DeclaredTypeOf(AstNode* declaration, ScriptCompiler& compiler)
{
    QualType type;
    if (!declaration)
        return type;
    switch (declaration->kind) {
    case AST_ENUM_ITEM: {
        const QualType& item = static_cast<AstEnumItem*>(declaration)->itemType;
        // Items are marked const here, so GenerateStore refuses to write to them unless it is told
        // to allow it.
        return QualType(item.type, item.qualifiers | QualConst);
    }
    case AST_FUNC:
        return static_cast<AstFunc*>(declaration)->functionType;
    case AST_NPROP:
        return QualType(compiler.BuiltinType(DataType::KindInt));
    case AST_TYPEDEF:
        return declaration->GetResultType(type, compiler);
    default:
        break;
    }
    AstNode* typeNode = DeclaredTypeNode(declaration);
    if (typeNode)
        typeNode->GetResultType(type, compiler);
    return type;
}

// Gathers the qualifier bits of a declaration from each node that can carry them. For a variable
// these are the variable, its list and the list's type node, so a bit set on the list counts for
// each variable in it.
uint64_t DeclarationQualifiers(const AstNode* declaration)
{
    uint64_t words = declaration->qualifiers;
    if (declaration->kind == AST_VAR_DECL) {
        if (const AstNode* list = DeclarationListOf(declaration)) {
            words |= list->qualifiers;
            if (list->ChildCount() > 0 && list->Child(0))
                words |= list->Child(0)->qualifiers;
        }
    } else if (declaration->kind == AST_ARG && declaration->ChildCount() > 0 && declaration->Child(0)) {
        words |= declaration->Child(0)->qualifiers;
    }
    return words;
}

bool IsStaticDeclaration(const AstNode* declaration) { return (DeclarationQualifiers(declaration) & QualStatic) != 0; }

AstNode* FollowTypedefs(AstNode* declaration)
{
    for (int32_t step = 0; declaration && declaration->kind == AST_TYPEDEF; ++step) {
        // A chain of exactly 256 typedefs is still followed to its end. If the next node is a
        // typedef as well, the answer is null, so a cycle cannot loop forever.
        if (step == kMaxTypedefChain)
            return nullptr;
        AstNode* typeNode = declaration->ChildCount() > 0 ? declaration->Child(0) : nullptr;
        // A typedef without a type node, or with one not bound yet, ends the walk with null, so
        // callers must test the result.
        declaration = typeNode ? typeNode->GetTarget() : nullptr;
    }
    return declaration;
}

// Binds the name if it can be found now. True does not mean bound: false is kept for a real error,
// and NodeResolved tells whether the binding was made.
bool AstIdent::Resolve(ResolveContext& context)
{
    if (target) {
        SetFlags(NodeResolved);
        return true;
    }
    // The right side of a dot is looked up in the scope of the object's type, which the dot node
    // keeps in innerScope. Any other name starts from its own lookup scope.
    const bool member = parent && parent->kind == AST_OP_DOT && parent->ChildCount() > 1 && parent->Child(1) == this;
    SymbolScope* searched = member ? parent->innerScope : LookupScope(false);
    if (!searched)
        return true;                            // the object's type is not known yet
    const SymbolScope* answered = nullptr;
    AstNode* declaration = searched->Find(name, &answered, member);
    if (!declaration)
        return true;                            // retried by later passes
    if (declaration->kind == AST_VAR_DECL) {
        const AstNode* list = DeclarationListOf(declaration);
        // In T T; the type name can find the very variable it declares. Binding it would make the
        // variable's type depend on itself.
        if (list && list->ChildCount() > 0 && list->Child(0) == this)
            return context.ReportError(this, "var decl recursion");
    }
    target = declaration;
    declaration->SetFlags(NodeReferenced);
    // Find hands back the scope that answered as const, while innerScope is not const, hence the
    // cast.
    innerScope = const_cast<SymbolScope*>(answered);
    SetFlags(NodeResolved);
    return true;
}

int32_t AstIdent::ResolveTree(ResolveContext& context)
{
    const bool wasResolved = HasFlags(NodeResolved);
    const int32_t result = AstNode::ResolveTree(context);   // not AstText's: a name resolves by binding
    // Reports 1 when this call is the one that bound the name, so the caller can see progress
    // between passes. A result of 2 from the base walk is passed on untouched.
    if (result != 2 && !wasResolved && HasFlags(NodeResolved))
        return 1;
    return result;
}

// Writing to a constant is not refused here but in GenerateStore, which knows the declared type
// and the allowConst flag.
bool AstIdent::IsLValue(ScriptCompiler&) { return true; }

bool AstIdent::CheckProtection(ScriptCompiler& compiler)
{
    const uint64_t words = DeclarationQualifiers(target);
    if (!(words & (QualProtected | QualPrivate)))
        return true;
    SymbolScope* use = scope ? scope->EnclosingAggregate(true) : nullptr;
    SymbolScope* owner = target->scope ? target->scope->EnclosingAggregate(true) : nullptr;
    // Both sides need an enclosing aggregate. The same aggregate or nesting in either direction is
    // enough for private and protected alike, and the DerivesFrom test counts for protected only.
    const bool accessible = use && owner &&
                            (use == owner || owner->IsInside(use) || use->IsInside(owner) ||
                             ((words & QualProtected) && owner->DerivesFrom(use)));
    return accessible || compiler.ReportError(this, "`%s' not accessible", name.CStr());
}

// Nesting gives access to names but not to an object, so a non-static member is refused when the
// two aggregates are only nested and not related by DerivesFrom. Statics need no object and pass
// at once. GenerateCode and GenerateStore both ask this before emitting anything.
bool AstIdent::CheckAccess(ScriptCompiler& compiler)
{
    if (HasFlags(NodeCodeGenerated) || !target || IsStaticDeclaration(target))
        return true;
    SymbolScope* use = scope ? scope->EnclosingAggregate(true) : nullptr;
    SymbolScope* owner = target->scope ? target->scope->EnclosingAggregate(true) : nullptr;
    if (use && owner && !owner->DerivesFrom(use) && owner->IsInside(use))
        return compiler.ReportError(this, "foreign member not accessible from here");
    return true;
}

bool AstIdent::BuildTypes(ScriptCompiler& compiler)
{
    if (!target)
        return compiler.ReportError(this, "symbol not found: `%s'", name.CStr());
    if (!CheckProtection(compiler) || !AstNode::BuildTypes(compiler))
        return false;
    // The replacement below swaps a child of the parent, so a name without a parent stays as it
    // is.
    if (HasFlags(NodeCodeGenerated) || !parent)
        return true;
    AstNode* named = FollowTypedefs(target);
    if (!named || named->kind != AST_CLASS || !StandsWhereAClassIsItsName(this))
        return true;
    // A class used as a value in a comparison or as an argument is its name.
    AstNameLit* literal = NewAstNode<AstNameLit>(ClassNameText(named), position);
    if (!literal)
        return compiler.ReportError(this, "out of memory");
    literal->scope = scope;
    AstNode* holder = parent;
    holder->ReplaceChild(this, literal);
    // This object ends here, so only the locals may be used afterwards. Callers must not touch the
    // identifier again either, and should fetch the child from the parent anew.
    delete this;
    return literal->BuildTypes(compiler);
}

// Finds the literal a name stands for, or null if it has none. The node still belongs to the
// declaration, so whoever wants to place it elsewhere in the tree has to clone it.
AstNode* AstIdent::GetConstantNode(ScriptCompiler& compiler)
{
    if (!target)
        return nullptr;
    // An enum item's value is its child; a variable's initialiser its second.
    const int32_t valueIndex = target->kind == AST_VAR_DECL ? 1 : 0;
    AstNode* valueNode = target->ChildCount() > valueIndex ? target->Child(valueIndex) : nullptr;
    if (target->kind == AST_ENUM_ITEM) {
        if (!valueNode || !valueNode->IsLiteral())
            return nullptr;
        AstNode* converted = valueNode->ConvertConstant(DataType::KindInt, compiler);
        // The converted literal is an int, and without this it would lose the enum type it came
        // from.
        if (converted && converted->kind == AST_CONST_INT)
            static_cast<AstConstInt*>(converted)->constType = static_cast<AstEnumItem*>(target)->itemType.type;
        return converted;
    }
    if (target->kind != AST_VAR_DECL || !valueNode || !valueNode->IsLiteral())
        return nullptr;
    // Only a const variable can stand for its initialiser, since the value of any other may change
    // at run time.
    return (DeclaredTypeOf(target, compiler).qualifiers & QualConst) ? valueNode : nullptr;
}

bool AstIdent::FoldConstants(ScriptCompiler& compiler)
{
    // A name without a parent cannot be replaced, and one that is written must stay a name.
    AstNode* constant = parent && !IsStoredTo(this) ? GetConstantNode(compiler) : nullptr;
    if (!constant)
        return AstNode::FoldConstants(compiler);
    QualType own;
    // The type is asked for while the identifier still exists, since the literal has only the kind
    // it was written with.
    GetResultType(own, compiler);
    AstNode* copy = constant->Clone();
    if (!copy)
        return false;
    copy->scope = scope;
    copy->SetFlags(NodeResolved);
    AstNode* holder = parent;
    holder->ReplaceChild(this, copy);
    // The literal takes the kind of the name: const float f = 1; holds an int literal, and each
    // use of f becomes a float.
    copy->ConvertConstant(own.Kind(), compiler);
    delete this;
    return true;
}

int32_t AstIdent::ConstantTruth(ScriptCompiler& compiler)
{
    AstNode* constant = GetConstantNode(compiler);
    // -1 means not known at compile time, and AstIf then emits a real test.
    return constant ? constant->ConstantTruth(compiler) : -1;
}

QualType& AstIdent::GetResultType(QualType& out, ScriptCompiler& compiler)
{
    out = DeclaredTypeOf(target, compiler);
    const bool weak = (qualifiers & QualWeak) != 0;
    const bool raw = (qualifiers & QualRaw) != 0;
    if (target && IsObjectPointerKind(out.Kind()) && (weak || raw) && target->kind == AST_TYPEDEF) {
        AstNode* named = FollowTypedefs(target);
        // The typedef already stands for a pointer to the class. Going back to the element type
        // and clearing both bits lets ClassAsPointer pick the weak or raw pointer this name asks
        // for.
        if (named && named->kind == AST_CLASS)
            out = QualType(out.type->element.type, out.qualifiers & ~uint64_t(QualWeak | QualRaw));
    }
    out = ClassAsPointer(out, qualifiers);
    // QualQualified is left out because it tells how the name was written and is no property of
    // the type.
    out.qualifiers |= qualifiers & ~uint64_t(QualQualified);
    return out;
}

AstNode* AstIdent::GetTypeNode()
{
    return target ? DeclaredTypeNode(target) : nullptr;
}

// Looks the name up without binding it: target and the flags stay as they are. If there is no
// scope to search, outScope is not written.
AstNode* AstIdent::LookupDeclaration(String& outName, SymbolScope*& outScope)
{
    outName = name;
    SymbolScope* searched = LookupScope(false);
    if (!searched)
        return nullptr;
    const SymbolScope* answered = nullptr;
    AstNode* found = searched->Find(name, &answered, false);
    outScope = const_cast<SymbolScope*>(answered);
    return found;
}
