// AstNode: construction, ownership of children, copying, and the default
// behaviour of every virtual operation.
#include "script/compiler/AstNode.h"

#include "core/text/StringBuilder.h"
#include "script/compiler/CompileReporter.h"
#include "script/compiler/ScriptCompiler.h"

AstNode::AstNode(uint16_t nodeKind, const SourceLocation& where) : kind(nodeKind), position(where) {}

void AstNode::operator delete(void* node)
{
    Pool::Free(node, 8);
}

AstNode::~AstNode()
{
    // Tree deletion empties every list before it deletes the node.
    if (children.count > 0)
        DeleteChildren();
}

// The copy gets the static type of *this, here a plain AstNode, so each derived class overrides
// this with the same line to keep its own class in clones.
AstNode* AstNode::Clone() const
{
    return CloneAstNode(*this);
}

// The destination must lie outside this subtree, since its old children are deleted before this
// node's are read. The target and both scopes are copied as plain pointers: a cloned use still
// points at the original declaration, even when that declaration was cloned along with it.
void AstNode::CopyTo(AstNode& destination) const
{
    destination.parent = nullptr;
    destination.target = target;
    destination.kind = kind;
    // Copied whole, so a clone of a resolved or already generated node carries those marks too.
    destination.flags = flags;
    destination.codePosition = codePosition;
    destination.scope = scope;
    destination.innerScope = innerScope;
    destination.qualifiers = qualifiers;
    destination.value = value;
    destination.position = position;
    destination.DeleteChildren();
    destination.children.Resize(children.count);
    for (int32_t i = 0; i < children.count; ++i) {
        // A null slot, or a child whose clone found no pool memory, leaves null at its index, so
        // the other children keep their places.
        AstNode* copy = children[i] ? children[i]->Clone() : nullptr;
        destination.children[i] = copy;
        if (copy)
            copy->parent = &destination;
    }
}

bool AstNode::AppendTypeText(StringBuilder&) const { return false; }
bool AstNode::Resolve(ResolveContext&) { return true; }

// Statements and expressions of a function body, each child after the one
// before it, each with its source line recorded first.
bool AstNode::GenerateCode(ScriptCompiler& compiler)
{
    if (HasFlags(NodeCodeGenerated))
        return true;
    for (int32_t i = 0; i < children.count; ++i) {
        AstNode* child = children[i];
        if (!child)
            continue;
        compiler.AddLineInfo(child->position);
        if (!child->GenerateCode(compiler))
            return false;
    }
    return true;
}

bool AstNode::GenerateInitializer(ScriptCompiler&, const QualType&, int32_t, uint32_t) { return false; }
bool AstNode::IsCompleteInitializer(ScriptCompiler&, const QualType&) { return false; }
bool AstNode::IsAllConstantInitializer(ScriptCompiler&, const QualType&) { return false; }
bool AstNode::IsLValue(ScriptCompiler&) { return false; }

bool AstNode::GenerateStore(ScriptCompiler& compiler, uint32_t, uint32_t)
{
    return compiler.ReportError(this, "not an lvalue");
}

namespace {

// Every child in list order; false at the first false.
template <typename Pass>
bool AllChildren(AstNode& node, ScriptCompiler& compiler, Pass pass)
{
    // The pass is a member pointer to a virtual function, so each child runs its own override.
    for (int32_t i = 0; i < node.ChildCount(); ++i)
        if (AstNode* child = node.Child(i); child && !(child->*pass)(compiler))
            return false;
    return true;
}

}  // namespace

bool AstNode::PrepareCodegen(ScriptCompiler& compiler) { return AllChildren(*this, compiler, &AstNode::PrepareCodegen); }
bool AstNode::BuildTypes(ScriptCompiler& compiler) { return AllChildren(*this, compiler, &AstNode::BuildTypes); }
bool AstNode::ResolveTypedefs(ScriptCompiler& compiler) { return AllChildren(*this, compiler, &AstNode::ResolveTypedefs); }
bool AstNode::Declare(ScriptCompiler& compiler) { return AllChildren(*this, compiler, &AstNode::Declare); }

