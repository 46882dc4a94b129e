// The callee of a call and what it answers before any code: the called
// function, or the function-pointer or delegate value, or the native behind
// a property method (arr.push); the call's type, type node and declaration.
#include "script/compiler/AstDeclarations.h"
#include "script/compiler/AstExpressions.h"
#include "script/compiler/AstText.h"
#include "script/compiler/AstTypes.h"
#include "script/compiler/AstWalks.h"
#include "script/compiler/CallSite.h"
#include "script/compiler/DeclarationQueries.h"
#include "script/compiler/ScriptCompiler.h"
#include "script/compiler/SymbolScope.h"

namespace {

// The member named by the callee: b of a.b, else the callee itself.

String NameOfCallee(AstNode* member, AstNode* declaration)
{
    // When the call spells its callee as an identifier or property method, that spelling wins over
    // the declaration's own name.
    if (member && (member->kind == AST_IDENT || member->kind == AST_NPROP_METHOD))
        return static_cast<AstText*>(member)->name;
    // Without a usable member node, as in an operator call, the name comes from child 1 of the
    // function declaration; the child count and kind are checked before the cast to AstText.
    const bool namedText = declaration && declaration->kind == AST_FUNC && declaration->ChildCount() > 1 &&
                           (declaration->Child(1)->kind == AST_IDENT || declaration->Child(1)->kind == AST_NONE);
    if (namedText)
        return static_cast<AstText*>(declaration->Child(1))->name;
    // A callee that is neither named nor a function declaration still needs printable text for
    // messages.
    return String("?");
}

// Gives null for every node that is not a function, function-pointer type or delegate type, null
// included; FindValueCallee relies on that to reject a type node that cannot be called.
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
    // This test comes before type.type is dereferenced below: signature, element and
    // destructorNode are read only for the two function value kinds.
    if (!IsFunctionValueKind(type.Kind()))
        return compiler.ReportError(site.call, "can only call a function");
    AstNode* typeNode = nullptr;
    if (site.declaration) {
        // Only a variable or a parameter leads to a type node, taken from the callee expression
        // and followed through typedefs. Other declarations leave null and end in the report
        // below.
        typeNode = TypeDefinitionOf(site.declaration->kind == AST_VAR_DECL || site.declaration->kind == AST_ARG
                                        ? CalleeMember(site.calleeNode)->GetTypeNode()
                                        : nullptr);
        if (!ParameterListOf(typeNode))
            return compiler.ReportError(site.call, "function type not found");
    } else {
        // A callee without a declaration, such as the result of another expression, has only its
        // type to go by, so the node with the parameter list is taken from the type itself.
        typeNode = type.type->destructorNode;
        if (!ParameterListOf(typeNode))
            return compiler.ReportError(site.call, "invalid function type");
    }
    site.kind = type.Kind() == DataType::KindDelegate ? CalleeKind::Delegate : CalleeKind::FunctionPointer;
    site.signature = type.type;
    site.parameters = ParameterListOf(typeNode);
    // For both function value kinds, element holds the return type.
    site.returnType = type.type->element;
    return true;
}

// The program's declaration of a native: natives live in the outermost scope.
AstFunc* NativeDeclaration(const AstNode* use, const String& nativeName)
{
    // Climbs to the scope without a parent and looks only there, so a function of the same name in
    // a nested scope is not picked up.
    SymbolScope* outermost = use->scope;
    while (outermost && outermost->parent)
        outermost = outermost->parent;
    AstNode* found = outermost ? outermost->FindLocal(nativeName, false, false) : nullptr;
    return found && found->kind == AST_FUNC ? static_cast<AstFunc*>(found) : nullptr;
}

