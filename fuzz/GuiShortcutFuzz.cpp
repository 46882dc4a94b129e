// Arbitrary text as the shortcut of an action (key bindings may come from a
// settings file), registered on the root of a GUI system, then matched
// against a press of the key that the input's last byte names. An entry that is made
// must name a key list in ascending order without modifier keys, all of
// them keys of the table, and modifier bits within Shift, Control, Alt and
// Win.
// fuzz-libraries: app
#include <cstddef>
#include <cstdint>

#include "app/gui/GuiSystem.h"
#include "app/input/KeyCodes.h"
#include "core/system/Core.h"
#include "fuzz/FuzzSupport.h"

namespace {

void CheckEntryGuiShortcutFuzz(const ShortcutEntry& entry)
{
    FuzzCheck((entry.modifiers & ~15) == 0);
    for (int32_t i = 0; i < entry.keys.count; ++i) {
        const int32_t key = entry.keys[i];
        FuzzCheck(key > 0 && key < Key::kCount);
        FuzzCheck(KeyNameTable::ModifierMask(key) == 0);
        FuzzCheck(i == 0 || entry.keys[i - 1] <= key);
    }
}

void RegisterGuiShortcutFuzz(const uint8_t* data, int32_t size)
{
    Ref<GuiSystem> gui(new GuiSystem(false));
    int32_t runs = 0;
    GuiAction action;
    action.name = String("fuzz");
    action.shortcut = String(reinterpret_cast<const char*>(data), size);
    action.execute = Delegate<void()>::FromLambda([&runs] { ++runs; });
    gui->AddAction(action);
    gui->AddGlobalAction(action);
    Widget* root = gui->GetRoot();
    FuzzCheck(root->actions.Count() == 1);
    FuzzCheck(root->shortcuts.count == 0 || root->shortcuts.count == 2);
    for (const ShortcutEntry& entry : root->shortcuts)
        CheckEntryGuiShortcutFuzz(entry);
    // Without an application no key is held: only an entry of this one key
    // and no modifier matches. The key broadcast from the root runs it once.
    const int32_t key = size > 0 ? data[size - 1] % Key::kCount : 0;
    bool matches = false;
    for (const ShortcutEntry& entry : root->shortcuts)
        matches |= entry.modifiers == 0 && entry.keys.count == 1 && entry.keys[0] == key;
    gui->HandleEvent(InputEvent::Key(key, true));
    gui->Tick(0.0f);
    FuzzCheck(runs == (matches ? 1 : 0));
    FuzzCheck(root->HandleShortcut(key, true, true) == matches);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Core::Init(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 12))
        return 0;
    FuzzTrapOnLeak([=] { RegisterGuiShortcutFuzz(data, int32_t(size)); });
    return 0;
}
