/*
 * Copies actions, polls their state and turns shortcut texts into key sets. Polling overwrites the
 * enabled and checked bytes, so a value set by hand lasts only until the next poll.
 */
#include "app/gui/GuiAction.h"

#include <algorithm>

#include "app/input/KeyCodes.h"
#include "core/system/Log.h"

// A new field must be added to this list too, otherwise copies silently get its default.
GuiAction::GuiAction(const GuiAction& other)
    : RefCounted(),
      name(other.name),
      text1(other.text1),
      text2(other.text2),
      text3(other.text3),
      shortcut(other.shortcut),
      enabled(other.enabled),
      checked(other.checked),
      global(other.global),
      isEnabled(other.isEnabled),
      isChecked(other.isChecked),
      execute(other.execute),
      update(other.update)
{
}

void GuiAction::Refresh()
{
    enabled = isEnabled.Invoke();
    checked = isChecked.Invoke();
}

bool ParseShortcut(const String& text, ShortcutEntry& out)
{
    out.keys.Clear();
    out.modifiers = 0;
    for (const String& part : text.Split("+- \t")) {
        const int32_t key = KeyNameTable::FindKey(part.CStr());
        if (key == Key::kNone) {
            LogLine::Printf("Couldn't find key code for %s", part.CStr());
            return false;
        }
        const uint32_t modifier = KeyNameTable::ModifierMask(key);
        if (modifier != 0)
            out.modifiers |= int32_t(modifier);
        else
            out.keys.Add(key);
    }
    // Sorted, so the order in which the keys were written does not matter when entries are
    // compared.
    std::sort(out.keys.begin(), out.keys.end());
    return true;
}