// The array type a property method answers: a dynamic array as its array ref.
QualType PropertyArrayType(const QualType& objectType)
{
    // The reference is stripped first so that a reference to a dynamic array is recognised too. If
    // the dynamic array has no array ref in siblings[0], the array type itself is the answer.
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
    // Set before the early return on purpose: FindPropertyMethod looks at site.function afterwards
    // to tell an undeclared native from a missing object.
    site.function = NativeDeclaration(site.call, static_cast<AstText*>(alias)->name);
    // The mask keeps bits 0x80 to 0x1000 and drops the other flags of the node. An alias that
    // pushes the type index and takes the element type first yields 0x280.
    site.propertyBits = alias->flags & kPropertyMethodBits;
    // The object is required because the next step reads child 0 of the callee, which is the
    // object only when the callee is a member access.
    if (!site.function || !site.throughObject)
        return false;
    site.calleeNode->Child(0)->GetResultType(site.objectType, compiler);
    site.elementType = site.objectType.type->element;
    site.parameters = site.function->GetArgList();
    site.method = true;
    // The element bit is tested first, so it wins if the array bit is set as well; with neither,
    // the native's declared return type holds.
    if (site.propertyBits & kPropertyReturnsElement)
        site.returnType = site.elementType;
    else if (site.propertyBits & kPropertyReturnsArray)
        site.returnType = PropertyArrayType(site.objectType);
    else
        site.returnType = ReturnTypeOf(site.function, compiler);
    return true;
}

// Turns the silent failure of DescribePropertyMethod into a report. With the native found, the
// failure can only mean that no object was given, and the message then depends on whether a
// parameter needed the object's element type.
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

// What a property method's result is declared by: the element type's
// declaration, or the object's array type node (a dynamic array's array ref).
AstNode* PropertyResultDeclaration(AstCall* call, AstNode* alias)
{
    AstNode* calleeNode = call->Callee();
    const bool throughObject = calleeNode && calleeNode != CalleeMember(calleeNode);
    AstNode* arrayNode = throughObject ? TypeDefinitionOf(calleeNode->Child(0)->GetTypeNode()) : nullptr;
    // If the array node has no element child, control falls through to the later cases and may end
    // at the return type of the native.
    if (arrayNode && (alias->flags & kPropertyReturnsElement) && arrayNode->ChildCount() > 0 && arrayNode->Child(0))
        return arrayNode->Child(0)->GetTarget();
    if (arrayNode && (alias->flags & kPropertyReturnsArray))
        return arrayNode->kind == AST_TYPE_DYNAMIC_ARRAY ? static_cast<AstTypeDynamicArray*>(arrayNode)->arrayRefNode
                                                         : arrayNode;
    AstFunc* native = NativeDeclaration(call, static_cast<AstText*>(alias)->name);
    return native && native->ChildCount() > 0 ? native->Child(0)->GetTarget() : nullptr;
}

}  // namespace

// Returns its argument unchanged, null included, unless it is a dot with two children. Callers
// compare the result with the argument to learn whether the call goes through an object.
AstNode* CalleeMember(AstNode* calleeNode)
{
    if (calleeNode && calleeNode->kind == AST_OP_DOT && calleeNode->ChildCount() > 1)
        return calleeNode->Child(1);
    return calleeNode;
}

bool IsPropertyObjectKind(int32_t kind)
{
    return kind == DataType::KindString || kind == DataType::KindDynamicArray || kind == DataType::KindArrayRef;
}

// Fills the site in order: the callee and its declaration first, then the branch for the kind of
// callee, which sets parameters and returnType, and last the counts derived from parameters. On
// false a report has been made and the site is only partly filled.
bool FindCallSite(ScriptCompiler& compiler, AstCall* call, CallSite& site)
{
    site.call = call;
    site.calleeNode = call->Callee();
    AstNode* member = CalleeMember(site.calleeNode);
    site.throughObject = member != site.calleeNode;
    // A function already stored on the call takes precedence over the one the written name
    // resolved to.
    site.declaration = call->callee ? call->callee : (member ? member->target : nullptr);
    site.name = NameOfCallee(member, site.declaration);
    // Child 0 is the callee's place, so f(a, b) has three children and gives 2.
    site.given = call->ChildCount() - 1;
    if (site.declaration && site.declaration->kind == AST_NPROP_METHOD) {
        if (!FindPropertyMethod(compiler, site))
            return false;
    } else if (site.declaration && site.declaration->kind == AST_FUNC) {
        site.function = static_cast<AstFunc*>(site.declaration);
        site.parameters = site.function->GetArgList();
        site.returnType = ReturnTypeOf(site.function, compiler);
        // A static function of a struct or class carries no object, so it is not treated as a
        // method here.
        site.method = (site.function->qualifiers & QualMethod) && !(site.function->qualifiers & QualStatic);
    } else if (!site.declaration && member && member->kind == AST_IDENT) {
        // An unresolved plain name is caught before FindValueCallee, which would report the less
        // helpful "can only call a function".
        return compiler.ReportError(call, "function not found:%s", site.name.CStr());
    } else if (!FindValueCallee(compiler, site)) {
        return false;
    }
    // For parameters (int a, ...) declared becomes 1 and variadic true, since ParameterCount
    // counts only AST_ARG nodes.
    site.declared = ParameterCount(site.parameters);
    site.variadic = HasVariadicParameter(site.parameters);
    return true;
}

