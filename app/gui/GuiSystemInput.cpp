// GuiSystem: input routing and the hover.
#include <algorithm>

#include "app/gui/GuiSystem.h"

namespace {

// Subtracts the widget's screen origin: for a widget at 100, 50 the point 130, 60 becomes 30, 10.
// Points outside the widget give negative or oversized values.
void LocalToWidget(const Widget& widget, int32_t x, int32_t y, int32_t& lx, int32_t& ly)
{
    Rect screen;
    widget.GetScreenRect(screen);
    lx = x - screen.x;
    ly = y - screen.y;
}

}  // namespace

void GuiSystem::UpdateHover()
{
    Widget* h = root_->FindWidgetAt(mouseX_, mouseY_, 0);
    if (!h)
        h = root_.Get();
    Widget* capturing = Find(captureId_);
    // Over a widget that a modal blocks, the hover stays as it was and no move is sent.
    if (!capturing && !IsInputAllowed(h))
        return;
    // Nothing is hovered while another widget holds the capture.
    if (capturing && h != capturing)
        h = nullptr;
    const int32_t newId = h ? h->id : 0;
    if (newId != hoverId_) {
        Widget* old = Find(hoverId_);
        if (old)
            old->OnHoverLeave();
        if (h)
            h->OnHoverEnter();
        // Updated after both callbacks, so during them the stored hover id is still the old one.
        hoverId_ = newId;
        // Leaving a widget ends the pause set by a press or a capture. A running timer keeps its
        // count.
        if (old && tooltipTimer_ < 0.0f)
            tooltipTimer_ = 0.0f;
    }
    // The capturing widget goes on receiving moves while the pointer is outside it, which is what
    // lets a drag continue past its edge.
    Widget* target = h ? h : capturing;
    if (!target)
        return;
    int32_t lx, ly;
    LocalToWidget(*target, mouseX_, mouseY_, lx, ly);
    target->OnMouseMove(lx, ly);
}

// Offers an event to the widget it concerns, then to the top modal or the root. A return on the
// way ends the event before that second step.
void GuiSystem::HandleEvent(const InputEvent& event)
{
    bool pressElsewhere = false;
    if (event.type == InputEventType::kPointerClick) {
        Widget* w = root_->FindWidgetAt(event.clickX, event.clickY, 0);
        // Also rejects a null widget, so w can be used below.
        if (!IsInputAllowed(w))
            return;
        int32_t lx, ly;
        LocalToWidget(*w, event.clickX, event.clickY, lx, ly);
        if (event.clickState == ClickState::kPress || event.clickState == ClickState::kRelease)
            w->OnClick(event.clickIndex, lx, ly, event.clickState == ClickState::kPress);
        else
            w->OnDoubleClick(event.clickIndex, lx, ly);
    } else if (event.type == InputEventType::kMouse) {
        switch (event.mouseKind) {
        case MouseEventKind::kWheel: {
            Widget* w = root_->FindWidgetAt(mouseX_, mouseY_, WF_NO_WHEEL_DESCENT);
            if (!IsInputAllowed(w))
                return;
            Widget* capturing = Find(captureId_);
            // Without a capture, or over its holder, the wheel goes to the widget found; otherwise
            // it goes to the holder, and to nobody when the holder is gone.
            Widget* target = captureId_ == 0 || w->id == captureId_ ? w : capturing;
            if (target)
                target->OnWheel(int32_t(event.wheel));
            // Scrolling can move widgets under a pointer that stands still.
            UpdateHover();
            break;
        }
        case MouseEventKind::kMove:
            mouseX_ = event.x;
            mouseY_ = event.y;
            UpdateHover();
            break;
        case MouseEventKind::kRelativeMove:
            // Keeps the pointer inside the root: at 795 in a width of 800, a move by 10 gives 799.
            // The outer max makes the result 0 for a root without size.
            mouseX_ = std::max(0, std::min(mouseX_ + event.x, root_->rect.w - 1));
            mouseY_ = std::max(0, std::min(mouseY_ + event.y, root_->rect.h - 1));
            UpdateHover();
            // Passes the unclamped movement, so a capturing widget still gets the full delta when
            // the pointer is stuck at an edge.
            SendMouseDelta(event.x, event.y);
            break;
        case MouseEventKind::kButton:
            if (!HandleButton(event, pressElsewhere))
                return;
            break;
        default:
            break;
        }
    } else if (event.type == InputEventType::kKeyboard) {
        HandleKeyboard(event);
    }
    // Looked up after the dispatch, since a handler may have opened or closed a modal.
    Widget* top = HasModal() ? TopModal() : root_.Get();
    top->HandleEvent(event);
    if (pressElsewhere)
        BroadcastPressElsewhere();
}

