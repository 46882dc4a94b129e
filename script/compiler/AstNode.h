#pragma once
// AstNode: the base of every node of the script syntax tree.
//
// A node owns its children (in source order; a slot may be null after
// TakeChild) and points, without owning, at its parent, at the declaration it
// resolved to (target) and at the scopes of the parser. The parser makes nodes
// through its factory; the compile passes walk the tree by calling the
// virtual operations below from the root down, and each node class replaces
// the operations its construct needs.
//
// Storage: every node comes from the named pool of its class (PoolRecord, 16
// nodes per block, alignment 8); `delete node` runs the class's destructor and
// hands the memory back to that pool. Classes that add no field share their
// base's pool; NewAstNode checks that a class fits the record of its pool.
//
// Concurrency: symbol resolution runs on job workers, and a worker may mark a
// declaration of another worker's subtree as referenced. Every write of the
// state word therefore goes through SetFlags and ClearFlags, which are atomic
// on the 16-bit word.
//
// Errors of the operations go through the compiler's reporting
// (script/compiler/CompileReporter.h): a reporting call returns false, and the
// failing operation returns that.
#include <cstdint>
#include <memory>
#include <utility>

#include "core/containers/Array.h"
#include "core/containers/StackArray.h"
#include "core/lex/Token.h"
#include "core/memory/Pool.h"
#include "core/text/String.h"
#include "script/compiler/AstKinds.h"
#include "script/compiler/CompilerBits.h"
#include "script/compiler/DataType.h"

class ResolveContext;
class ScriptCompiler;
struct PendingNode;
class StringBuilder;
class SymbolScope;

class AstNode {
public:
    static constexpr const char* kPoolName = "AstNode";
    using PoolRecord = AstNode;                     // subclasses without fields inherit it

    AstNode() : AstNode(AST_NONE, SourceLocation{0, 0, String()}) {}
    AstNode(uint16_t kind, const SourceLocation& position);
    AstNode(const AstNode&) = delete;
    AstNode& operator=(const AstNode&) = delete;

    static void operator delete(void* node);        // back to the pool it came from

    // Virtual operations, in slot order; the default behaviour is in the .cpp.
    // The other compiler half's names stand in brackets where they differ.
    virtual ~AstNode();                                                         // 1
    virtual AstNode* Clone() const;                                             // 2 null when the pool is empty
    virtual void CopyTo(AstNode& destination) const;                            // 3
    virtual bool AppendTypeText(StringBuilder& out) const;                      // 4 [FormatTypeName]
    virtual bool Resolve(ResolveContext& context);                              // 5
    virtual bool GenerateCode(ScriptCompiler& compiler);                        // 6
    // 7: mode word says whether the target is global.
    virtual bool GenerateInitializer(ScriptCompiler& compiler, const QualType& target, int32_t offset,
                                     uint32_t mode);
    virtual bool IsCompleteInitializer(ScriptCompiler& compiler, const QualType& type);     // 8
    virtual bool IsAllConstantInitializer(ScriptCompiler& compiler, const QualType& type);  // 9
    virtual bool PrepareCodegen(ScriptCompiler& compiler);                      // 10 pass 5 [Prepare]
    virtual bool IsLValue(ScriptCompiler& compiler);                            // 11 [IsLvalue]
    // 12: the two words carry allowConst and throughPointer.
    virtual bool GenerateStore(ScriptCompiler& compiler, uint32_t mode, uint32_t reserved);
    virtual bool BuildTypes(ScriptCompiler& compiler);                          // 13 pass 4 [Check]
    virtual bool ResolveTypedefs(ScriptCompiler& compiler);                     // 14 pass 3 [PreCheck]
    virtual bool BuildVirtualTables(ScriptCompiler& compiler);                  // 15 pass 8 [Finalize]
    virtual bool Declare(ScriptCompiler& compiler);                             // 16 pass 1 [Analyze]
    virtual bool FoldConstants(ScriptCompiler& compiler);                       // 17 pass 2 [Fold]: changed
    virtual int32_t ResolveTree(ResolveContext& context);                       // 18 0 same, 1 progress, 2 error
    virtual bool IsTypeKeyword() const;                                         // 19 [IsBuiltinType]
    virtual AstNode* GetTarget();                                               // 20 [GetDeclaration]
    virtual bool IsSideEffectFree();                                            // 21
    virtual bool IsCommutativeArithmetic(ScriptCompiler& compiler);             // 22 [IsCommutative]
    virtual int32_t ConstantTruth(ScriptCompiler& compiler);                    // 23 1, 0, or -1 unknown
    virtual AstNode* GetConstantNode(ScriptCompiler& compiler);                 // 24 [GetConstant]
    virtual AstNode* ConvertConstant(int32_t dataKind, ScriptCompiler& compiler);  // 25
    virtual QualType& GetResultType(QualType& out, ScriptCompiler& compiler);   // 26 [GetType]
    virtual String& Dump(String& out) const;                                    // 27
    virtual AstNode* GetTypeNode();                                             // 28
    virtual AstNode* LookupDeclaration(String& outName, SymbolScope*& outScope);  // 29 [LookupSymbol]
    virtual AstNode* GetRootIdentifier();                                       // 30
    virtual void GenerateDeclaredValue(ScriptCompiler& compiler);               // 31 [GenerateDeclValue]
    virtual AstNode* FindDeclaration(AstNode*& outNode);                        // 32 [FindScopedSymbol]
    virtual bool GenerateGlobalInit(ScriptCompiler& compiler);                  // 33 [GenerateStaticInit]
    // 34 GetArgList: only in AstFunc and AstTypeFuncPtr.

