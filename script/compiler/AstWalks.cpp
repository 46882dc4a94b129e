// Walks over whole trees: the breadth-first queue, the parallel resolve
// step, the pending-node list, the global constructor, and the queries of
// error messages and the debugger. Trees can nest as deep as an operator
// chain is long, so the walks over arbitrary subtrees keep their own stacks.
#include "script/compiler/AstWalks.h"

#include "core/containers/Sort.h"
#include "core/containers/StackArray.h"
#include "core/threads/JobSystem.h"
#include "script/compiler/AstText.h"
#include "script/compiler/AstTypes.h"
#include "script/compiler/CompileReporter.h"
#include "script/compiler/ScriptCompiler.h"
#include "script/compiler/SymbolScope.h"
#include "script/vm/VmOpcodes.h"

namespace {

// Reverses items [first, end) in place.
void ReverseQueueSlots(AstNode** items, int32_t first, int32_t end)
{
    for (int32_t a = first, b = end - 1; a < b; ++a, --b) {
        AstNode* swap = items[a];
        items[a] = items[b];
        items[b] = swap;
    }
}

bool IsTemplateDefinition(const AstNode* node)
{
    return (node->qualifiers & QualTemplateDefinition) != 0;
}

// A node whose children this thread's resolve walk is visiting, and the
// first inner scope above it. A name looks up its scope by climbing to the
// nearest inner scope; an operator chain nests one level per operator, so
// every name in it would climb the whole chain, where it now stops at its
// parent. The answer holds while the children are visited: resolution sets
// a node's inner scope in that node's own step and moves no node above the
// one being visited. Per thread, as programs resolve side by side on job
// workers.
struct WalkedNode {
    const AstNode* node;
    SymbolScope* scopeAbove;
};
thread_local WalkedNode t_walked{nullptr, nullptr};

// The first inner scope from node up, taking walked's answer at its node.
SymbolScope* FirstInnerScope(const AstNode* node, const WalkedNode& walked)
{
    for (; node; node = node->parent) {
        if (node->innerScope)
            return node->innerScope;
        if (node == walked.node)
            return walked.scopeAbove;
    }
    return nullptr;
}

// Marks the thread's walk inside node's children until it goes out of scope.
class WalkedChildren {
public:
    explicit WalkedChildren(const AstNode* node) : node_(node), outer_(t_walked) {}
    ~WalkedChildren() { t_walked = outer_; }
    WalkedChildren(const WalkedChildren&) = delete;
    WalkedChildren& operator=(const WalkedChildren&) = delete;

    // Before each child: a child before it may have moved the node.
    void Enter() { t_walked = WalkedNode{node_, FirstInnerScope(node_->parent, outer_)}; }

private:
    const AstNode* node_;
    WalkedNode outer_;
};

}  // namespace

AstQueue::AstQueue(AstNode* root)
{
    if (root)
        Push(root);
}

bool AstQueue::Accept(AstNode*)
{
    return true;
}

void AstQueue::Grow()
{
    if (count_ > 0 && head_ != 0) {
        // Three reversals put the head at index 0 and keep the order.
        ReverseQueueSlots(items_.items, 0, head_);
        ReverseQueueSlots(items_.items, head_, length_);
        ReverseQueueSlots(items_.items, 0, length_);
        tail_ = ((tail_ - head_) % length_ + length_) % length_;
        head_ = 0;
    }
    length_ = count_ > 1 ? count_ * 3 / 2 : count_ + 1;
    if (items_.count < length_)
        items_.Resize(length_);
}

void AstQueue::Push(AstNode* node)
{
    if (count_ == length_)
        Grow();
    if (items_.count < length_)
        return;  // no memory: the node is dropped, the walk ends early
    tail_ = (tail_ + 1) % length_;
    items_[tail_] = node;
    ++count_;
}

AstNode* AstQueue::NextMatch()
{
    while (count_ > 0) {
        AstNode* node = items_[head_];
        head_ = (head_ + 1) % length_;
        if (--count_ == 0)
            length_ = head_ = tail_ = 0;
        for (int32_t i = 0; i < node->ChildCount(); ++i)
            if (AstNode* child = node->Child(i))
                Push(child);
        if (Accept(node))
            return node;
    }
    return nullptr;
}

