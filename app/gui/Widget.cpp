// Widget: construction, destruction, flags and the base virtual operations.
#include "app/gui/Widget.h"

#include "app/gui/WidgetDeletion.h"
#include "core/threads/Atomic.h"

namespace {

// Shared by every widget and incremented atomically, so widgets constructed on different threads
// still get distinct identifiers.
volatile int32_t g_lastWidgetId = 0;

}  // namespace

Widget::Widget() : id(AtomicIncrement(&g_lastWidgetId)) {}

Widget::~Widget()
{
    // Inside a destructor this virtual call resolves to Widget's own Detach; an override in a
    // derived class no longer runs.
    Detach();
    // The ticket can outlive the widget, because a posted deletion or a running handler may hold
    // it. Clearing the pointer is how they learn that the widget is gone.
    if (deletionTicket_)
        deletionTicket_->widget = nullptr;
}

int32_t Widget::SetEdgeStyle(int32_t mask)
{
    const uint32_t old = flags & kWidgetEdgeStyleMask;
    // Bits outside the mask are dropped. With flags 0x1002, a mask of 0x2002 gives edges 0x2000,
    // so flags become 0x2002 and 0x1000 is returned.
    const uint32_t edges = uint32_t(mask) & kWidgetEdgeStyleMask;
    if (edges != old) {
        flags = (flags & ~kWidgetEdgeStyleMask) | edges;
        Invalidate();
    }
    return int32_t(old);
}

bool Widget::HitTest(int32_t x, int32_t y) { return rect.Contains(x + offset.x, y + offset.y); }

void Widget::GetMinSize(Rect& out) { out = Rect(); }

void Widget::GetPreferredSize(Rect& out) { GetMinSize(out); }

void Widget::UpdateLayout()
{
    for (Widget* child : children)
        child->UpdateLayout();
}

void Widget::Tick(float dt)
{
    OnTick(dt);
    // By index, each action held meanwhile: an update may register or
    // replace actions.
    for (int32_t i = 0; i < actions.Count(); ++i) {
        const Ref<GuiAction> action = actions.EntryAt(i).value;
        action->Refresh();
        action->update.Invoke(action.Get());
    }
    for (Widget* child : children)
        child->Tick(dt);
}

void Widget::Invalidate()
{
    // Sets the bit directly, so an ancestor's override of Invalidate is not called. The walk does
    // not stop at an ancestor that is already dirty.
    for (Widget* w = this; w; w = w->parent)
        w->flags |= WF_DIRTY;
}

void Widget::OnHoverEnter()
{
    flags |= WF_HOVERED;
    Invalidate();
}

void Widget::OnHoverLeave()
{
    flags &= ~WF_HOVERED;
    Invalidate();
}

void Widget::OnFocusGained()
{
    flags |= WF_FOCUSED;
    Invalidate();
}

void Widget::OnFocusLost()
{
    flags &= ~WF_FOCUSED;
    Invalidate();
}

void Widget::SetSize(int32_t w, int32_t h)
{
    // Layouts call this on each pass; an unchanged size must not mark the tree dirty again.
    if (w == rect.w && h == rect.h)
        return;
    rect.w = w;
    rect.h = h;
    Invalidate();
}

void Widget::SetPosition(int32_t x, int32_t y)
{
    if (rect.w < 1 || rect.h < 1 || (x == rect.x && y == rect.y))
        return;
    rect.x = x;
    rect.y = y;
    Invalidate();
}

void Widget::GetRect(Rect& out) { out = rect; }

void Widget::SetVisible(bool visible)
{
    const bool wasVisible = HasFlags(WF_VISIBLE);
    if (wasVisible == visible)
        return;
    flags ^= WF_VISIBLE;
    Invalidate();
    // Only the change from visible to hidden gets here, so hiding a hidden widget posts no second
    // deletion. The deletion is deferred, so the widget still exists when this returns.
    if (wasVisible && HasFlags(WF_DELETE_ON_HIDE))
        PostDeletion();
}

void Widget::SetStretch(float factor) { stretch = factor; }

void Widget::SetTooltip(const String& text)
{
    if (text == tooltipText)
        return;
    tooltipText = text;
    Invalidate();
}

uint32_t Widget::SetFlags(uint32_t newFlags)
{
    const uint32_t old = flags;
    // Replaces the whole word, internal bits included: a value without WF_PREPARED makes
    // PrepareTree call Prepare again. Invalidate comes after the assignment so that WF_DIRTY
    // survives it.
    flags = newFlags;
    if (old != newFlags)
        Invalidate();
    return old;
}

void Widget::AddFlags(uint32_t mask)
{
    // With only WF_VISIBLE set, adding WF_VISIBLE | WF_DISABLED returns here and WF_DISABLED stays
    // clear. Bits that must be set independently need separate calls.
    if (HasFlags(mask))
        return;
    flags |= mask;
    Invalidate();
}

void Widget::RemoveFlags(uint32_t mask)
{
    if (!HasFlags(mask))
        return;
    flags &= ~mask;
    Invalidate();
}

uint32_t Widget::SetTextAlign(uint32_t mask)
{
    const uint32_t old = flags & kWidgetTextAlignMask;
    const uint32_t align = mask & kWidgetTextAlignMask;
    if (align != old) {
        flags = (flags & ~kWidgetTextAlignMask) | align;
        Invalidate();
    }
    return old;
}

void Widget::SetStateBit(bool state)
{
    if (state == GetStateBit())
        return;
    flags ^= WF_STATE;
    Invalidate();
}

int64_t Widget::SetUserTag(int64_t tag)
{
    const int64_t old = userTag;
    userTag = tag;
    return old;
}

int32_t Widget::SetUserWord(int32_t word)
{
    const int32_t old = userWord;
    userWord = word;
    return old;
}

void Widget::SetAlias(const String& aliasName, const String& value) { aliases.FindOrAdd(aliasName).Value() = value; }

String Widget::ResolveName(const String& aliasName) const
{
    const int32_t index = aliases.FindIndex(aliasName);
    // Aliases are followed one step only. With prefix "a." and alias "x" for "y", "x" gives "a.y"
    // and an unknown "z" gives "a.z".
    const String& resolved = index >= 0 ? aliases.EntryAt(index).value : aliasName;
    return namePrefix + resolved;
}
