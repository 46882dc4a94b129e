// Widget: actions and keyboard shortcuts.
#include <algorithm>

#include "app/gui/GuiSystem.h"
#include "app/gui/WidgetDeletion.h"

void Widget::AddAction(const GuiAction& prototype)
{
    if (!prototype.shortcut.IsEmpty()) {
        ShortcutEntry entry;
        // A shortcut that does not parse is skipped, but the action is still registered and can be
        // found by name.
        if (ParseShortcut(prototype.shortcut, entry)) {
            // The entry keeps the name, not the action, so a replacement registered later is the
            // one that runs.
            entry.name = prototype.name;
            entry.global = prototype.global;
            shortcuts.Add(entry);
        }
    }
    actions.FindOrAdd(prototype.name).Value() = Ref<GuiAction>(new GuiAction(prototype));
    Invalidate();
}

void Widget::AddGlobalAction(const GuiAction& prototype)
{
    GuiAction copy(prototype);
    copy.global = 1;
    AddAction(copy);
}

GuiAction* Widget::FindAction(const String& actionName)
{
    // The nearest widget wins: an action here hides one of the same name on an ancestor.
    for (Widget* w = this; w; w = w->parent)
        if (Ref<GuiAction>* action = w->actions.FindValue(actionName))
            return action->Get();
    return nullptr;
}

bool Widget::MatchShortcut(int32_t key, bool pressed, bool globalOnly)
{
    if (!pressed || shortcuts.count == 0)
        return false;
    GuiSystem* gui = GetGuiSystem();
    if (gui && gui->IsMenuOpen())
        return false;
    const int32_t modifiers = GetModifiers();
    Array<int32_t> keys;
    GetPressedKeys(keys);
    // The polled state may not include the key being handled, so it is added. Sorting restores
    // ascending order for the element-by-element comparison below: 30, 50 plus 40 becomes 30, 40,
    // 50.
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) {
        keys.Add(key);
        std::sort(keys.begin(), keys.end());
    }
    for (const ShortcutEntry& entry : shortcuts) {
        if (globalOnly && !entry.global)
            continue;
        // The match is exact, so one extra held key or modifier defeats it. The counts are
        // compared first because std::equal reads as many elements from entry.keys as keys holds.
        if (entry.modifiers != modifiers || entry.keys.count != keys.count ||
            !std::equal(keys.begin(), keys.end(), entry.keys.begin()))
            continue;
        // Held while it runs: the action may replace itself.
        const Ref<GuiAction> action(FindAction(entry.name));
        // The first matching entry decides. If its action is missing or disabled, later entries
        // with the same keys are not tried.
        if (!action || !action->enabled)
            return false;
        action->execute.Invoke();
        return true;
    }
    return false;
}

bool Widget::HandleShortcut(int32_t key, bool pressed, bool globalOnly)
{
    if (globalOnly) {
        GuiSystem* gui = GetGuiSystem();
        if (gui && gui->HasModal())
            return false;
    }
    return MatchShortcut(key, pressed, globalOnly);
}

namespace {

// A child that fails this test shields its whole subtree, since the broadcast does not descend
// into it.
bool TakesKeyBroadcast(const Widget& w)
{
    return w.HasFlags(WF_VISIBLE) && !w.HasFlags(WF_DISABLED | WF_FOCUSABLE);
}

}  // namespace

void Widget::BroadcastKey(int32_t key, bool pressed)
{
    // A shortcut below may delete this widget (a cancel button's action
    // closing its dialog), and so may the key itself.
    const Ref<WidgetDeletionTicket> life = LifeTicket();
    for (int32_t i = 0; i < children.count; ++i) {
        if (TakesKeyBroadcast(*children[i]))
            children[i]->BroadcastKey(key, pressed);
        // Tested before the loop reads children again, as this widget may be gone. A shortcut that
        // ran below does not end the broadcast: the remaining siblings and this widget still get
        // the key.
        if (!life->widget)
            return;
    }
    if (!TakesKeyBroadcast(*this))
        return;
    OnKeyDown(key, pressed);
    if (life->widget)
        MatchShortcut(key, pressed, false);
}

void Widget::BroadcastChar(int32_t codePoint)
{
    for (int32_t i = 0; i < children.count; ++i)
        if (TakesKeyBroadcast(*children[i]))
            children[i]->BroadcastChar(codePoint);
    if (TakesKeyBroadcast(*this))
        OnChar(codePoint);
}
