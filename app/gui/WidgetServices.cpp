// What a widget asks of the GUI system that runs its tree: mouse capture,
// keyboard focus, key and button state, the clipboard, sounds and the modal
// stack. The widget trees of this library run without a GUI system (the
// converter's option panel): every query answers false, 0 or empty and
// every command does nothing, as a widget outside any GUI system must.
#include "app/gui/Widget.h"

GuiSystem* Widget::GetGuiSystem() const { return nullptr; }

bool Widget::GetMouseLocal(int32_t& x, int32_t& y) const { return false; }

void Widget::ShowModal() {}

bool Widget::HasCapture() const { return false; }

void Widget::Capture(int32_t mode) {}

void Widget::ReleaseCapture() {}

bool Widget::TrackButtonOneClick(int32_t button, bool pressed)
{
    if (button != 1)
        return false;
    if (pressed) {
        Capture(0);
        return false;
    }
    ReleaseCapture();
    return true;
}

bool Widget::HasFocus() const { return false; }

void Widget::SetFocus() {}

void Widget::ClearFocus() {}

bool Widget::IsKeyDown(int32_t key) const { return false; }

int32_t Widget::GetModifiers() const { return 0; }

void Widget::GetPressedKeys(Array<int32_t>& out) const { out.Clear(); }

bool Widget::IsMouseButtonDown(int32_t button) const { return false; }

String Widget::GetClipboardText() const { return String(); }

void Widget::SetClipboardText(const String& text) {}

void Widget::SuppressNextChar() {}

void Widget::PlaySound(const char* file) {}

bool Widget::PlaySkinSound(int32_t element) { return false; }

bool Widget::EndModal() { return false; }
