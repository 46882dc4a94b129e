#pragma once
// GuiAction: a named command of the GUI with a keyboard shortcut, enabled
// and checked states polled on every tick, and an execute delegate.
//
// Actions are registered on a widget (usually the root) under their name;
// the shortcut text ("Ctrl+Shift+S") becomes a ShortcutEntry of that widget.
// A key press is matched against a widget's entries and runs the action
// found by name from that widget upwards (Widget::HandleShortcut,
// Widget::BroadcastKey).
#include <cstdint>

#include "core/containers/Array.h"
#include "core/containers/Delegate.h"
#include "core/object/RefCounted.h"
#include "core/text/String.h"

// A delegate that answers a fixed value. Bound as a method of a shared
// object, it needs no pooled holder, so default delegates cost nothing and
// may outlive the pools (a GUI released at program exit).
struct GuiFixedAnswer {
    bool value;
    bool Answer() const { return value; }
};
inline GuiFixedAnswer gGuiAnswerTrue{true};
inline GuiFixedAnswer gGuiAnswerFalse{false};

inline Delegate<bool()> GuiAnswerDelegate(bool value)
{
    Delegate<bool()> delegate;
    delegate.BindMethod(value ? &gGuiAnswerTrue : &gGuiAnswerFalse, &GuiFixedAnswer::Answer);
    return delegate;
}

class GuiAction : public RefCounted {
public:
    GuiAction() = default;
    GuiAction(const GuiAction& other);                    // texts, bytes and delegates; fresh counts
    GuiAction& operator=(const GuiAction&) = delete;

    void Refresh();                                       // enabled and checked from their delegates

    String name;
    String text1, text2, text3;                           // for the widgets that present the action
    String shortcut;                                      // empty: none
    uint8_t enabled = 1;
    uint8_t checked = 0;
    uint8_t global = 0;                                   // also while another widget has the focus
    Delegate<bool()> isEnabled = GuiAnswerDelegate(true);
    Delegate<bool()> isChecked;                           // the empty delegate answers false
    Delegate<void()> execute;
    Delegate<void(GuiAction*)> update;                    // after every poll
};

struct ShortcutEntry {
    String name;                                          // of the action
    Array<int32_t> keys;                                  // ascending, modifier keys excluded
    int32_t modifiers = 0;                                // kModifier... bits
    uint8_t global = 0;
};

// Parses a shortcut text: parts split at "+", "-", blank and tab, each a
// key name. False, with "Couldn't find key code for %s" logged, at the first
// part that names no key.
bool ParseShortcut(const String& text, ShortcutEntry& out);
