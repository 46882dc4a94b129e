// Qualified names (a::b::c, ::a, super::a, object.Base::a): the walk of a
// path through the scopes and the resolution that turns the name into an
// identifier of its last part.
#include "core/text/StringBuilder.h"
#include "script/compiler/AstText.h"
#include "script/compiler/CompileReporter.h"
#include "script/compiler/ScriptCompiler.h"
#include "script/compiler/SymbolScope.h"

namespace {

// A base chain longer than this is taken as a cycle.
constexpr int32_t kMaxBaseDepth = 1024;

// The reference points into the path node, so it is valid only as long as that node. The child
// must be an AstText, which is why walks of ::a start at index 1, past the AST_NONE marker.
const String& ComponentName(const AstNode* path, int32_t index)
{
    return static_cast<const AstText*>(path->Child(index))->name;
}

// One shared bit is enough to stop; a stopMask of 0 never stops the walk.
bool StopsWalk(const AstNode* declaration, uint64_t stopMask)
{
    return declaration && (declaration->qualifiers & stopMask) != 0;
}

// Goes on past the first global scope it meets. Without one the result is null, which WalkFrom
// turns into "not found".
const SymbolScope* OutermostGlobal(const SymbolScope* scope)
{
    const SymbolScope* outermost = nullptr;
    for (const SymbolScope* s = scope; s; s = s->parent)
        if (s->IsGlobal())
            outermost = s;
    return outermost;
}

// The declaration that a typedef names (through its type node's link).
AstNode* TypedefTarget(AstNode* declaration)
{
    AstNode* typeNode = declaration->ChildCount() > 0 ? declaration->Child(0) : nullptr;
    return typeNode ? typeNode->GetTarget() : nullptr;
}

// Where the walk goes on after a typedef naming named: the scope it is
// declared in, or the item scope of a scoped enum.
const SymbolScope* ScopeAfterTypedef(const AstNode* named)
{
    if (!named->scope || named->kind != AST_ENUM || !(named->qualifiers & QualScopedEnum))
        return named->scope;
    const AstNode* enumName = named->ChildCount() > 0 ? named->Child(0) : nullptr;
    // An enum without a name has no item scope to look up by name, so the walk goes on in the
    // scope of its declaration.
    if (!enumName || enumName->kind == AST_EMPTY)
        return named->scope;
    return named->scope->FindNamedChild(static_cast<const AstText*>(enumName)->name);
}

// WalkFrom, WalkSuper and WalkComponentIn call each other. Each nested call passes index + 1, so
// the recursion is no deeper than the path is long.
AstNode* WalkFrom(const SymbolScope* scope, const AstNode* path, int32_t index, uint64_t stopMask);

// Finds the nearest aggregate outward from scope and tries the rest of the path in its bases,
// nearest base first, so a closer base hides a farther one. Outside an aggregate nothing is found.
AstNode* WalkSuper(const SymbolScope* scope, const AstNode* path, int32_t index, uint64_t stopMask)
{
    const SymbolScope* aggregate = scope;
    while (aggregate && !aggregate->IsAggregate())
        aggregate = aggregate->parent;
    int32_t depth = 0;
    for (const SymbolScope* base = aggregate ? aggregate->base : nullptr; base && depth < kMaxBaseDepth;
         base = base->base, ++depth)
        if (AstNode* found = WalkFrom(base, path, index + 1, stopMask))
            return found;
    return nullptr;
}

// One scope of the outward search for an intermediate component.
AstNode* WalkComponentIn(const SymbolScope* scope, const String& component, const AstNode* path, int32_t index,
                         uint64_t stopMask)
{
    // A scope that bears the name itself takes the component and the walk stays in it. If the rest
    // fails, its children and typedefs are not tried; the search moves on to the parent.
    if (scope->name == component || (!scope->selfName.IsEmpty() && scope->selfName == component)) {
        if (StopsWalk(scope->owner, stopMask))
            return scope->owner;
        return WalkFrom(scope, path, index + 1, stopMask);
    }
    if (const SymbolScope* child = scope->FindNamedChild(component)) {
        if (StopsWalk(child->owner, stopMask))
            return child->owner;
        // A miss below the child is not final: a typedef of the same name in this scope still gets
        // its turn.
        if (AstNode* found = WalkFrom(child, path, index + 1, stopMask))
            return found;
    }
    AstNode* declaration = scope->FindLocal(component, false, false);
    if (!declaration || declaration->kind != AST_TYPEDEF)
        return nullptr;
    AstNode* named = TypedefTarget(declaration);
    if (!named)
        return nullptr;
    if (StopsWalk(named, stopMask))
        return named;
    return WalkFrom(ScopeAfterTypedef(named), path, index + 1, stopMask);
}

// Intermediate components are searched outward through the parents, but the last one only in the
// scope reached. For a::b::c, an inner a that does not lead to b::c does not end the search, and
// an a farther out is tried next.
AstNode* WalkFrom(const SymbolScope* scope, const AstNode* path, int32_t index, uint64_t stopMask)
{
    if (!scope || index >= path->ChildCount())
        return nullptr;
    const String& component = ComponentName(path, index);
    if (index == path->ChildCount() - 1) {
        if (AstNode* found = scope->FindLocal(component, false, false))
            return found;
        // A scope without a local declaration of that name still counts through the node that owns
        // it.
        const SymbolScope* child = scope->FindNamedChild(component);
        return child ? child->owner : nullptr;
    }
    // Tested after the last-component case, so super is special only with something behind it.
    if (component == "super")
        return WalkSuper(scope, path, index, stopMask);
    for (const SymbolScope* s = scope; s; s = s->parent)
        if (AstNode* found = WalkComponentIn(s, component, path, index, stopMask))
            return found;
    return nullptr;
}

// The outermost of the qualified names that node stands in.
AstNode* OutermostPath(AstNode* node)
{
    AstNode* outermost = node;
    while (outermost->parent && outermost->parent->kind == AST_OP_SCOPE_RES)
        outermost = outermost->parent;
    return outermost;
}

}  // namespace