int32_t AstNode::ResolveChildrenParallel(ResolveContext& context)
{
    if (const int32_t own = ResolveOwnPart(context); own >= 0)
        return own;
    Array<int32_t> results;
    if (!results.Resize(children.count))
        return 2;
    // Each chunk writes only the result slots of its own children.
    const auto resolveRange = [this, &context, &results](int32_t begin, int32_t end, int32_t) {
        for (int32_t i = begin; i < end; ++i)
            results[i] = children[i] ? children[i]->ResolveTree(context) : 0;
    };
    context.parallelStep = 1;
    JobSystem::ParallelForRange(JobSystem::RangeBody::FromLambda(resolveRange), children.count, 1);
    context.parallelStep = 0;
    bool progress = false;
    bool allResolved = true;
    for (int32_t i = 0; i < children.count; ++i) {
        if (results[i] == 2)
            return 2;
        progress = progress || results[i] == 1;
        allResolved = allResolved && (!children[i] || children[i]->HasFlags(NodeResolved));
    }
    if (children.count > 0 && allResolved && !HasFlags(NodeResolved)) {
        SetFlags(NodeResolved);
        return 1;
    }
    return progress ? 1 : 0;
}

int32_t AstNode::ResolveTreeFrom(ResolveContext& context, int32_t firstChild)
{
    if (!Resolve(context)) {
        context.ReportError(this, "cannot resolve node");
        return 2;
    }
    return ResolveChildren(context, firstChild);
}

int32_t AstNode::ResolveChildren(ResolveContext& context, int32_t firstChild)
{
    WalkedChildren walked(this);
    bool progress = false;
    bool allResolved = true;
    for (int32_t i = firstChild; i < children.count; ++i) {
        AstNode* child = children[i];
        if (!child)
            continue;
        walked.Enter();
        const int32_t result = child->ResolveTree(context);
        if (result == 2)
            return 2;
        progress = progress || result == 1;
        // The child may have put another node in its place.
        allResolved = allResolved && children[i] && children[i]->HasFlags(NodeResolved);
    }
    if (children.count > firstChild && allResolved && !HasFlags(NodeResolved)) {
        SetFlags(NodeResolved);
        return 1;
    }
    return progress ? 1 : 0;
}

// Depth first with an explicit stack; a node's subtree counts as resolved
// once all its children have been visited, so each node is looked at once.
void AstNode::CollectPending(Array<PendingNode>& out)
{
    struct Visit {
        AstNode* node;
        int32_t depth;
        int32_t nextChild;
        bool subtreeResolved;
    };
    out.Clear();
    Array<Visit> stack;
    if (IsTemplateDefinition(this))
        return;
    stack.Add(Visit{this, 0, 0, true});
    while (!stack.IsEmpty()) {
        Visit& visit = stack.Last();
        AstNode* node = visit.node;
        if (visit.nextChild < node->children.count) {
            AstNode* child = node->children[visit.nextChild++];
            // A qualified name resolves as a whole and deletes its parts then.
            if (child && !IsTemplateDefinition(child) && node->kind != AST_OP_SCOPE_RES) {
                const int32_t depth = visit.depth + 1;
                stack.Add(Visit{child, depth, 0, true});
            }
            continue;
        }
        const Visit done = visit;
        stack.Resize(stack.count - 1);
        const bool resolved = done.subtreeResolved && node->HasFlags(NodeResolved);
        if (!resolved && (node->kind == AST_VAR_DECL || node->kind == AST_CALL || !node->HasFlags(NodeResolved)))
            out.Add(PendingNode{node, done.depth});
        if (!resolved && !stack.IsEmpty())
            stack.Last().subtreeResolved = false;
    }
    if (out.count > 1)
        QuickSort(out.items, 0, out.count - 1,
                  [](const PendingNode& a, const PendingNode& b) { return a.depth > b.depth; });
}

