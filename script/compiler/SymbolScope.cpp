/*
 * Links scopes into a tree and resolves names by walking it: along base for inherited members,
 * along parent for enclosing scopes. Adding a child sets its parent, which the outward look-ups
 * and AppendPath depend on, and takes the reference that the destructor later gives back.
 * FindLocal and Find differ in reach: only Find also considers named child scopes, answering with
 * their owner. Storage comes from a pool shared by all scopes, and both ways of freeing it lead
 * back there.
 */
#include "script/compiler/SymbolScope.h"

#include <new>

#include "core/containers/StackArray.h"
#include "core/memory/Pool.h"
#include "core/text/StringBuilder.h"
#include "script/compiler/AstNode.h"

namespace {

constexpr uint32_t kSymbolScopesPerBlock = 16;
constexpr uint32_t kSymbolScopeAlignment = 8;
static_assert(alignof(SymbolScope) <= kSymbolScopeAlignment);

// constinit makes the pools ready before any dynamic initializer runs, so a scope created during
// static start-up finds them usable.
constinit PoolShards gSymbolScopePools("SymbolScope", sizeof(SymbolScope), kSymbolScopesPerBlock,
                                       kSymbolScopeAlignment);

void FreeSymbolScopeToPool(void* storage) { Pool::Free(storage, kSymbolScopeAlignment); }

// Scopes that have children mostly get several: the first growth takes room for this many.
constexpr int32_t kFirstChildSlots = 4;

bool IsSelfName(const SymbolScope& scope, const String& symbol)
{
    // Most scopes may have no second name; without the emptiness test an empty symbol would match
    // them.
    return !scope.selfName.IsEmpty() && scope.selfName == symbol;
}

// A named child without an owner counts as not found. child is written only on success, so the
// caller's earlier value survives a miss.
AstNode* NamedChildOwner(const SymbolScope& scope, const String& symbol, const SymbolScope** child)
{
    SymbolScope* const* found = const_cast<SymbolScope&>(scope).namedChildren.FindValue(symbol);
    if (!found || !(*found)->owner)
        return nullptr;
    if (child)
        *child = *found;
    return (*found)->owner;
}

}  // namespace

SymbolScope::~SymbolScope()
{
    for (SymbolScope* child : children)
        child->Release();
    for (auto& entry : namedChildren)
        entry.value->Release();
}

// Nothing derives from SymbolScope: every request is one scope's size.
void* SymbolScope::operator new(size_t)
{
    void* storage = gSymbolScopePools.Alloc();
    // A throwing operator new must not return null, since the new expression would construct the
    // scope there without a check.
    if (!storage)
        throw std::bad_alloc();
    return storage;
}

void SymbolScope::operator delete(void* scope)
{
    FreeSymbolScopeToPool(scope);
}

RefCounted::Deallocator SymbolScope::GetDeallocator() const { return &FreeSymbolScopeToPool; }

SymbolScope* SymbolScope::AddChild(SymbolScope* child)
{
    child->parent = this;
    child->AddRef();
    if (children.IsEmpty())
        children.Reserve(kFirstChildSlots);
    children.Add(child);
    return child;
}

SymbolScope* SymbolScope::AddNamedChild(const String& childName, SymbolScope* child)
{
    child->parent = this;
    // The new reference is taken before the old entry's is released, so filing the same scope
    // again under its name cannot destroy it in between.
    child->AddRef();
    auto entry = namedChildren.FindOrAdd(childName);
    if (entry.Value())
        entry.Value()->Release();
    entry.Value() = child;
    return child;
}

SymbolScope* SymbolScope::FindNamedChild(const String& childName) const
{
    SymbolScope* const* found = const_cast<SymbolScope*>(this)->namedChildren.FindValue(childName);
    return found ? *found : nullptr;
}

AstNode* SymbolScope::FindLocal(const String& symbol, bool searchBases, bool searchOuter) const
{
    for (const SymbolScope* s = this; s;) {
        if (IsSelfName(*s, symbol))
            return s->owner;
        if (AstNode* const* found = const_cast<SymbolScope*>(s)->symbols.FindValue(symbol))
            return *found;
        // The walk moves into the base and does not come back: with both flags set, a class D with
        // base B goes on to the parents of B, not those of D.
        if (searchBases && s->base)
            s = s->base;
        else if (searchOuter)
            s = s->parent;
        else
            break;
    }
    return nullptr;
}

// Order at each level: selfName, own symbols, then the base chain (symbols before named children),
// and last the level's own named children, which restrictToThis leaves out. An inherited member
// therefore hides a nested type of the same name.
AstNode* SymbolScope::Find(const String& symbol, const SymbolScope** foundScope, bool restrictToThis) const
{
    const SymbolScope* found = this;
    AstNode* result = nullptr;
    for (const SymbolScope* s = this; s && !result; s = s->parent) {
        found = s;
        if (IsSelfName(*s, symbol)) {
            result = s->owner;
            break;
        }
        if (AstNode* const* own = const_cast<SymbolScope*>(s)->symbols.FindValue(symbol)) {
            result = *own;
            break;
        }
        for (const SymbolScope* b = s->base; b && !result; b = b->base) {
            if (AstNode* const* inBase = const_cast<SymbolScope*>(b)->symbols.FindValue(symbol)) {
                found = b;
                result = *inBase;
            } else {
                result = NamedChildOwner(*b, symbol, nullptr);
            }
        }
        if (result || restrictToThis)
            break;
        result = NamedChildOwner(*s, symbol, &found);
    }
    // After a miss this is the last scope visited, so callers must test the result and not
    // foundScope.
    if (foundScope)
        *foundScope = found;
    return result;
}

SymbolScope* SymbolScope::EnclosingAggregate(bool allowStatic)
{
    for (SymbolScope* s = this; s; s = s->parent) {
        if (s->IsAggregate())
            return s;
        // Tested after the aggregate check and only on the way outward: a class declared inside a
        // static function is still found from its own methods.
        if (!allowStatic && s->kind == Function && s->owner && (s->owner->qualifiers & QualStatic))
            return nullptr;
    }
    return nullptr;
}

// The receiver is the base and other the derived scope. A scope passes against itself, and a null
// other gives false.
bool SymbolScope::DerivesFrom(const SymbolScope* other) const
{
    for (const SymbolScope* s = other; s; s = s->base)
        if (s == this)
            return true;
    return false;
}

bool SymbolScope::IsInside(const SymbolScope* other) const
{
    for (const SymbolScope* s = other; s; s = s->parent)
        if (s == this)
            return true;
    return false;
}

void SymbolScope::AppendPath(StringBuilder& out) const
{
    StackArray<const SymbolScope*, 16> path;
    for (const SymbolScope* s = this; s; s = s->parent)
        if (!s->name.IsEmpty() && (s->kind == Namespace || s->kind == Struct || s->kind == Class))
            path.Add(s);
    // Collected innermost first, so written backwards: class B in class A in namespace geo gives
    // geo::A::B. Functions and blocks in between leave no trace.
    for (int32_t i = path.count - 1; i >= 0; --i) {
        out.AppendString(path[i]->name);
        if (i > 0)
            out.Append("::");
    }
}
