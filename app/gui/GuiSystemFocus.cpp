// GuiSystem: capture, focus, the modal stack and the input state.
#include "app/gui/GuiApplicationLink.h"
#include "app/gui/GuiSystem.h"
#include "core/system/Core.h"

// An id outlives its widget, so the stored id is looked up first: if its widget is gone the result
// is 0, while raw returns the stored number even then.
int32_t GuiSystem::GetCaptureId(bool raw) const { return raw || Find(captureId_) ? captureId_ : 0; }

int32_t GuiSystem::GetFocusId(bool raw) const { return raw || Find(focusId_) ? focusId_ : 0; }

void GuiSystem::SetCapture(int32_t id, int32_t mode)
{
    // The timer value -1 pauses the tooltip: Tick counts only from 0 upwards, and UpdateHover
    // restarts a paused timer when the pointer leaves a widget.
    if (tooltip_) {
        tooltip_->SetVisible(false);
        tooltipTimer_ = -1.0f;
    }
    if (id != hoverId_)
        if (Widget* hovered = Find(hoverId_))
            hovered->OnHoverLeave();
    captureId_ = id;
    captureChanged.Invoke(mode);
}

// An id of 0 releases whatever capture there is; any other id releases only its own, so a widget
// that has already lost the capture cannot end another's.
void GuiSystem::ReleaseCapture(int32_t id)
{
    if (id != 0 && id != captureId_)
        return;
    captureId_ = 0;
    // With the hover forgotten, UpdateHover sees a change and sends OnHoverEnter to the widget
    // under the pointer, even if that widget was hovered before.
    hoverId_ = 0;
    // The buttons still held: their coming releases belong to the capture.
    for (int32_t button = 1; button <= 3; ++button)
        if (IsMouseButtonDown(button))
            swallowMask_ |= ButtonBit(button);
    // Must follow the clearing of captureId_, or the hover would still be limited to the capturing
    // widget.
    UpdateHover();
    captureReleased.Invoke();
}

void GuiSystem::SetFocus(int32_t id)
{
    if (id == focusId_)
        return;
    Widget* next = Find(id);
    Widget* old = Find(focusId_);
    if (next && old) {
        old->OnFocusLost();
        next = Find(id);                                  // the focus loss may have deleted it
    }
    // Set after OnFocusLost, so during that call the focus id still names the old widget. If the
    // new widget was deleted there, its id is stored all the same and GetFocusId without raw reads
    // 0.
    focusId_ = id;
    if (next)
        next->OnFocusGained();
}

// An id of 0 clears the focus without telling the widget; DropFocus is the form that notifies
// whichever widget has it.
void GuiSystem::ClearFocus(int32_t id)
{
    if (id != 0 && id != focusId_)
        return;
    if (id != 0)
        if (Widget* focused = Find(id))
            focused->OnFocusLost();
    focusId_ = 0;
}

void GuiSystem::DropFocus()
{
    if (Widget* focused = Find(focusId_))
        focused->OnFocusLost();
    focusId_ = 0;
}

void GuiSystem::SendMouseDelta(int32_t dx, int32_t dy)
{
    Widget* capturing = Find(captureId_);
    if (capturing && IsInputAllowed(capturing))
        capturing->OnMouseDelta(dx, dy);
}

void GuiSystem::PushModal(Widget* widget)
{
    widget->AddFlags(WF_MODAL);
    modalStack_.Add(widget);
    // Called last, so a callback that asks for the modal state already finds this widget on the
    // stack.
    widget->OnModalBegin();
}

bool GuiSystem::PopModal()
{
    if (!HasModal() || !modalStack_.Last()->HasFlags(WF_MODAL))
        return false;
    Widget* top = modalStack_.Last();
    top->RemoveFlags(WF_MODAL);
    // Off the stack before FinishModal, so OnModalEnd runs with the modal beneath already in
    // charge of input.
    modalStack_.RemoveAt(modalStack_.count - 1);
    FinishModal(top);
    return true;
}

bool GuiSystem::RemoveModal(Widget* widget)
{
    // Searched from the top, so of several entries for one widget the latest goes, and one call
    // removes at most one.
    for (int32_t i = modalStack_.count - 1; i >= 0; --i) {
        if (modalStack_[i] != widget)
            continue;
        widget->RemoveFlags(WF_MODAL);
        modalStack_.RemoveAt(i);
        FinishModal(widget);
        return true;
    }
    return false;
}

void GuiSystem::FinishModal(Widget* widget)
{
    widget->OnModalEnd();
    // Read after OnModalEnd, so the callback can still decide whether the widget is deleted.
    if (!widget->HasFlags(WF_DELETE_ON_MODAL_END))
        return;
    // Deleted after the dispatch, through a ticket that a parent destroyed
    // first clears.
    if (widget->parent)
        widget->parent->RemoveChild(widget);
    widget->PostDeletion();
}

// Drops entries silently: no OnModalEnd call and no deletion, unlike PopModal and RemoveModal.
// Walking backwards keeps RemoveAt from shifting entries not yet visited.
void GuiSystem::ForgetModalSubtree(Widget* subtree)
{
    for (int32_t i = modalStack_.count - 1; i >= 0; --i) {
        Widget* w = modalStack_[i];
        if (!w->IsWithin(subtree))
            continue;
        w->flags &= ~WF_MODAL;
        modalStack_.RemoveAt(i);
    }
}

// Null counts as not allowed, so callers can pass the result of a lookup directly and use the
// widget once this returns true.
bool GuiSystem::IsInputAllowed(const Widget* widget) const
{
    if (!widget)
        return false;
    return !HasModal() || widget->HasFlags(WF_MODAL_EXEMPT) || widget->IsWithin(modalStack_.Last());
}

bool GuiSystem::GetMousePosition(int32_t& x, int32_t& y) const
{
    x = mouseX_;
    y = mouseY_;
    return true;
}

bool GuiSystem::IsKeyDown(int32_t key) const { return g_guiApplicationLink && g_guiApplicationLink->isKeyDown(key); }

bool GuiSystem::IsMouseButtonDown(int32_t button) const
{
    // The range check keeps the shift within the 32 bits of the mask; button 1, for instance,
    // tests the value 2.
    return button >= 0 && button < 32 && (buttons_ & (1u << button)) != 0;
}

void GuiSystem::SuppressNextChar()
{
    if (g_guiApplicationLink)
        g_guiApplicationLink->suppressNextChar();
}

String GuiSystem::GetClipboardText() const
{
    return g_guiApplicationLink ? g_guiApplicationLink->getClipboardText() : String();
}

void GuiSystem::SetClipboardText(const String& text)
{
    if (g_guiApplicationLink)
        g_guiApplicationLink->setClipboardText(text);
}

bool GuiSystem::IsMenuOpen() const
{
    const Name menu("Menu");
    // Looks at the direct children of the root only; a menu nested deeper does not count.
    for (const Widget* child : root_->children)
        if (child->typeName == menu && child->HasFlags(WF_VISIBLE))
            return true;
    return false;
}

Array<Widget*> GuiSystem::FindWidgetsByType(const char* name)
{
    Array<Widget*> found;
    root_->FindByTypeName(name, found);
    return found;
}