bool AstNode::BuildVirtualTables(ScriptCompiler& compiler)
{
    return AllChildren(*this, compiler, &AstNode::BuildVirtualTables);
}

// True means that something changed, not success, so the loop does not stop early as AllChildren
// does: the remaining children are folded even after one has reported a change.
bool AstNode::FoldConstants(ScriptCompiler& compiler)
{
    bool changed = false;
    for (int32_t i = 0; i < children.count; ++i)
        if (children[i] && children[i]->FoldConstants(compiler))
            changed = true;
    return changed;
}

// For an unresolved a::b whose b is unresolved too this returns 0, and ResolveTree stops there
// without touching the children; once b is resolved it returns -1 and the children get their turn.
int32_t AstNode::ResolveOwnPart(ResolveContext& context)
{
    if (!Resolve(context)) {
        context.ReportError(this, "cannot resolve node");
        return 2;
    }
    // a::b and a.b wait for their member before their children count.
    if ((kind == AST_OP_SCOPE_RES || kind == AST_OP_DOT) && !IsResolved() &&
        !(children.count > 1 && children[1] && children[1]->IsResolved()))
        return 0;
    return -1;
}

int32_t AstNode::ResolveTree(ResolveContext& context)
{
    if (const int32_t own = ResolveOwnPart(context); own >= 0)
        return own;
    return ResolveChildren(context, 0);
}

bool AstNode::IsTypeKeyword() const { return IsTypeKeywordKind(kind); }
AstNode* AstNode::GetTarget() { return target; }

// The default asks only the children, so a leaf answers true and a construct with an effect of its
// own has to override this.
bool AstNode::IsSideEffectFree()
{
    for (int32_t i = 0; i < children.count; ++i)
        if (children[i] && !children[i]->IsSideEffectFree())
            return false;
    return true;
}

bool AstNode::IsCommutativeArithmetic(ScriptCompiler&) { return false; }
int32_t AstNode::ConstantTruth(ScriptCompiler&) { return -1; }
AstNode* AstNode::GetConstantNode(ScriptCompiler&) { return nullptr; }
AstNode* AstNode::ConvertConstant(int32_t, ScriptCompiler&) { return this; }

QualType& AstNode::GetResultType(QualType& out, ScriptCompiler& compiler)
{
    out = QualType(compiler.BuiltinType(DataType::KindVoid));
    return out;
}

String& AstNode::Dump(String& out) const
{
    // Only the low 32 bits are shown, read as signed: a value of 0xFFFFFFFF prints as -1.
    if (kind == AST_CONST_INT)
        out = String::FromFormat("[%s] %d", AstKindName(kind), int32_t(uint32_t(value)));
    else
        out = String::FromFormat("[%s]", AstKindName(kind));
    return out;
}

AstNode* AstNode::GetTypeNode() { return IsTypeKeyword() ? this : nullptr; }

AstNode* AstNode::LookupDeclaration(String&, SymbolScope*&) { return nullptr; }
AstNode* AstNode::GetRootIdentifier() { return nullptr; }
void AstNode::GenerateDeclaredValue(ScriptCompiler&) {}
AstNode* AstNode::FindDeclaration(AstNode*&) { return nullptr; }

// Static variables' initialisers go into the global constructor, once: the
// code-generated flag keeps the function's own code from repeating them.
bool AstNode::GenerateGlobalInit(ScriptCompiler& compiler)
{
    if (qualifiers & QualTemplateDefinition)
        return true;
    if (kind == AST_VAR_DECL_LIST && children.count > 0 && children[0] && (children[0]->qualifiers & QualStatic)) {
        if (!GenerateCode(compiler))
            return false;
        // Set after generating, because AstNode::GenerateCode returns at once when the flag is
        // already there, and only on success.
        SetFlags(NodeCodeGenerated);
        return true;
    }
    for (int32_t i = 0; i < children.count; ++i)
        if (children[i] && !children[i]->GenerateGlobalInit(compiler))
            return false;
    return true;
}