bool AstNode::GenerateGlobalConstructor(ScriptCompiler& compiler)
{
    const bool isProgramList = kind == AST_PROGRAM_LIST;
    if (isProgramList) {
        compiler.globalCtorPos = compiler.CodeSize();
        compiler.BeginFunction(compiler.Intern("$$global_ctor"), nullptr, String());
    }
    for (int32_t i = 0; i < children.count; ++i) {
        AstNode* child = children[i];
        if (!child)
            continue;
        bool generated;
        if (child->scope && !child->scope->IsGlobal()) {
            generated = child->GenerateGlobalInit(compiler);
        } else if (child->kind == AST_VAR_DECL_LIST) {
            compiler.AddLineInfo(child->position);
            generated = child->GenerateCode(compiler);
            child->SetFlags(NodeCodeGenerated);
        } else {
            generated = child->GenerateGlobalConstructor(compiler);
        }
        if (!generated)
            return false;
    }
    if (isProgramList) {
        compiler.Emit(VmWord(VmOp::ret));
        compiler.MarkLabel(false);
    }
    return true;
}

namespace {

// The node under a source position, or null: an identifier's declaration,
// the type behind auto, the first child of an import.
AstNode* HitAt(AstNode* node, int32_t column, int32_t line, const String& file)
{
    if (node->position.line != line || node->position.file != file)
        return nullptr;
    const int32_t start = node->position.column;
    switch (node->kind) {
    case AST_TYPE_AUTO:
        return column >= start && column < start + 4 ? node->GetTypeNode() : nullptr;
    case AST_IDENT: {
        const int32_t length = static_cast<const AstText*>(node)->name.Length();
        if (column < start || column >= start + length)
            return nullptr;
        return node->target ? node->target : node;
    }
    case AST_IMPORT:
        return node->ChildCount() > 0 ? node->Child(0) : nullptr;
    default:
        return nullptr;
    }
}

}  // namespace

AstNode* AstNode::FindNodeAt(int32_t column, int32_t line, const String& file)
{
    StackArray<AstNode*, 64> pending;
    pending.Add(this);
    while (!pending.IsEmpty()) {
        AstNode* node = pending.Last();
        pending.Resize(pending.count - 1);
        if (AstNode* hit = HitAt(node, column, line, file))
            return hit;
        for (int32_t i = node->children.count - 1; i >= 0; --i)
            if (node->children[i])
                pending.Add(node->children[i]);
    }
    return nullptr;
}

String AstNode::EnclosingTemplateName() const
{
    const AstNode* node = this;
    while (node && !(node->qualifiers & (QualTemplateDefinition | QualTemplateInstance)))
        node = node->parent;
    if (!node || (node->kind != AST_STRUCT && node->kind != AST_CLASS))
        return String();
    const AstTypeStruct* aggregate = static_cast<const AstTypeStruct*>(node);
    if (!aggregate->explicitName.IsEmpty())
        return aggregate->explicitName;
    const AstNode* nameNode = node->ChildCount() > 0 ? node->Child(0) : nullptr;
    if (!nameNode || (nameNode->kind != AST_IDENT && nameNode->kind != AST_NONE && nameNode->kind != AST_OP_SCOPE_RES))
        return String();
    return static_cast<const AstText*>(nameNode)->QualifiedNameText();
}

SymbolScope* AstNode::LookupScope(bool inMemberAccess) const
{
    if (inMemberAccess && parent)
        return parent->innerScope;
    SymbolScope* found = FirstInnerScope(this, t_walked);
    return found ? found : scope;
}

// The method's class must be the use's class or one of its bases: code of
// a class may call what it inherits, not what its derived classes add.
bool AstNode::CheckMethodAccess(ScriptCompiler& compiler, const SymbolScope* ownerScope, const AstNode* use)
{
    SymbolScope* aggregate = use && use->scope ? use->scope->EnclosingAggregate(true) : nullptr;
    if (aggregate && ownerScope && ownerScope->DerivesFrom(aggregate))
        return true;
    return compiler.ReportError(this, "foreign method not accessible from here");
}

bool AstNode::GenerateCodeAsBlock(ScriptCompiler& compiler)
{
    compiler.scope->kind = SymbolScope::Block;
    const bool generated = GenerateCode(compiler);
    compiler.scope->kind = SymbolScope::Loop;
    return generated;
}
