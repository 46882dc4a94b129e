/*
 * Copies, prints and looks up syntax nodes that carry a name. The node's scope supplies the
 * declaration, both for type text and for lookup. A name inside a :: chain leaves the lookup to
 * the chain's outermost node.
 */
#include "script/compiler/AstText.h"

#include "core/text/StringBuilder.h"
#include "script/compiler/SymbolScope.h"

void AstText::CopyTo(AstNode& destination) const
{
    AstNode::CopyTo(destination);
    static_cast<AstText&>(destination).name = name;
}

bool AstText::AppendTypeText(StringBuilder& out) const
{
    AstNode* declaration = scope ? scope->Find(name, nullptr, false) : nullptr;
    // A scope may hand back this node or its parent; following either could lead straight back
    // here, so the plain name is written instead.
    if (declaration && declaration != parent && declaration != this)
        return declaration->AppendTypeText(out);
    out.AppendString(name);
    return !name.IsEmpty();
}

String& AstText::Dump(String& out) const
{
    AstNode::Dump(out);
    out += " ";
    out += name;
    return out;
}

AstNode* AstText::FindDeclaration(AstNode*& outNode)
{
    AstNode* outermost = this;
    while (outermost->parent && outermost->parent->kind == AST_OP_SCOPE_RES)
        outermost = outermost->parent;
    if (outermost != this && outermost->kind == AST_OP_SCOPE_RES)
        return outermost->FindDeclaration(outNode);
    outNode = this;
    return scope ? scope->Find(name, nullptr, false) : nullptr;
}

String AstText::QualifiedNameText() const
{
    StackArray<const SymbolScope*, 16> path;
    for (const SymbolScope* s = scope; s; s = s->parent)
        if (!s->name.IsEmpty())
            path.Add(s);
    if (path.IsEmpty())
        return name;
    StringBuilder text;
    // The path was collected from the inside out, so it is written backwards: x in B inside A
    // gives A::B::x. Nameless scopes add nothing.
    for (int32_t i = path.count - 1; i >= 0; --i) {
        text.AppendString(path[i]->name);
        text.Append("::");
    }
    text.AppendString(name);
    return String(text.GetView());
}

void AstEnumItem::CopyTo(AstNode& destination) const
{
    AstText::CopyTo(destination);
    static_cast<AstEnumItem&>(destination).itemType = itemType;
}

void AstLabel::CopyTo(AstNode& destination) const
{
    AstText::CopyTo(destination);
    AstLabel& label = static_cast<AstLabel&>(destination);
    label.labelWord = labelWord;
    label.frameSize = frameSize;
    label.entries = entries;
}
