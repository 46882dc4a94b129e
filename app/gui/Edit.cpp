/*
 * Turns characters, keys and focus changes into edits of one line of text. Characters and keys
 * arrive through separate handlers, which both end in the same few helpers: convert character
 * positions to byte offsets, change the string, move the caret, clamp it, then notify. The saved
 * text is the point that Escape returns to and that focus loss compares with. Delegates are
 * invoked after the caret and selection are consistent, because a handler may read or change the
 * field.
 */
#include "app/gui/Edit.h"

#include <algorithm>

#include "app/gui/WidgetDeletion.h"

namespace {

// Key codes of the engine's key-name table that the edit field reacts to.
constexpr int32_t kEditKeyLeft = 16;
constexpr int32_t kEditKeyRight = 17;
constexpr int32_t kEditKeyC = 67;
constexpr int32_t kEditKeyV = 86;
constexpr int32_t kEditKeyX = 88;
constexpr int32_t kEditKeyHome = 96;
constexpr int32_t kEditKeyEnd = 97;
constexpr int32_t kEditKeyInsert = 98;
constexpr int32_t kEditKeyDelete = 99;

constexpr int32_t kEditCharBackspace = 8;
constexpr int32_t kEditCharTab = 9;
constexpr int32_t kEditCharEnter = 13;
constexpr int32_t kEditCharEscape = 27;

constexpr float kCaretBlinkPeriod = 0.75f;               // seconds per phase

}  // namespace

Edit::Edit()
{
    typeName = Name("Edit");
    flags |= WF_FOCUSABLE | WF_CENTER_Y;
}

void Edit::SetText(const String& s)
{
    text = s;
    // With both texts equal, losing the focus right after this call commits nothing.
    savedText = text;
    caret = text.CharCount();
    Invalidate();
    textChanged.Invoke(this);
}

void Edit::SetFont(const String& name)
{
    fontName = name;
    Invalidate();
}

void Edit::SetPassword(bool on)
{
    password = on;
    Invalidate();
}

// Both ends are converted before erasing, so whole characters go: in "aéb", character 1 with count
// 1 spans bytes 1 to 3, and two bytes are erased.
void Edit::EraseChars(int32_t first, int32_t count)
{
    if (count <= 0)
        return;
    const int32_t begin = text.ByteOffsetOfChar(first);
    text.Erase(begin, text.ByteOffsetOfChar(first + count) - begin);
}

// Leaves the caret in front of the inserted text; the caller advances it by the number of
// characters.
void Edit::InsertAtCaret(const String& s) { text.Insert(s, text.ByteOffsetOfChar(caret)); }

void Edit::SelectAll()
{
    selStart = 0;
    selEnd = CharCount();
}

void Edit::ClampAndShowCaret()
{
    caret = std::min(std::max(caret, 0), CharCount());
    caretVisible = 1;
    blinkTime = 0.0f;
    Invalidate();
}

void Edit::DeleteSelection()
{
    EraseChars(selStart, selEnd - selStart);
    // The caret must take selStart before the selection is reset, or it would land at 0.
    caret = selStart;
    selStart = selEnd = 0;
    ClampAndShowCaret();
    textChanged.Invoke(this);
}

void Edit::CopySelection()
{
    if (!HasSelection() || password)
        return;
    const int32_t begin = text.ByteOffsetOfChar(selStart);
    SetClipboardText(text.Mid(begin, text.ByteOffsetOfChar(selEnd) - begin));
}

void Edit::InsertText(const String& s)
{
    if (HasFlags(WF_READONLY) || password)
        return;
    if (HasSelection())
        DeleteSelection();
    InsertAtCaret(s);
    caret += s.CharCount();
    ClampAndShowCaret();
    textChanged.Invoke(this);
}

// The selection end that the caret stood on follows the caret, the other end stays. From 2..5 with
// the caret at 5, a move to 0 gives 2..0, and the swap turns that into 0..2.
void Edit::ExtendSelection(int32_t oldCaret, int32_t newCaret)
{
    if (!HasSelection()) {
        selStart = oldCaret;
        selEnd = newCaret;
    } else if (oldCaret == selEnd) {
        selEnd = newCaret;
    } else {
        selStart = newCaret;
    }
    if (selStart > selEnd)
        std::swap(selStart, selEnd);
}

void Edit::OnTick(float dt)
{
    if (!HasFlags(WF_FOCUSED))
        return;
    blinkTime += dt;
    if (blinkTime >= kCaretBlinkPeriod) {
        caretVisible = !caretVisible;
        // Subtracting the period keeps the remainder, so the rhythm does not drift: 0.76 s flips
        // the caret and leaves 0.01 s.
        blinkTime -= kCaretBlinkPeriod;
        Invalidate();
    }
}

