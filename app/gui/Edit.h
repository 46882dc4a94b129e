#pragma once
// Edit: a one-line text field with a caret, a selection, clipboard keys, an
// optional password mode and five notification delegates.
//
// Positions (caret, selection) count UTF-8 characters; they become byte
// offsets only to edit the String. A selection exists when selStart <
// selEnd. "Clamp the caret" keeps it within 0..character count; "show the
// caret" restarts the blink in the visible phase.
//
// Every change of the text fires `textChanged` (deleting a selection and
// inserting are two changes). Without a GUI system no modifier key is ever
// down and the clipboard is empty, so only typing, Backspace, Delete, the
// movement keys and the direct operations change anything then.
#include "app/gui/Widget.h"
#include "core/containers/Delegate.h"

class Edit : public Widget {
public:
    Edit();                                               // type name "Edit", WF_FOCUSABLE | WF_CENTER_Y

    void SetText(const String& s);                        // also the saved text; caret at the end
    const String& GetText() const { return text; }
    void SetFont(const String& name);
    void SetPassword(bool on);
    void SetCommitOnFocusLoss(bool on) { commitOnFocusLoss = on; }
    bool HasSelection() const { return selStart < selEnd; }
    void DeleteSelection();                               // also without a selection: caret to selStart
    void CopySelection();                                 // nothing without a selection or in password mode
    void InsertText(const String& s);                     // nothing when read-only or in password mode
    void ExtendSelection(int32_t oldCaret, int32_t newCaret);

    void OnTick(float dt) override;                       // the caret blink while focused
    void OnKeyDown(int32_t key, bool pressed) override;
    void OnChar(int32_t codePoint) override;
    void OnMouseButton(int32_t button, bool pressed) override;
    void OnFocusGained() override;
    void OnFocusLost() override;
    void Draw(CommandBufferBase* buffer) override;

    Delegate<void(Edit*)> textChanged;                    // after every change of the text
    Delegate<void(Edit*)> committed;                      // Enter; focus loss after a change
    Delegate<void(Edit*)> cancelled;                      // Escape, after the saved text came back
    Delegate<void(Edit*)> tabPressed;
    Delegate<void(Edit*, int32_t)> mousePressed;          // the edit and the button
    String fontName;                                      // empty: the style's font
    String text;                                          // UTF-8
    String savedText;                                     // at the last commit point (focus, Enter, SetText)
    float blinkTime = 0.0f;                               // seconds into the blink phase
    int32_t selStart = 0;
    int32_t selEnd = 0;
    int32_t scroll = 0;                                   // horizontal, pixels
    int32_t caret = 0;
    uint8_t caretVisible = 0;
    uint8_t password = 0;                                 // shows "*" per character; no clipboard
    uint8_t commitOnFocusLoss = 1;

private:
    int32_t CharCount() const { return text.CharCount(); }
    void EraseChars(int32_t first, int32_t count);
    void InsertAtCaret(const String& s);
    void SelectAll();
    void ClampAndShowCaret();                             // then Invalidate
    void Paste();
    void DeleteForward();
    void MoveCaret(int32_t key);
};
