// Function definitions before code: binding an out-of-class method
// definition to its declaration, the checks of a function's qualifiers, its
// signature type, and the member initialisers a constructor begins with.
#include "script/compiler/AstDeclarations.h"

#include "script/compiler/AstExpressions.h"
#include "script/compiler/AstStatements.h"
#include "script/compiler/AstText.h"
#include "script/compiler/AstWalks.h"
#include "script/compiler/DeclarationQueries.h"
#include "script/compiler/ScriptCompiler.h"
#include "script/compiler/SymbolScope.h"

namespace {

// Return types that noinit cannot apply to: they are widened into a whole
// slot that is always written.
bool IsSmallerThanInt(int32_t kind)
{
    return kind == DataType::KindBool || kind == DataType::KindByte || kind == DataType::KindSByte ||
           kind == DataType::KindShort || kind == DataType::KindUShort || kind == DataType::KindChar ||
           kind == DataType::KindEnum;
}

// The node goes first in parent's children.
void InsertFirstChild(AstNode* parent, AstNode* node)
{
    // AddChild is used to lengthen the list by one. The loop then shifts from the back so nothing
    // is overwritten before it is copied: [a, b] becomes [a, b, node], then [a, a, b], then [node,
    // a, b].
    parent->AddChild(node);
    for (int32_t i = parent->ChildCount() - 1; i > 0; --i)
        parent->SetChild(i, parent->Child(i - 1));
    parent->SetChild(0, node);
}

// Removes the initialiser slot of a variable declaration (its last child).
AstNode* TakeInitialiser(AstNode* declaration)
{
    // The value is detached before the list is cut to the name alone, so it survives the cut. The
    // caller owns it from here.
    AstNode* value = declaration->TakeChild(1);
    declaration->children.Resize(1);
    return value;
}

}  // namespace

// Definitions merged into this method were replaced in their own parent by a placeholder, so the
// method owns them and frees them here.
AstFunc::~AstFunc()
{
    for (AstFunc* definition : mergedDefinitions)
        delete definition;
}

// A missing return type counts as void here, while BuildFunctionType reports it as an error.
bool AstFunc::ReturnsVoid() const
{
    const AstNode* returned = ReturnTypeNode();
    return !returned || returned->kind == AST_TYPE_VOID;
}

int32_t AstFunc::ArgumentCount() const
{
    // Child 2 is the argument list and child 3 the body. Null entries and nodes other than AST_ARG
    // are not counted, so the result can be lower than the list's child count.
    const AstNode* list = children.count > 2 ? children[2] : nullptr;
    int32_t count = 0;
    for (int32_t i = 0; list && i < list->ChildCount(); ++i)
        if (list->Child(i) && list->Child(i)->kind == AST_ARG)
            ++count;
    return count;
}

// Like GetTypeNode, this answers with the target of the return type. GetResultType differs: it
// hands out the type of the function itself.
AstNode* AstFunc::GetTarget()
{
    AstNode* returned = ReturnTypeNode();
    return returned ? returned->GetTarget() : nullptr;
}

QualType& AstFunc::GetResultType(QualType& out, ScriptCompiler&)
{
    out = functionType;
    return out;
}

AstNode* AstFunc::GetTypeNode()
{
    AstNode* returned = ReturnTypeNode();
    return returned ? returned->GetTarget() : nullptr;
}

QualType& AstArg::GetResultType(QualType& out, ScriptCompiler& compiler)
{
    AstNode* typeNode = children.count > 0 ? children[0] : nullptr;
    if (!typeNode)
        return AstNode::GetResultType(out, compiler);
    typeNode->GetResultType(out, compiler);
    const int32_t kind = out.Kind();
    // A weak or strong pointer passed by value is marked QualNoCopy. The mark goes on the returned
    // type alone, so the type node keeps its own qualifiers, and a reference to such a pointer
    // stays unmarked.
    if ((kind == DataType::KindWeakPtr || kind == DataType::KindStrongPtr) && !out.IsReference())
        out.qualifiers |= QualNoCopy;
    return out;
}

