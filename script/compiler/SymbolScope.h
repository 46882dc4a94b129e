#pragma once
// SymbolScope: one scope of the tree of scopes through which every name of a
// script program is resolved.
//
// The parser builds the tree while it reads: the global scope with the
// parser, an unnamed scope (arguments, function body, block, loop, switch)
// under the current scope with AddChild, a named scope (namespace, class,
// struct, the items of a scoped enum) in the current scope's namedChildren
// under its name. Each declaration is filed in the scope where it stands.
//
// Ownership: scopes are reference-counted. The parser holds the global scope;
// every scope holds one reference per entry of children and of namedChildren
// and releases them when it is destroyed, so dropping the global scope frees
// the whole tree. parent, base, owner and the nodes of the maps are not owned.
//
// Look-ups never report; they answer null when nothing is found.
#include <cstddef>
#include <cstdint>

#include "core/containers/Array.h"
#include "core/containers/HashMap.h"
#include "core/object/RefCounted.h"
#include "core/text/String.h"
#include "script/compiler/DataType.h"

class AstFunc;
class AstNode;
class ScriptCompiler;
class StringBuilder;

class SymbolScope : public RefCounted {
public:
    enum ScopeKind : int32_t {
        Placeholder = 0,                        // named scope before it gets its kind; a scoped enum's items
        Global = 1,
        Namespace = 2,
        Arguments = 3,                          // argsOwner: the function's return type node
        Block = 4,                              // a block, the statements of an if
        Loop = 5,
        Function = 6,                           // owner: the AST_FUNC node
        Switch = 7,
        Struct = 8,                             // also the member tables of strings and arrays
        Class = 9,
    };

    // A local variable's frame slot.
    struct LocalSlot {
        int32_t end;                            // frameSize right after the allocation
        QualType type;
    };

    explicit SymbolScope(int32_t scopeKind = Placeholder) : kind(scopeKind) {}
    ~SymbolScope() override;                    // releases children and namedChildren

    // Scopes come from the "SymbolScope" pools: a parse makes and drops one
    // for every block.
    static void* operator new(size_t size);
    static void operator delete(void* scope);

    SymbolScope* AddChild(SymbolScope* child);  // child.parent = this; one counted reference
    // Files a named scope: child.parent = this; one counted reference in namedChildren.
    SymbolScope* AddNamedChild(const String& childName, SymbolScope* child);
    SymbolScope* FindNamedChild(const String& childName) const;

    // The limited look-up: selfName, then symbols; then the bases and the
    // parents as asked. [FindLocal]
    AstNode* FindLocal(const String& symbol, bool searchBases, bool searchOuter) const;
    // The full look-up from this scope outward; foundScope gets the scope that
    // answered. [FindQualified]
    AstNode* Find(const String& symbol, const SymbolScope** foundScope, bool restrictToThis) const;
    // The nearest struct or class scope, this one included; null when a
    // function scope on the way belongs to a static function, unless allowStatic.
    SymbolScope* EnclosingAggregate(bool allowStatic);
    bool DerivesFrom(const SymbolScope* other) const;  // this is reached from other along bases [InBaseChain]
    bool IsInside(const SymbolScope* other) const;     // this is reached from other along parents [Contains]
    bool IsAggregate() const { return kind == Struct || kind == Class; }
    bool IsGlobal() const { return kind == Global || kind == Namespace; }   // [IsGlobalOrNamespace]
    bool IsLocal() const { return kind >= Arguments && kind <= Switch; }
    // The names of the enclosing named namespaces, structs and classes, this
    // one included, outermost first, joined by "::". [QualifiedName]
    void AppendPath(StringBuilder& out) const;
    SymbolScope* FunctionScope();               // the nearest Function scope, this one included
    // The nearest Function scope's function is a const method.
    bool InConstMethod();
    // base = other, refused (false) for this scope itself.
    bool SetBase(SymbolScope* other);

    // Look-ups of script/compiler/ScopeLookups.cpp.
    // The labels of this scope and its parents up to the first Function scope.
    AstNode* FindLabel(const String& labelName) const;
    // The one operator function here of that name whose parameters have the
    // given types' records (qualifiers ignored); null for none or several.
    AstFunc* FindBinaryOperator(ScriptCompiler& compiler, const String& operatorName, const QualType& left,
                                const QualType& right) const;
    AstFunc* FindUnaryOperator(ScriptCompiler& compiler, const String& operatorName, const QualType& operand) const;

    // Frame: a declared variable's slot, frame bytes rounded to whole slots
    // (at least 4); answers the new frameSize, the variable's end offset.
    int32_t AllocLocal(const QualType& type, bool alignTo4);
    // Emits the destruction of the variables that need it, newest first,
    // where they lie (frameSize - end bytes from the top); false when a
    // destructor call does not fit.
    bool DestroyLocals(ScriptCompiler& compiler) const;
    // Emits the destruction and the pop of the variables allocated after the
    // frame reached frameEnd (a jump back to that point); false when a
    // destructor call does not fit.
    bool ReleaseLocalsAfter(ScriptCompiler& compiler, int32_t frameEnd) const;
    bool HasDestructibleLocals() const;
    // Forward jumps of break and continue statements leaving this scope,
    // resolved to the code end (false when a distance does not fit).
    void AddBreakJump(int32_t label) { breakJumps.Add(label); }
    void AddContinueJump(int32_t label) { continueJumps.Add(label); }
    bool PatchBreaks(ScriptCompiler& compiler);
    bool PatchContinues(ScriptCompiler& compiler);

    SymbolScope* parent = nullptr;
    SymbolScope* base = nullptr;                // struct or class: the scope of its base
    int32_t kind;                               // ScopeKind
    String name;                                // namespace, class, struct or scoped enum
    String selfName;                            // a second name of the owner seen from inside (instances)
    AstNode* owner = nullptr;                   // the declaration that opened the scope
    HashMap<String, AstNode*> symbols;          // declarations made here, in order
    Array<AstFunc*> operators;                  // operator functions; a function's name is its spelling
    Array<SymbolScope*> children;               // counted
    HashMap<String, SymbolScope*> namedChildren;  // counted
    HashMap<String, AstNode*> labels;           // AST_LABEL nodes
    int32_t stackCheckPos = -1;                 // code position of a pending chkstk
    Array<LocalSlot> locals;                    // in allocation order
    // Frame counters (script/compiler/FrameScopes.cpp): frameSize includes
    // the temporaries on the type stack, scopeBytes only declared variables.
    int32_t frameSize = 0;                      // frame bytes in use
    int32_t scopeBytes = 0;                     // variable bytes of this scope and the local scopes it came from
    int32_t maxAlign = 0;
    int32_t maxFrameSize = 0;
    int32_t frameBase = 0;                      // the frame size when the scope was entered
    AstNode* argsOwner = nullptr;               // Arguments: the return type node
    Array<AstNode*> deferred;                   // AST_DEFER statements; armed ones carry NodeDeferredPending
    Array<int32_t> breakJumps;
    Array<int32_t> continueJumps;
    bool statementSeen = false;                 // a block has had a statement: a later declaration nests
    bool constructorDeclared = false;           // a class or struct scope has its constructor

protected:
    Deallocator GetDeallocator() const override;
};
