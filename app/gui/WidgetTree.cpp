// Widget: the tree (children, look-ups, walks) and screen geometry.
#include "app/gui/GuiSystem.h"

namespace {

void CollectWidgetsOfType(Widget* widget, Name typeName, Array<Widget*>& out)
{
    if (widget->typeName == typeName)
        out.Add(widget);
    for (Widget* child : widget->children)
        CollectWidgetsOfType(child, typeName, out);
}

}  // namespace

Widget* Widget::AddChild(Widget* child, float childStretch, int32_t index)
{
    if (!child)
        return nullptr;
    GuiSystem* oldGui = child->GetGuiSystem();
    if (child->parent)
        child->TakeOutOfParent();
    child->parent = this;
    // A subtree that leaves its GUI system's tree cannot stay on its modal stack.
    if (oldGui && oldGui != GetGuiSystem())
        oldGui->ForgetModalSubtree(child);
    child->SetStretch(childStretch);
    // The new child goes after the one at index. An index at or past the last
    // child appends: inserting at index + 1 there would write past the end.
    const int32_t position = index < 0 || index + 1 >= children.count ? children.count : index + 1;
    children.Add(child);
    for (int32_t i = children.count - 1; i > position; --i)
        children[i] = children[i - 1];
    children[position] = child;
    child->flags |= WF_ADDED;
    child->Invalidate();
    return child;
}

void Widget::TakeOutOfParent()
{
    Widget* oldParent = parent;
    oldParent->children.RemoveAt(oldParent->IndexOfChild(this));
    oldParent->Invalidate();
    parent = nullptr;
}

bool Widget::RemoveChild(Widget* child)
{
    const int32_t index = IndexOfChild(child);
    if (index < 0)
        return false;
    // Out of the tree, the subtree cannot stay on the modal stack: it may be
    // deleted later without a parent to find the GUI system through.
    if (GuiSystem* gui = GetGuiSystem())
        gui->ForgetModalSubtree(child);
    children.RemoveAt(index);
    child->parent = nullptr;
    Invalidate();
    return true;
}

void Widget::Detach()
{
    // The GUI system is found before the parent link goes. The focus is
    // cleared while the widget is still in the tree (it is told); the
    // capture is released once it is out, so the hover update that follows
    // cannot pick the leaving widget. The modal stack holds plain pointers:
    // the whole subtree leaves it here, as its children are deleted below
    // with no parent left to find the GUI system through.
    GuiSystem* gui = GetGuiSystem();
    if (gui) {
        if (gui->GetFocusId(true) == id)
            gui->ClearFocus(id);
        gui->ForgetModalSubtree(this);
    }
    if (parent)
        TakeOutOfParent();
    if (gui && gui->GetCaptureId(true) == id)
        gui->ReleaseCapture(0);
    DeleteChildren();
}

void Widget::DeleteChildren()
{
    if (GuiSystem* gui = GetGuiSystem())
        for (Widget* child : children)
            gui->ForgetModalSubtree(child);
    // Each child is out of the list before it is deleted, so its destructor
    // (Detach) finds no parent to leave.
    Array<Widget*> doomed;
    doomed.Swap(children);
    for (Widget* child : doomed) {
        child->parent = nullptr;
        delete child;
    }
}

int32_t Widget::IndexOfChild(const Widget* child) const
{
    for (int32_t i = 0; i < children.count; ++i)
        if (children[i] == child)
            return i;
    return -1;
}

Widget* Widget::GetSibling(const Widget* child, bool next) const
{
    const int32_t index = IndexOfChild(child);
    if (index < 0)
        return nullptr;
    const int32_t sibling = next ? index + 1 : index - 1;
    return sibling >= 0 && sibling < children.count ? children[sibling] : nullptr;
}

bool Widget::IsTopmost() const { return parent && parent->children.count > 0 && parent->children.Last() == this; }

bool Widget::BringToFront()
{
    if (!parent || IsTopmost())
        return false;
    Widget* owner = parent;
    owner->children.RemoveAt(owner->IndexOfChild(this));
    owner->children.Add(this);
    owner->Invalidate();
    return true;
}

bool Widget::IsWithin(const Widget* ancestor) const
{
    for (const Widget* w = this; w; w = w->parent)
        if (w == ancestor)
            return true;
    return false;
}

bool Widget::IsWithinId(int32_t ancestorId) const
{
    for (const Widget* w = this; w; w = w->parent)
        if (w->id == ancestorId)
            return true;
    return false;
}

Widget* Widget::FindById(int32_t widgetId)
{
    if (widgetId == 0)
        return nullptr;
    if (id == widgetId)
        return this;
    for (Widget* child : children)
        if (Widget* found = child->FindById(widgetId))
            return found;
    return nullptr;
}

Widget* Widget::FindWidgetAt(int32_t x, int32_t y, uint32_t excludeMask)
{
    if (!HasFlags(WF_VISIBLE))
        return nullptr;
    if (!HasFlags(excludeMask) && HitTest(x - offset.x, y - offset.y)) {
        const int32_t childX = x - rect.x - offset.x;
        const int32_t childY = y - rect.y - offset.y;
        for (int32_t i = children.count - 1; i >= 0; --i)
            if (Widget* found = children[i]->FindWidgetAt(childX, childY, excludeMask))
                return found;
    }
    return !HasFlags(WF_LAYOUT) && HitTest(x, y) ? this : nullptr;
}

void Widget::FindByTypeName(const char* name, Array<Widget*>& out) { CollectWidgetsOfType(this, Name(name), out); }

void Widget::GetScreenRect(Rect& out) const
{
    out = rect;
    for (const Widget* ancestor = parent; ancestor; ancestor = ancestor->parent) {
        out.x += ancestor->rect.x + ancestor->offset.x;
        out.y += ancestor->rect.y + ancestor->offset.y;
    }
    out.Offset(offset.x, offset.y);
}

void Widget::GetOffsetRect(Rect& out) const
{
    out = rect;
    out.Offset(offset.x, offset.y);
}

void Widget::RefreshTree()
{
    OnTextChanged();
    for (Widget* child : children)
        child->RefreshTree();
    UpdateLayout();
}

void Widget::ProcessAdded()
{
    if (HasFlags(WF_ADDED)) {
        flags &= ~WF_ADDED;
        OnTextChanged();
        for (Widget* child : children)
            child->RefreshTree();
        UpdateLayout();
    }
    for (Widget* child : children)
        child->ProcessAdded();
}

bool Widget::ClearDirty()
{
    bool wasDirty = HasFlags(WF_DIRTY);
    flags &= ~WF_DIRTY;
    for (Widget* child : children)
        wasDirty |= child->ClearDirty();
    return wasDirty;
}

void Widget::BroadcastPressElsewhere()
{
    OnPressElsewhere();
    for (Widget* child : children)
        child->BroadcastPressElsewhere();
}