// Resolution. An out-of-class definition "Class::method(...) { ... }" waits
// until its qualified name is bound, then hands its body to the method
// declared in the class and leaves the tree.
int32_t AstFunc::ResolveTree(ResolveContext& context)
{
    // A definition already merged (or a function already generated) has
    // nothing left to bind; the sweeps may still hold it.
    if (HasFlags(NodeResolved | NodeCodeGenerated))
        return 0;
    // The result is 2 after a reported error, 1 when a definition was merged into its method, and
    // 0 when this call merged nothing, be it because the work is done or because it must wait.
    if (!Resolve(context)) {
        context.ReportError(this, "cannot resolve function node");
        return 2;
    }
    AstNode* name = NameNode();
    // A qualified name that is still unbound returns 0 after resolving children 0 to 2, the return
    // type, name and arguments. NodeResolved stays unset, so a later sweep comes back to it.
    if (name && name->kind == AST_OP_SCOPE_RES && !name->HasFlags(NodeResolved)) {
        // The signature only: the body must be resolved in the method's scopes.
        for (int32_t i = 0; i < 3 && i < children.count; ++i)
            if (children[i] && children[i]->ResolveTree(context) == 2)
                return 2;
        return 0;
    }
    // A constructor counts as its own declaration, so it takes the ordinary path below and is
    // never merged. The same path serves a name without a target or one that targets this very
    // node.
    AstNode* declaration = (qualifiers & QualConstructor) ? this : name ? name->target : nullptr;
    if (!declaration || declaration == this)
        return AstNode::ResolveTree(context);
    // The method may stand in another program, resolved at the same time on
    // another worker: the merge waits for the sequential sweeps.
    if (context.parallelStep)
        return 0;
    return MergeIntoDeclaration(context, declaration);
}

int32_t AstFunc::MergeIntoDeclaration(ResolveContext& context, AstNode* declaration)
{
    AstNode* name = NameNode();
    AstNode* body = Body();
    const char* problem = nullptr;
    // All checks come before the first change, so a rejected merge leaves both functions as they
    // were. The exclusive or is non-zero when just one side is const. The kind test must precede
    // the last one, which casts the declaration to AstFunc.
    if (!body)
        problem = "function body missing";
    else if ((declaration->qualifiers ^ qualifiers) & QualConst)
        problem = "qualifiers don't match";
    else if (declaration->kind != AST_FUNC)
        problem = "invalid method name";
    else if (static_cast<AstFunc*>(declaration)->Body())
        problem = "method already has a body";
    if (problem) {
        context.ReportError(name, "%s", problem);
        return 2;
    }
    AstFunc* method = static_cast<AstFunc*>(declaration);
    method->position = position;
    if (AstNode* methodName = method->NameNode())
        methodName->position = name->position;
    // The hidden results of the body's returns name the method's result slot.
    AstNode* ownReturnType = ReturnTypeNode();
    AstNode* methodReturnType = method->ReturnTypeNode();
    AstQueue queue(body);
    // Comparing node by node is needed because these links are plain pointers: left alone, they
    // would still point at the return type of the definition that is being retired.
    while (AstNode* node = queue.NextMatch())
        if (node->target == ownReturnType)
            node->target = methodReturnType;
    // The body is detached before the child list is cut to three, so it passes undamaged to the
    // method, which then is its one owner.
    TakeChild(3);
    children.Resize(3);
    method->AddChild(body);
    // Lookups from the body climb the parent chain, so it must lead through the method's argument
    // scope for the method's own arguments and the class members to be found.
    if (body->scope) {
        body->scope->parent = method->scope;
        body->scope->owner = method;
    }
    // The method must lose NodeResolved, or the ResolveTree call at the end would return at once
    // and leave the new body unresolved. The definition gets both flags, so sweeps and
    // GenerateCode pass over it.
    method->ClearFlags(NodeResolved);
    SetFlags(NodeResolved | NodeCodeGenerated);
    // A placeholder takes the definition's slot, so the siblings keep their indexes while a sweep
    // may be walking them. It carries the same two flags because it has nothing to resolve or
    // generate.
    if (parent) {
        AstNode* placeholder = NewAstNode<AstNode>(AST_NONE, position);
        if (!placeholder) {
            context.ReportError(this, "out of memory");
            return 2;
        }
        placeholder->SetFlags(NodeResolved | NodeCodeGenerated);
        parent->ReplaceChild(this, placeholder);
    }
    method->mergedDefinitions.Add(this);
    return method->ResolveTree(context) == 2 ? 2 : 1;
}

