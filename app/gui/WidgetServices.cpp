// What a widget asks of the GUI system that runs its tree: mouse capture,
// keyboard focus, key and button state, the clipboard, sounds and the modal
// stack. A widget outside any GUI system (the converter's option panel) gets
// false, 0 or empty from every query, and its commands do nothing.
#include "app/gui/GuiSystem.h"
#include "app/input/KeyCodes.h"
#include "audio/HighLevelAudio.h"

GuiSystem* Widget::GetGuiSystem() const
{
    // Walked afresh on each call and never cached, so a subtree moved to another tree uses the new
    // system at once.
    for (const Widget* w = this; w; w = w->parent)
        if (w->owner)
            return w->owner;
    return nullptr;
}

TranslationTable* Widget::GetTranslationTable() const
{
    GuiSystem* gui = GetGuiSystem();
    return gui ? gui->GetTranslationTable() : nullptr;
}

bool Widget::GetMouseLocal(int32_t& x, int32_t& y) const
{
    // Without a GUI system x and y are left untouched, so the caller must check the result.
    GuiSystem* gui = GetGuiSystem();
    if (!gui)
        return false;
    Rect screen;
    GetScreenRect(screen);
    gui->GetMousePosition(x, y);
    // The result is not clamped: with the widget at screen x 100, a pointer at 130 gives 30 and
    // one at 90 gives -10.
    x -= screen.x;
    y -= screen.y;
    return true;
}

void Widget::ShowModal()
{
    GuiSystem* gui = GetGuiSystem();
    // The flag test keeps a widget that is already on the modal stack from being pushed a second
    // time.
    if (gui && !HasFlags(WF_MODAL))
        gui->PushModal(this);
}

bool Widget::EndModal()
{
    GuiSystem* gui = GetGuiSystem();
    return gui && HasFlags(WF_MODAL) && gui->RemoveModal(this);
}

bool Widget::HasCapture() const
{
    GuiSystem* gui = GetGuiSystem();
    return gui && gui->GetCaptureId(true) == id;
}

void Widget::Capture(int32_t mode)
{
    GuiSystem* gui = GetGuiSystem();
    // A widget that already holds the capture keeps the mode it was captured with; the new mode is
    // ignored.
    if (gui && gui->GetCaptureId(true) != id)
        gui->SetCapture(id, mode);
}

void Widget::ReleaseCapture()
{
    // Passes 0 and does not check which widget holds the capture. Detach compares the identifier
    // itself before it makes the same call.
    if (GuiSystem* gui = GetGuiSystem())
        gui->ReleaseCapture(0);
}

bool Widget::TrackButtonOneClick(int32_t button, bool pressed)
{
    if (button != 1)
        return false;
    if (pressed) {
        Capture(0);
        return false;
    }
    // The result depends on the button and its state alone; the pointer's position is not
    // consulted.
    ReleaseCapture();
    return true;
}

bool Widget::HasFocus() const
{
    GuiSystem* gui = GetGuiSystem();
    return gui && gui->GetFocusId(true) == id;
}

void Widget::SetFocus()
{
    GuiSystem* gui = GetGuiSystem();
    if (gui && gui->GetFocusId(true) != id)
        gui->SetFocus(id);
}

void Widget::ClearFocus()
{
    if (GuiSystem* gui = GetGuiSystem())
        gui->ClearFocus(0);
}

bool Widget::IsKeyDown(int32_t key) const
{
    GuiSystem* gui = GetGuiSystem();
    return gui && gui->IsKeyDown(key);
}

int32_t Widget::GetModifiers() const
{
    int32_t modifiers = 0;
    // Relies on the modifier key codes being contiguous from kShift to kWin. Shift and Alt held
    // together give 1 | 4 = 5.
    for (int32_t key = Key::kShift; key <= Key::kWin; ++key)
        if (IsKeyDown(key))
            modifiers |= int32_t(KeyNameTable::ModifierMask(key));
    return modifiers;
}

void Widget::GetPressedKeys(Array<int32_t>& out) const
{
    // Cleared before the early return, so a caller that reuses its array gets no stale keys when
    // there is no GUI system.
    out.Clear();
    if (!GetGuiSystem())
        return;
    // Modifiers are left out because GetModifiers reports them. Keys are added in ascending order,
    // which MatchShortcut relies on when it has no key to add.
    for (int32_t key = 0; key < Key::kCount - 1; ++key)
        if (KeyNameTable::ModifierMask(key) == 0 && IsKeyDown(key))
            out.Add(key);
}

bool Widget::IsMouseButtonDown(int32_t button) const
{
    GuiSystem* gui = GetGuiSystem();
    return gui && gui->IsMouseButtonDown(button);
}

String Widget::GetClipboardText() const
{
    GuiSystem* gui = GetGuiSystem();
    return gui ? gui->GetClipboardText() : String();
}

void Widget::SetClipboardText(const String& text)
{
    if (GuiSystem* gui = GetGuiSystem())
        gui->SetClipboardText(text);
}

void Widget::SuppressNextChar()
{
    if (GuiSystem* gui = GetGuiSystem())
        gui->SuppressNextChar();
}

// Full gain, centred, unchanged pitch.
void Widget::PlaySound(const char* file)
{
    GuiSystem* gui = GetGuiSystem();
    if (gui && gui->GetAudio())
        gui->GetAudio()->PlaySound(String(file), 1.0f, 0.5f, 1.0f);
}

bool Widget::PlaySkinSound(int32_t element)
{
    GuiSystem* gui = GetGuiSystem();
    // The range is checked before the element's name is looked up, so a negative or too large
    // index ends here.
    if (!gui || element < 0 || element >= kGuiElementCount)
        return false;
    const String& elementName = gui->GetElementName(element);
    if (elementName.IsEmpty())
        return false;
    const String file = gui->FindSoundFile(elementName);
    if (file.IsEmpty())
        return false;
    // True means that a sound file was found and passed on. PlaySound does nothing when the GUI
    // system has no audio, and the result is still true.
    PlaySound(file.CStr());
    return true;
}