// first is the index of the component to begin with. With a nonzero stopMask the result may be the
// declaration of an intermediate component that has one of those bits, not that of the last.
AstNode* FindQualifiedPath(const SymbolScope* start, const AstNode* path, int32_t first, uint64_t stopMask)
{
    return WalkFrom(start, path, first, stopMask);
}

int32_t AstText::ResolveTree(ResolveContext& context)
{
    const int32_t result = AstNode::ResolveTree(context);
    // 2 from the base class is handed on untouched. Otherwise the node counts as resolved only
    // once all its non-null children are; until then it stays open for another pass.
    if (result == 2 || HasFlags(NodeResolved))
        return result;
    for (int32_t i = 0; i < children.count; ++i)
        if (children[i] && !children[i]->HasFlags(NodeResolved))
            return result;
    SetFlags(NodeResolved);
    return 1;
}

String AstText::QualifiedName(ScriptCompiler& compiler) const
{
    const String text = QualifiedNameText();
    return text == name ? name : compiler.Intern(StringView(text.CStr(), text.Length()));
}

bool AstScopeRes::Resolve(ResolveContext& context)
{
    return kind == AST_OP_SCOPE_RES ? ResolvePath(context) : AstIdent::Resolve(context);
}

// Returns true even when nothing is found. Success shows in the node itself, which
// BecomeIdentifier turns into a resolved AST_IDENT.
bool AstScopeRes::ResolvePath(ResolveContext&)
{
    if (children.count == 0)
        return true;
    const SymbolScope* member = nullptr;
    if (parent && parent->kind == AST_OP_DOT) {
        AstNode* object = parent->ChildCount() > 0 ? parent->Child(0) : nullptr;
        if (!object || !object->IsResolved() || !parent->innerScope || !parent->innerScope->IsAggregate())
            return true;                        // retried once the object's type is known
        member = parent->innerScope;
    }
    AstNode* found = nullptr;
    if (target && target->scope) {
        // The target's scope already stands for the leading parts, so only the last component is
        // looked up in it.
        found = FindQualifiedPath(target->scope, this, children.count - 1, 0);
    } else {
        const bool fromGlobal = children[0] && children[0]->kind == AST_NONE;
        const SymbolScope* start = member ? member : fromGlobal ? OutermostGlobal(scope) : scope;
        found = FindQualifiedPath(start, this, fromGlobal && !member ? 1 : 0, 0);
    }
    if (!found)
        return true;
    // The outward search can climb out of the object's aggregate. A declaration outside any
    // aggregate, or in one that fails the DerivesFrom test, leaves the name unresolved.
    if (member) {
        SymbolScope* around = found->scope ? found->scope->EnclosingAggregate(true) : nullptr;
        if (!around || !around->DerivesFrom(member))
            return true;
    }
    BecomeIdentifier(found);
    return true;
}

AstScopeRes::~AstScopeRes()
{
    if (retiredParts) {
        retiredParts->DeleteChildren();
        delete retiredParts;
    }
}

// Rewrites this node in place, so pointers to it stay valid. The path must have at least one part,
// and the last must be an AstText. Parts taken off belong to retiredParts and live until the
// destructor.
void AstScopeRes::BecomeIdentifier(AstNode* declaration)
{
    AstText* last = static_cast<AstText*>(TakeChild(children.count - 1));
    if (!retiredParts)
        retiredParts = NewAstNode<AstNode>(AST_NONE, position);
    for (int32_t i = 0; i < children.count; ++i) {
        // The slot of the last part was emptied above, so its turn yields null, and deleting null
        // does nothing.
        AstNode* part = TakeChild(i);
        if (part && retiredParts)
            retiredParts->children.Add(part);   // kept alive for readers that still hold it
        else
            delete part;
    }
    // Must come before last's own children are added, so that they start at index 0 here.
    children.Clear();
    declaration->SetFlags(NodeReferenced);
    name = last->name;
    kind = AST_IDENT;
    position = last->position;
    // The written modifiers (native, raw, weak, const) sit on the whole name.
    qualifiers |= last->qualifiers | QualQualified;
    SetFlags(last->flags);
    for (int32_t i = 0; i < last->ChildCount(); ++i)
        AddChild(last->TakeChild(i));
    // Those children now belong to this node; last keeps no slots for them when it is retired or
    // deleted.
    last->children.Clear();
    if (retiredParts)
        retiredParts->children.Add(last);
    else
        delete last;
    target = declaration;
    innerScope = declaration->scope;
    SetFlags(NodeResolved);
}

AstNode* AstScopeRes::FindDeclaration(AstNode*& outNode)
{
    AstNode* outermost = OutermostPath(this);
    // An inner part of a longer name passes the question to the whole name. The test against this
    // keeps the outermost node from calling itself.
    if (outermost != this)
        return outermost->FindDeclaration(outNode);
    if (kind != AST_OP_SCOPE_RES || children.count == 0)
        return AstText::FindDeclaration(outNode);
    outNode = this;
    const bool fromGlobal = children[0] && children[0]->kind == AST_NONE;
    // Unlike ResolvePath, this stops at an intermediate template definition and returns it. The
    // node itself is not changed.
    return FindQualifiedPath(fromGlobal ? OutermostGlobal(scope) : scope, this, fromGlobal ? 1 : 0,
                             QualTemplateDefinition);
}