// Check.
bool AstFunc::BuildTypes(ScriptCompiler& compiler)
{
    // NodeChecked is set at the very end, so a function that failed a check is not taken for a
    // checked one.
    if (HasFlags(NodeChecked))
        return true;
    // The children come first: the qualifier check and the function type both read the return
    // type, and the latter the arguments too.
    if (!AstNode::BuildTypes(compiler) || !CheckQualifiers(compiler) || !BuildFunctionType(compiler))
        return false;
    if ((qualifiers & QualConstructor) && !(qualifiers & QualNative) && !HoistMemberInitialisers(compiler))
        return false;
    AstNode* name = NameNode();
    // Natives are entered under their qualified name. A second declaration of the same name
    // replaces the first in the map.
    if ((qualifiers & QualNative) && name && (name->kind == AST_IDENT || name->kind == AST_NONE))
        compiler.namedNodes.FindOrAdd(static_cast<AstText*>(name)->QualifiedName(compiler)).Value() = this;
    AstNode* returned = ReturnTypeNode();
    if (returned && (returned->qualifiers & QualNoInit)) {
        QualType type;
        if (IsSmallerThanInt(returned->GetResultType(type, compiler).Kind()))
            compiler.ReportWarning(this, 5, "noinit ignored for elementary types smaller than int");
    }
    SetFlags(NodeChecked);
    return true;
}

bool AstFunc::CheckQualifiers(ScriptCompiler& compiler)
{
    if (qualifiers & QualLatent) {
        if ((qualifiers & QualStatic) || !(qualifiers & QualMethod))
            return compiler.ReportError(this, "latent function must be non-static method");
        QualType returned;
        if (AstNode* node = ReturnTypeNode())
            node->GetResultType(returned, compiler);
        if (returned.Kind() != DataType::KindBool || returned.IsReference())
            return compiler.ReportError(this, "latent functions must return bool");
    }
    if ((qualifiers & QualConst) && (qualifiers & QualStatic))
        return compiler.ReportError(this, "static and const funcs are mutually exclusive");
    if ((qualifiers & QualConst) && !(qualifiers & QualMethod))
        return compiler.ReportError(this, "only methods can be marked as const");
    return true;
}

bool AstFunc::BuildFunctionType(ScriptCompiler& compiler)
{
    AstNode* returned = ReturnTypeNode();
    if (!returned)
        return compiler.ReportError(this, "missing return type");
    // RegisterType may hand back null, and its result replaces the type just made, so functionType
    // must be built from that pointer.
    DataType* type = DataType::MakeFunctionType(nullptr, compiler, returned, GetArgList(), false);
    type = type ? compiler.RegisterType(type) : nullptr;
    if (!type)
        return compiler.ReportError(this, "out of memory");
    // The function's own qualifiers travel in the type, so GetResultType reports them as well.
    functionType = QualType(type, qualifiers);
    return true;
}

// Constructor bodies: the members' initialisers, in declaration order, run
// before the body's own statements. Walking the members backwards and
// inserting each at the front keeps that order.
bool AstFunc::HoistMemberInitialisers(ScriptCompiler& compiler)
{
    SymbolScope* aggregate = scope ? scope->EnclosingAggregate(true) : nullptr;
    AstNode* owner = aggregate ? aggregate->owner : nullptr;
    AstNode* body = Body();
    if (!owner || !body)
        return true;
    // Members start at child 2. For "int a = 1, b = 2; int c = 3;" the hoisting order is c, b, a,
    // each put in front of the last, so the body begins with a, b, c.
    for (int32_t i = owner->ChildCount() - 1; i >= 2; --i) {
        AstNode* member = owner->Child(i);
        if (!member)
            continue;
        // Children alternate between name and value: six children make pairs 2, 1 and 0. What the
        // hoisting left behind, such as a name without a value, is deleted afterwards.
        if (member->kind == AST_DEFAULT_INIT) {
            for (int32_t pair = member->ChildCount() / 2 - 1; pair >= 0; --pair)
                if (!HoistMemberInitialiser(compiler, body, member, pair))
                    return false;
            member->DeleteChildren();
            member->children.Clear();
            continue;
        }
        if (member->kind != AST_VAR_DECL_LIST || member->ChildCount() == 0 || !member->Child(0))
            continue;
        // Child 0 of a declaration list is its type and the declarators start at 1. The qualifiers
        // may sit on either the type or the list, so both are joined before the test.
        const uint64_t listWords = member->Child(0)->qualifiers | member->qualifiers;
        if (listWords & (QualStatic | QualConstant))
            continue;
        for (int32_t d = member->ChildCount() - 1; d >= 1; --d)
            if (!HoistMemberInitialiser(compiler, body, member, d))
                return false;
    }
    return true;
}