// Prefers the function type when it is already a function value type, and otherwise works the
// result out from the type node in child 0. A function without that node returns void.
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

// Builds the children first, then may replace this call by its callee and delete itself; after a
// true result the caller must not assume that the call node still exists.
bool AstCall::BuildTypes(ScriptCompiler& compiler)
{
    if (!AstNode::BuildTypes(compiler))
        return false;
    // x.size() reads the property x.size.
    AstNode* calleeNode = Callee();
    AstNode* member = CalleeMember(calleeNode);
    // Only a call without arguments, with a parent to hold the replacement, and whose member
    // resolved to a property is rewritten; every other call stays as it is.
    if (children.count != 1 || !parent || !member || !member->target || member->target->kind != AST_NPROP)
        return true;
    // The parent is saved and the callee detached before the swap, so that the callee has left
    // this node when it is deleted. Nothing may read a member after the delete.
    AstNode* holder = parent;
    TakeChild(0);
    holder->ReplaceChild(this, calleeNode);
    delete this;
    return true;
}
// Answers the declaration behind the call's result, not the called function: for a function, the
// target of its return type node. A callee held in a variable answers that variable.
AstNode* AstCall::GetTarget()
{
    AstNode* declaration = callee ? callee : (Callee() ? CalleeMember(Callee())->target : nullptr);
    if (declaration && declaration->kind == AST_NPROP_METHOD)
        return PropertyResultDeclaration(this, declaration);
    if (declaration && declaration->kind == AST_FUNC && declaration->ChildCount() > 0)
        return declaration->Child(0)->GetTarget();
    return declaration;
}

// Starts from void, so a callee that cannot be determined gives void without a report from here.
QualType& AstCall::GetResultType(QualType& out, ScriptCompiler& compiler)
{
    out = QualType(compiler.BuiltinType(DataType::KindVoid));
    AstNode* declaration = callee ? callee : (Callee() ? CalleeMember(Callee())->target : nullptr);
    if (declaration && declaration->kind == AST_NPROP_METHOD) {
        // Only the four fields that DescribePropertyMethod reads are filled; if it fails, the
        // result stays void. This path returns without MarkOwnedResult, unlike the ones below.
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

// Gives the node that spells the return type, which is child 0 of a function as well as of a
// function-pointer or delegate type.
AstNode* AstCall::GetTypeNode()
{
    AstNode* declaration = callee ? callee : (Callee() ? CalleeMember(Callee())->target : nullptr);
    // The alias is swapped for its native, so the native's written return type is given and the
    // alias's bits are not consulted.
    if (declaration && declaration->kind == AST_NPROP_METHOD)
        declaration = NativeDeclaration(this, static_cast<AstText*>(declaration)->name);
    if (declaration && declaration->kind == AST_FUNC)
        return declaration->ChildCount() > 0 ? declaration->Child(0) : nullptr;
    // Needs a declaration: a callee known only by its type has no node to offer, and the answer is
    // null.
    AstNode* typeNode = declaration ? TypeDefinitionOf(CalleeMember(Callee())->GetTypeNode()) : nullptr;
    if (typeNode && (typeNode->kind == AST_TYPE_FUNC_PTR || typeNode->kind == AST_TYPE_DELEGATE) &&
        typeNode->ChildCount() > 0)
        return typeNode->Child(0);
    return nullptr;
}