void Edit::OnChar(int32_t codePoint)
{
    if (HasFlags(WF_READONLY))
        return;
    if (codePoint >= 32) {
        if (HasSelection())
            DeleteSelection();
        text.Insert(codePoint, text.ByteOffsetOfChar(caret));
        ++caret;
        ClampAndShowCaret();
        textChanged.Invoke(this);
        return;
    }
    switch (codePoint) {
    case kEditCharBackspace:
        if (caret <= 0)
            return;
        if (HasSelection()) {
            DeleteSelection();
            return;
        }
        --caret;
        EraseChars(caret, 1);
        ClampAndShowCaret();
        textChanged.Invoke(this);
        return;
    case kEditCharTab:
        tabPressed.Invoke(this);
        return;
    case kEditCharEnter:
        // Saved before the handler runs, so a handler that moves the focus away does not cause a
        // second commit.
        savedText = text;
        SelectAll();
        ClampAndShowCaret();
        committed.Invoke(this);
        return;
    case kEditCharEscape:
        text = savedText;
        SelectAll();
        // The restored text may be shorter: with "ab" saved and the caret at 4 in "abcd", the
        // caret comes back to 2.
        ClampAndShowCaret();
        textChanged.Invoke(this);
        cancelled.Invoke(this);
        return;
    default:
        return;
    }
}

void Edit::Paste()
{
    // Comes before the checks, so a paste refused in password mode also asks for the next
    // character to be dropped.
    SuppressNextChar();
    const String clip = GetClipboardText();
    if (HasFlags(WF_READONLY) || password)
        return;
    if (HasSelection())
        DeleteSelection();
    InsertAtCaret(clip);
    caret += clip.CharCount();
    ClampAndShowCaret();
    textChanged.Invoke(this);
}

void Edit::DeleteForward()
{
    if (HasSelection()) {
        DeleteSelection();
        return;
    }
    EraseChars(caret, 1);                                 // nothing at the end of the text
    ClampAndShowCaret();
    textChanged.Invoke(this);
}

void Edit::MoveCaret(int32_t key)
{
    const bool shift = (GetModifiers() & kModifierShift) != 0;
    const int32_t old = caret;
    int32_t target = 0;
    switch (key) {
    case kEditKeyLeft: target = old - 1; break;
    case kEditKeyRight: target = old + 1; break;
    case kEditKeyHome: target = 0; break;
    default: target = CharCount(); break;
    }
    caret = std::min(std::max(target, 0), CharCount());
    if (shift) {
        ExtendSelection(old, caret);
    } else {
        const bool sideways = key == kEditKeyLeft || key == kEditKeyRight;
        // Without Shift, a sideways key collapses the selection to the edge on that side. With
        // 2..5 selected and the caret at 5, Left gives 2 and Right gives 5. The second test covers
        // Right at the end of the text, where clamping leaves the caret unmoved.
        if (sideways && HasSelection())
            caret = (caret > old || (caret == old && old == selEnd)) ? selEnd : selStart;
        selStart = selEnd = 0;
    }
    ClampAndShowCaret();
}

void Edit::OnKeyDown(int32_t key, bool pressed)
{
    if (!pressed || HasFlags(WF_READONLY))
        return;
    const int32_t modifiers = GetModifiers();
    const bool shift = (modifiers & kModifierShift) != 0;
    const bool control = (modifiers & kModifierControl) != 0;
    switch (key) {
    case kEditKeyC:
    case kEditKeyV:
    case kEditKeyX:
    case kEditKeyInsert:
        // With Insert, Control is tested before Shift, so holding both copies.
        if ((key == kEditKeyC || key == kEditKeyInsert) && control) {
            SuppressNextChar();
            CopySelection();
        } else if ((key == kEditKeyV && control) || (key == kEditKeyInsert && shift)) {
            Paste();
        } else if (key == kEditKeyX && control) {
            SuppressNextChar();
            CopySelection();
            DeleteSelection();
        }
        return;
    case kEditKeyDelete:
        if (shift) {
            SuppressNextChar();
            CopySelection();
            DeleteSelection();
        } else {
            DeleteForward();
        }
        return;
    case kEditKeyLeft:
    case kEditKeyRight:
    case kEditKeyHome:
    case kEditKeyEnd:
        MoveCaret(key);
        return;
    default:
        return;
    }
}

void Edit::OnMouseButton(int32_t button, bool pressed)
{
    if (pressed)
        mousePressed.Invoke(this, button);
}

void Edit::OnFocusGained()
{
    if (!HasFlags(WF_READONLY)) {
        savedText = text;
        SelectAll();
        caret = CharCount();
        caretVisible = 1;
        blinkTime = 0.0f;
        Invalidate();
    }
    Widget::OnFocusGained();
}

void Edit::OnFocusLost()
{
    selStart = selEnd = 0;
    if (commitOnFocusLoss && text != savedText) {
        // The handler may delete the edit (an inline rename field done).
        const Ref<WidgetDeletionTicket> life = LifeTicket();
        committed.Invoke(this);
        if (!life->widget)
            return;
        // Set after the handler, which can therefore still compare the new text with the old one.
        savedText = text;
    }
    ClampAndShowCaret();
    // Must follow the clamp, which switches the caret on.
    caretVisible = 0;
    Widget::OnFocusLost();
}