// Both kinds of container are reduced to a declaration, a name node and a detached value, from
// which the statement "member = value;" is built at the front of the body. A missing value is no
// error: there is just nothing to hoist.
bool AstFunc::HoistMemberInitialiser(ScriptCompiler& compiler, AstNode* body, AstNode* container, int32_t index)
{
    AstNode* declaration = nullptr;
    AstNode* nameNode = nullptr;
    AstNode* value = nullptr;
    if (container->kind == AST_DEFAULT_INIT) {
        nameNode = container->Child(2 * index);
        if (!nameNode || !container->Child(2 * index + 1))
            return true;
        declaration = nameNode->GetTarget();
        if (!declaration)
            return compiler.ReportError(nameNode, "symbol not found: `%s'", static_cast<AstText*>(nameNode)->name.CStr());
        if (IsStaticDeclaration(declaration))
            return compiler.ReportError(nameNode, "default init cannot be used for static variables");
        value = container->TakeChild(2 * index + 1);
    } else {
        declaration = container->Child(index);
        if (!declaration || declaration->ChildCount() < 2 || !declaration->Child(1))
            return true;
        nameNode = declaration->Child(0);
        const bool constantMember = (container->Child(0)->qualifiers & QualConst) != 0;
        if (constantMember && declaration->Child(1)->IsLiteral())
            return true;                        // folded where it is used
        value = TakeInitialiser(declaration);
    }
    const AstText* memberName = static_cast<const AstText*>(nameNode);
    AstIdent* member = NewAstNode<AstIdent>(AST_IDENT, nameNode->position, memberName->name);
    AstNode* assignment = NewAstNode<AstInitAssign>(AST_OP_ASSIGN, value->position);
    AstNode* statement = NewAstNode<AstExpr>(AST_EXPR, value->position);
    // The value has already left the tree, so nothing else would free it. Deleting the nodes that
    // are null does no harm.
    if (!member || !assignment || !statement) {
        delete member;
        delete assignment;
        delete statement;
        delete value;
        return compiler.ReportError(this, "out of memory");
    }
    // The nodes are marked resolved, so their links are filled in by hand. The target is set
    // directly, and a constructor argument with the member's name cannot capture it.
    member->target = declaration;
    member->scope = nameNode->scope;
    member->innerScope = nameNode->innerScope;
    member->qualifiers |= QualReturnTarget;     // a const member is written here
    member->SetFlags(NodeResolved);
    assignment->AddChild(member);
    assignment->AddChild(value);
    assignment->scope = body->scope;
    assignment->SetFlags(NodeResolved);
    statement->AddChild(assignment);
    statement->scope = body->scope;
    statement->SetFlags(NodeResolved);
    InsertFirstChild(body, statement);
    // The name node can go now that its position, name and scopes have been read. In a declaration
    // list it belongs to the declaration and stays.
    if (container->kind == AST_DEFAULT_INIT)
        delete container->TakeChild(2 * index);
    return true;
}

// Overloads.
bool AstFunc::MatchesCall(AstNode* call)
{
    // Child 0 of the call is not an argument, so argument i is child i + 1.
    const int32_t given = call->ChildCount() - 1;
    const int32_t total = ArgumentCount();
    AstNode* list = GetArgList();
    if (given != total) {
        // Every argument up to the last one without a default must be given,
        // also when a default stands before it.
        int32_t required = total;
        // A third child is the default value. With f(a, b = 1, c = 2) required falls from 3 to 1,
        // but with f(a, b = 1, c) it stays 3, as the scan stops at c.
        while (required > 0 && list->Child(required - 1)->ChildCount() >= 3)
            --required;
        if (given < required || given > total)
            return false;
    }
    for (int32_t i = 0; i < given; ++i) {
        AstNode* parameter = list->Child(i);
        // Type names stand for their definitions: a struct argument matches
        // a parameter of that struct however each names it.
        AstNode* expected = parameter->ChildCount() > 0 && parameter->Child(0) ? TypeDefinitionOf(parameter->Child(0)->GetTypeNode()) : nullptr;
        AstNode* argument = call->Child(i + 1);
        AstNode* actual = argument ? TypeDefinitionOf(argument->GetTypeNode()) : nullptr;
        if (!expected || !actual)
            return false;
        // Keyword types are compared by kind, since two mentions of int may be separate nodes;
        // other types must lead to the same definition node. No conversion is considered, so an
        // int argument does not match a float parameter.
        const bool sameKeyword = expected->IsTypeKeyword() && actual->IsTypeKeyword() && expected->kind == actual->kind;
        if (!sameKeyword && expected != actual)
            return false;
    }
    return true;
}
