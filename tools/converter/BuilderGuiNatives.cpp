// The GUI natives of BrushBuilder: option rows in the plugin host's panel,
// each bound to a variable of the plugin object.
#include "tools/converter/BuilderNatives.h"

#include <cstdint>
#include <cstdio>

#include "app/gui/CheckBox.h"
#include "app/gui/Edit.h"
#include "app/gui/Label.h"
#include "app/gui/Layout.h"
#include "core/io/MemoryStream.h"
#include "core/lex/NumberParse.h"
#include "script/vm/VmSlots.h"
#include "script/vm/VmStack.h"
#include "tools/converter/PluginHost.h"

namespace {

constexpr float kGuiRowStretch = -24.0f;        // fixed pixels: one row of the panel
constexpr float kGuiWidgetStretch = 1.0f;       // an equal share of the row

template <typename T>
T* GuiVariableArg(const VmStack* stack)
{
    return reinterpret_cast<T*>(uintptr_t(stack->sp[1]));
}

HorzLayout* AddGuiRow(VertLayout& panel)
{
    auto* row = new HorzLayout(0, 0);
    panel.AddChild(row, kGuiRowStretch, -1);
    return row;
}

// A row with the label and an edit; the edit is entered under the label (a
// label already present keeps its entry and gets the new edit).
Edit* AddFieldRow(PluginHost& host, const String& text, const String& value)
{
    HorzLayout* row = AddGuiRow(*host.guiPanel);
    auto* label = new Label();
    row->AddChild(label, kGuiWidgetStretch, -1);
    label->SetText(text);
    auto* edit = new Edit();
    row->AddChild(edit, kGuiWidgetStretch, -1);
    edit->SetText(value);
    host.textFields.FindOrAdd(text).Value() = edit;
    return edit;
}

// How a numeric field shows its variable and reads its text back; a text
// that is no whole number of the type leaves the variable as it was.
template <typename T>
struct GuiNumber;

template <>
struct GuiNumber<int32_t> {
    static String Format(int32_t value)
    {
        char text[16];
        std::snprintf(text, sizeof(text), "%d", value);
        return String(text);
    }
    static int32_t Parse(Stream& stream, const char** error) { return ParseIntFromStream(stream, error); }
};

template <>
struct GuiNumber<float> {
    static String Format(float value)
    {
        char text[64];
        std::snprintf(text, sizeof(text), "%g", double(value));
        return String(text);
    }
    static float Parse(Stream& stream, const char** error) { return ParseFloatFromStream(stream, error); }
};

template <typename T>
void ParseGuiNumber(const String& text, T& out)
{
    MemoryStream stream = MemoryStream::FromBuffer(text.CStr(), text.Length());
    const char* error = nullptr;
    const T value = GuiNumber<T>::Parse(stream, &error);
    if (!error)
        out = value;
}

PluginHost* GuiHost()
{
    PluginHost* host = PluginHost::Current();
    return host && host->guiPanel ? host : nullptr;
}

// GuiSliderInt and GuiSliderFloat: an edit row bound to a number variable.
template <typename T>
void AddGuiNumberField(VmStack* stack)
{
    PluginHost* host = GuiHost();
    if (!host)
        return;
    T* variable = GuiVariableArg<T>(stack);
    Edit* edit = AddFieldRow(*host, VmSlot::StringAt(stack->sp), GuiNumber<T>::Format(*variable));
    edit->textChanged.BindLambda([variable](Edit* changed) { ParseGuiNumber(changed->GetText(), *variable); });
}

}  // namespace

namespace BuilderNative {

void GuiSliderInt(VmStack* stack) { AddGuiNumberField<int32_t>(stack); }

void GuiSliderFloat(VmStack* stack) { AddGuiNumberField<float>(stack); }

void GuiEdit(VmStack* stack)
{
    PluginHost* host = GuiHost();
    if (!host)
        return;
    String* variable = &VmSlot::StringAt(stack->sp[1]);
    Edit* edit = AddFieldRow(*host, VmSlot::StringAt(stack->sp), *variable);
    edit->textChanged.BindLambda([variable](Edit* changed) { *variable = changed->GetText(); });
}

void GuiCheckbox(VmStack* stack)
{
    PluginHost* host = GuiHost();
    if (!host)
        return;
    bool* variable = GuiVariableArg<bool>(stack);
    const String& text = VmSlot::StringAt(stack->sp);
    HorzLayout* row = AddGuiRow(*host->guiPanel);
    auto* box = new CheckBox();
    row->AddChild(box, kGuiWidgetStretch, -1);
    box->SetText(text);
    box->SetChecked(*variable);
    host->checkBoxes.FindOrAdd(text).Value() = box;
    box->checkChanged.BindLambda([variable](CheckBox*, bool state) { *variable = state; });
}

}  // namespace BuilderNative