// Returns false when the event must go no further, and true when HandleEvent should still pass it
// to the top widget, even if the target itself got nothing.
bool GuiSystem::HandleButton(const InputEvent& event, bool& pressElsewhere)
{
    const bool pressed = event.buttonDown != 0;
    if (tooltip_) {
        tooltip_->SetVisible(false);
        tooltipTimer_ = -1.0f;
    }
    // Recorded before any return below, so the button state stays right for blocked and swallowed
    // events too.
    if (event.button >= 0 && event.button < 32) {
        const uint32_t bit = 1u << event.button;
        buttons_ = pressed ? buttons_ | bit : buttons_ & ~bit;
    }
    Widget* target = captureId_ != 0 ? Find(captureId_) : root_->FindWidgetAt(mouseX_, mouseY_, 0);
    if (!IsInputAllowed(target)) {
        if (!pressed || !target)
            return false;
        // A press outside a modal that closes on outside clicks pops that one modal and is used up
        // by it; it does not reach the widget beneath.
        Widget* top = TopModal();
        if (top && top->HasFlags(WF_CLOSE_ON_OUTSIDE) && top->HasFlags(WF_MODAL))
            PopModal();
        return false;
    }
    // The focus loss may delete the pressed widget (a committed edit closing
    // its dialog): it then gets nothing.
    if (pressed && event.button == MouseButton::kLeft && target->id != focusId_ && !MoveFocusOnPress(target))
        return true;
    const uint32_t bit = ButtonBit(event.button);
    // This button was held when a capture was released, so its next event is dropped once and the
    // mark cleared.
    if (bit != 0 && (swallowMask_ & bit) != 0) {
        swallowMask_ &= ~bit;
        return true;
    }
    // Read before the call, which may delete the widget (a close button).
    const bool menu = target->typeName == Name("Menu");
    target->OnMouseButton(event.button, pressed);
    // A capture released inside the call swallowed this very event's button.
    swallowMask_ &= ~bit;
    pressElsewhere = pressed && !menu;
    return true;
}

bool GuiSystem::MoveFocusOnPress(Widget* target)
{
    // Copied now, because OnFocusLost may delete the target and its id could not be read
    // afterwards.
    const int32_t targetId = target->id;
    Widget* focused = Find(focusId_);
    // The focus stays put when the target asks for that, or when it is a part of the focused
    // widget that cannot take the focus itself, such as a button inside an edit field.
    const bool keep = focused && target != focused &&
                      (target->HasFlags(WF_KEEP_FOCUS) ||
                       (target->IsWithin(focused) && target->HasFlags(WF_PART_OF_FOCUS) &&
                        !target->HasFlags(WF_FOCUSABLE)));
    if (focused && !keep) {
        focused->OnFocusLost();
        // The id is looked up again and compared with the old pointer, which is not dereferenced;
        // a mismatch means the target is gone.
        if (Find(targetId) != target) {
            focusId_ = 0;
            return false;
        }
    }
    if (target->HasFlags(WF_FOCUSABLE)) {
        focusId_ = target->id;
        target->OnFocusGained();
    } else if (!keep) {
        focusId_ = 0;
    }
    return true;
}

void GuiSystem::HandleKeyboard(const InputEvent& event)
{
    const bool isChar = event.keyKind == KeyEventKind::kCharacter;
    const bool pressed = event.keyDown != 0;
    Widget* focused = Find(focusId_);
    if (focused && IsInputAllowed(focused)) {
        // The root may take a key as a shortcut before the focused widget sees it. Characters skip
        // this step, as does a focused root.
        if (focused != root_.Get() && !isChar && root_->HandleShortcut(event.key, pressed, true))
            return;
        if (isChar)
            focused->OnChar(event.character);
        else
            focused->OnKeyDown(event.key, pressed);
        return;
    }
    // Reached without a focus, or when a modal blocks the focused widget: the input is then
    // broadcast from the top modal, or from the root without one.
    Widget* from = HasModal() ? TopModal() : root_.Get();
    if (isChar)
        from->BroadcastChar(event.character);
    else
        from->BroadcastKey(event.key, pressed);
}
