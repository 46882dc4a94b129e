/*
 * Maps key codes to names and names back to codes through one table, built on first use.
 * BuildKeyNames starts with empty strings, lays the listed names over them and generates those of
 * letters, digits, number pad digits and function keys. TheKeyNames keeps the result, which Entry
 * reads by index and FindKey searches in code order. ModifierMask works without the table.
 */
#include "app/input/KeyCodes.h"

#include <cstring>

namespace {

struct NamedKey {
    int32_t key;
    const char* names;
};

// Letters, digits and function keys are filled in by BuildKeyNames.
constexpr NamedKey kNamedKeys[] = {
    {Key::kNone, "None"},
    {Key::kShift, "Shift|Shft"},
    {Key::kControl, "Control|Ctrl"},
    {Key::kAlt, "Alt"},
    {Key::kWin, "Win|Cmd"},
    {Key::kMenu, "Menu"},
    {Key::kPause, "Pause"},
    {Key::kCapsLock, "CapsLock|Caps"},
    {Key::kBackspace, "Backspace|Back"},
    {Key::kTab, "Tab"},
    {Key::kTilde, "Tilde|~"},
    {Key::kEnter, "Enter|Return"},
    {Key::kUp, "Up"},
    {Key::kDown, "Down|Dn"},
    {Key::kLeft, "Left|Lt"},
    {Key::kRight, "Right|Rt"},
    {Key::kEscape, "Escape|Esc"},
    {Key::kSpace, "Space|SpaceBar"},
    {Key::kApostrophe, "Apostrophe"},
    {Key::kComma, "Comma|,"},
    {Key::kMinus, "Minus|-"},
    {Key::kDot, "Dot|."},
    {Key::kSlash, "Slash|/"},
    {Key::kSemicolon, "Semicolon|;"},
    {Key::kEquals, "Equals|="},
    {Key::kLeftBracket, "["},
    {Key::kBackslash, "Backslash"},
    {Key::kRightBracket, "]"},
    {Key::kHome, "Home"},
    {Key::kEnd, "End"},
    {Key::kInsert, "Insert|Ins"},
    {Key::kDelete, "Delete|Del"},
    {Key::kPageUp, "PageUp|PgUp"},
    {Key::kPageDown, "PageDown|PgDn"},
    {Key::kPrintScreen, "PrnScr|PrintScreen"},
    {Key::kScrollLock, "ScrollLock|Scroll"},
    {Key::kNumLock, "NumLock"},
    {Key::kNumPlus, "NumPlus"},
    {Key::kNumMinus, "NumMinus"},
    {Key::kNumMultiply, "NumMul"},
    {Key::kNumDivide, "NumDiv"},
    {Key::kNumEnter, "NumEnter"},
    {Key::kNumDot, "NumDot"},
};

// Every generated name fits: "Num9", "F12", one letter or digit.
constexpr int32_t kGeneratedNameSize = 5;

// An entry points at a string literal for a listed or unnamed key, or at the key's own row of
// generated.
struct KeyNames {
    const char* entries[Key::kCount];
    char generated[Key::kCount][kGeneratedNameSize];
};

KeyNames BuildKeyNames()
{
    KeyNames names = {};
    // The zeroed record holds null pointers; the empty string lets EntryHasName dereference the
    // entry of an unnamed code.
    for (const char*& entry : names.entries)
        entry = "";
    for (const NamedKey& named : kNamedKeys)
        names.entries[named.key] = named.names;
    // With asChar, number is the character itself; otherwise it is written in decimal after
    // prefix, with room for two digits at most. Prefix "F" and 12 give 'F', '0' + 1, '0' + 2 and
    // the terminator; "Num" and 9 fill all five bytes of a row.
    auto generate = [&names](int32_t key, const char* prefix, int32_t number, bool asChar) {
        char* text = names.generated[key];
        if (asChar) {
            text[0] = char(number);
            text[1] = 0;
        } else {
            const size_t prefixLength = std::strlen(prefix);
            std::memcpy(text, prefix, prefixLength);
            char* at = text + prefixLength;
            if (number >= 10)
                *at++ = char('0' + number / 10);
            *at++ = char('0' + number % 10);
            *at = 0;
        }
        names.entries[key] = text;
    };
    for (int32_t i = 0; i < 10; ++i) {
        generate(Key::k0 + i, "", '0' + i, true);
        generate(Key::kNum0 + i, "Num", i, false);
    }
    for (int32_t i = 0; i < 26; ++i)
        generate(Key::kA + i, "", 'A' + i, true);
    // Names count from 1 and codes from kF1, so i = 11 puts "F12" at code 123.
    for (int32_t i = 0; i < 12; ++i)
        generate(Key::kF1 + i, "F", i + 1, false);
    return names;
}

const KeyNames& TheKeyNames()
{
    // Initialized once, even when several threads make the first call together.
    static const KeyNames names = BuildKeyNames();
    return names;
}

char FoldAsciiCase(char c)
{
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

// Whether one "|"-separated alternative of entry equals name, ASCII case ignored.
bool EntryHasName(const char* entry, const char* name, size_t nameLength)
{
    while (*entry) {
        const char* end = std::strchr(entry, '|');
        const size_t length = end ? size_t(end - entry) : std::strlen(entry);
        // Comparing lengths first keeps a prefix from matching and keeps i inside name. For "ctrl"
        // against "Control|Ctrl", 7 differs from 4, so the search moves past the bar and matches
        // the second alternative.
        if (length == nameLength) {
            size_t i = 0;
            while (i < length && FoldAsciiCase(entry[i]) == FoldAsciiCase(name[i]))
                ++i;
            if (i == length)
                return true;
        }
        if (!end)
            break;
        entry = end + 1;
    }
    return false;
}

}  // namespace

namespace KeyNameTable {

const char* Entry(int32_t key)
{
    return key >= 0 && key < Key::kCount ? TheKeyNames().entries[key] : "";
}

int32_t FindKey(const char* name)
{
    if (!name || !*name)
        return Key::kNone;
    const size_t nameLength = std::strlen(name);
    // The lowest matching code wins. A name that itself contains "|" finds nothing, because
    // alternatives are cut at the bars.
    for (int32_t key = 0; key < Key::kCount; ++key)
        if (EntryHasName(TheKeyNames().entries[key], name, nameLength))
            return key;
    return Key::kNone;
}

uint32_t ModifierMask(int32_t key)
{
    // Codes are not bits: Alt is code 3 but bit 4, so each modifier is mapped by hand.
    switch (key) {
    case Key::kShift: return KeyModifier::kShift;
    case Key::kControl: return KeyModifier::kControl;
    case Key::kAlt: return KeyModifier::kAlt;
    case Key::kWin: return KeyModifier::kWin;
    default: return 0;
    }
}

}  // namespace KeyNameTable
