#pragma once
// Walks over whole trees and the small code-generation routines the node
// classes share. The walks that belong to one node are AstNode operations
// (script/compiler/AstNode.h: ResolveChildrenParallel, ResolveTreeFrom,
// ResolveChildren, CollectPending, GenerateGlobalConstructor, FindNodeAt,
// EnclosingTemplateName, LookupScope, CheckMethodAccess,
// GenerateCodeAsBlock); this header holds the breadth-first queue and the
// routines that take a node among other arguments.
#include <cstdint>

#include "core/containers/Array.h"
#include "script/compiler/DataType.h"

class AstNode;
class ScriptCompiler;

// Breadth-first walker: NextMatch takes nodes from the head, pushes their
// children in order and answers the first node Accept takes. The ring
// grows when full: its contents are rotated so the head sits at index 0,
// then its length becomes 3/2 of the count (count + 1 while at most 1).
class AstQueue {
public:
    explicit AstQueue(AstNode* root = nullptr);
    virtual ~AstQueue() = default;
    AstQueue(const AstQueue&) = delete;
    AstQueue& operator=(const AstQueue&) = delete;

    virtual bool Accept(AstNode* node);            // default: every node
    void Push(AstNode* node);
    AstNode* NextMatch();                          // null when the queue is empty

    int32_t Count() const { return count_; }
    int32_t HeadIndex() const { return head_; }
    int32_t Length() const { return length_; }

private:
    void Grow();

    Array<AstNode*> items_;                        // storage; slots [0, length_) form the ring
    int32_t length_ = 0;
    int32_t count_ = 0;
    int32_t head_ = 0;
    int32_t tail_ = 0;                             // the last element
};

// A node still unresolved after the parallel passes, with its depth.
struct PendingNode {
    AstNode* node;
    int32_t depth;
};

// Code that loads the value whose address is on top of the stack (kept as a
// reference for null, class and static-array values) and declares it on
// the type stack; "cannot load method" for a method pointer.
bool LoadFromAddress(AstNode* node, const QualType& type, ScriptCompiler& compiler);  // [LoadValue]
// A literal's value written straight into the global data at offset;
// "invalid type for direct global init" for other kinds.
bool StoreConstantToGlobal(AstNode* literal, const QualType& type, int32_t offset, ScriptCompiler& compiler);
// A pointer returned by a call or new is owned: the borrowed bit goes.
void MarkOwnedResult(QualType& type, const AstNode* node);