// The child must not still sit in another node's list: nothing here detaches it, and two owners
// would both delete it. Null is allowed and takes up a slot.
AstNode* AstNode::AddChild(AstNode* child)
{
    children.Add(child);
    if (child)
        child->parent = this;
    return child;
}

void AstNode::SetChild(int32_t index, AstNode* child)
{
    children[index] = child;
    if (child)
        child->parent = this;
}

AstNode* AstNode::TakeChild(int32_t index)
{
    AstNode* child = children[index];
    children[index] = nullptr;
    if (child)
        child->parent = nullptr;
    return child;
}

bool AstNode::ReplaceChild(AstNode* old, AstNode* replacement)
{
    // Without the test for null, a null old could match a slot that TakeChild emptied.
    const int32_t index = old ? children.IndexOf(old) : -1;
    if (index < 0)
        return false;
    if (!replacement) {
        children.RemoveAt(index);
        return true;
    }
    replacement->parent = this;
    // Line info and errors for the replacement then name the source place of the code it stands
    // for.
    replacement->position = old->position;
    children[index] = replacement;
    return true;
}

// Without recursion: an operator chain nests as deep as it is long, so the
// subtree is taken apart through a work list, each node deleted childless.
void AstNode::DeleteChildren()
{
    if (children.count == 0)
        return;
    StackArray<AstNode*, 16> pending;
    // Plain pointers: pushed into free slots and popped without the array's calls.
    const auto push = [&pending](AstNode* node) {
        if (pending.count < pending.SlotCount())
            pending.items[pending.count++] = node;
        else
            pending.Add(node);
    };
    for (int32_t i = 0; i < children.count; ++i)
        if (children[i])
            push(children[i]);
    children.Clear();
    while (!pending.IsEmpty()) {
        // Taken from the end: with children A(C, D) and B the order is B, A, D, C. A parent goes
        // before its children, which works because they are already in pending.
        AstNode* node = pending.items[--pending.count];
        if (node->children.count > 0) {
            for (int32_t i = 0; i < node->children.count; ++i)
                if (node->children[i])
                    push(node->children[i]);
            // Needed before the delete: the destructor would otherwise find these children and
            // delete them a second time.
            node->children.Clear();
        }
        node->parent = nullptr;
        delete node;
    }
}

void AstNode::AppendQualifierText(StringBuilder& out) const
{
    if (qualifiers & QualConst)
        out.Append("const ");
    if (qualifiers & QualRaw)
        out.Append("raw ");
    if (qualifiers & QualWeak)
        out.Append("weak ");
}

// The node's own flag is not enough: an unresolved child makes the answer false as well. A
// template definition counts as resolved whatever it holds, so it does not hold back the nodes
// above it.
bool AstNode::IsResolved() const
{
    if (qualifiers & QualTemplateDefinition)
        return true;
    for (int32_t i = 0; i < children.count; ++i)
        if (children[i] && !children[i]->IsResolved())
            return false;
    return HasFlags(NodeResolved);
}

// For ((a, b), c) as an expression statement, a and b give true, since their comma sits in another
// comma; the outer comma gives true through AST_EXPR; the inner comma and c give false.
bool AstNode::IsValueUnused() const
{
    if (!parent)
        return false;
    return parent->kind == AST_EXPR ||
           (parent->kind == AST_OP_COMMA && parent->parent && parent->parent->kind == AST_OP_COMMA);
}

// A leaf beside a child that has one leaf gives max(1, 2) + 1 = 3.
int32_t AstNode::Depth() const
{
    int32_t deepest = 0;
    for (int32_t i = 0; i < children.count; ++i)
        if (children[i]) {
            const int32_t d = children[i]->Depth();
            deepest = d > deepest ? d : deepest;
        }
    return deepest + 1;
}