    // Children. All keep the parent links right.
    int32_t ChildCount() const { return children.count; }
    AstNode* Child(int32_t index) const { return children[index]; }
    AstNode* AddChild(AstNode* child);                    // [AppendChild] takes ownership; returns child
    void SetChild(int32_t index, AstNode* child);         // the slot must exist; its old node is not freed
    AstNode* TakeChild(int32_t index);                    // leaves null in the slot
    // old stays allocated and owned by the caller; with null the slot is removed.
    bool ReplaceChild(AstNode* old, AstNode* replacement);
    void DeleteChildren();
    void AppendQualifierText(StringBuilder& out) const;   // "const ", "raw ", "weak "

    // Predicates.
    bool IsLiteral() const { return IsLiteralKind(kind); }          // [IsConstant]
    bool IsAssignment() const { return kind == AST_OP_TERNARY || IsAssignmentKind(kind); }
    bool IsResolved() const;
    bool IsValueUnused() const;                                       // [IsStandalone]
    int32_t Depth() const;                                            // 1 for a leaf

    // Walks over the tree below this node (script/compiler/AstWalks.cpp).
    // The node's own resolution before its children: 2 error, 0 wait, -1 go on.
    int32_t ResolveOwnPart(ResolveContext& context);
    // One resolve step with the children resolved in parallel on the job
    // system: 0 nothing changed, 1 progress, 2 fatal.
    int32_t ResolveChildrenParallel(ResolveContext& context);
    int32_t ResolveTreeFrom(ResolveContext& context, int32_t firstChild);
    // The children from firstChild on, each resolved as a whole (0, 1, 2 as
    // ResolveTree); the node counts as resolved once they all are. Their
    // look-ups take the scope above this node from the walk.
    int32_t ResolveChildren(ResolveContext& context, int32_t firstChild);
    // Unresolved nodes outside template definitions, deepest first.
    void CollectPending(Array<PendingNode>& out);
    bool GenerateGlobalConstructor(ScriptCompiler& compiler);    // $$global_ctor on the program list
    AstNode* FindNodeAt(int32_t column, int32_t line, const String& file);  // [FindDeclarationAt]
    String EnclosingTemplateName() const;
    SymbolScope* LookupScope(bool inMemberAccess) const;
    // The use's enclosing class or struct must be the owner or derive from
    // it, else "foreign method not accessible from here" at this node.
    bool CheckMethodAccess(ScriptCompiler& compiler, const SymbolScope* ownerScope, const AstNode* use);
    // GenerateCode with the current scope counted as a block, not a loop.
    bool GenerateCodeAsBlock(ScriptCompiler& compiler);

    // State word, atomically.
    bool HasFlags(uint16_t bits) const { return (__atomic_load_n(&flags, __ATOMIC_RELAXED) & bits) == bits; }
    void SetFlags(uint16_t bits) { __atomic_fetch_or(&flags, bits, __ATOMIC_RELAXED); }
    void ClearFlags(uint16_t bits) { __atomic_fetch_and(&flags, uint16_t(~bits), __ATOMIC_RELAXED); }

    AstNode* parent = nullptr;                  // not owned; null at a root
    AstNode* target = nullptr;                  // not owned: the declaration this node resolved to
    uint16_t kind;                              // AstKind
    uint16_t flags = 0;                         // NodeFlags; write through SetFlags and ClearFlags
    // Code word index of the node's function; also the frame, global or member
    // offset of a declaration and the result-slot offset of a return type.
    int32_t codePosition = -1;
    StackArray<AstNode*, 2> children;           // owned
    SymbolScope* scope = nullptr;               // not owned: current when the node was made
    SymbolScope* innerScope = nullptr;          // not owned: where names below are looked up first
    uint64_t qualifiers = 0;                    // QualifierBits
    // Literal value: 32-bit kinds in the low half, 64-bit kinds whole, a float's
    // bits low, a double's bits whole; an AST_NAME_LIT keeps its Name's index.
    uint64_t value = 0;
    SourceLocation position;                    // of the token that starts the construct
};

using AstPtr = std::unique_ptr<AstNode>;

// The pools of the node classes: one set of eight per pool record.
template <typename Record>
inline constinit PoolShards gAstNodePool(Record::kPoolName, sizeof(Record), 16, 8);

// A node of class T from its class's pool, or null when the pool has no memory.
template <typename T, typename... Args>
T* NewAstNode(Args&&... args)
{
    using Record = typename T::PoolRecord;
    static_assert(sizeof(T) == sizeof(Record), "a class without a pool of its own adds no field");
    void* memory = gAstNodePool<Record>.Alloc();
    return memory ? new (memory) T(std::forward<Args>(args)...) : nullptr;
}

// Clone of a node of class T: a node in its empty state, then source.CopyTo.
template <typename T>
T* CloneAstNode(const T& source)
{
    T* copy = NewAstNode<T>();
    if (copy)
        source.CopyTo(*copy);
    return copy;
}
