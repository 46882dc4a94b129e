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

// The text parsed whole by parse, or false.
template <typename T, typename Parse>
bool ParseGuiText(const String& text, Parse parse, T& out)
{
    MemoryStream stream = MemoryStream::FromBuffer(text.CStr(), text.Length());
    const char* error = nullptr;
    const T value = parse(stream, &error);
    if (error)
        return false;
    out = value;
    return true;
}

PluginHost* GuiHost()
{
    PluginHost* host = PluginHost::Current();
    return host && host->guiPanel ? host : nullptr;
}

String FormatGuiValue(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof(text), format, value);
    return String(text);
}

}  // namespace

namespace BuilderNative {

void GuiSliderInt(VmStack* stack)
{
    PluginHost* host = GuiHost();
    if (!host)
        return;
    int32_t* variable = GuiVariableArg<int32_t>(stack);
    char text[16];
    std::snprintf(text, sizeof(text), "%d", *variable);
    Edit* edit = AddFieldRow(*host, VmSlot::StringAt(stack->sp), String(text));
    edit->textChanged.BindLambda([variable](Edit* changed) {
        ParseGuiText<int32_t>(changed->GetText(), [](Stream& s, const char** e) { return ParseIntFromStream(s, e); },
                              *variable);
    });
}

void GuiSliderFloat(VmStack* stack)
{
    PluginHost* host = GuiHost();
    if (!host)
        return;
    float* variable = GuiVariableArg<float>(stack);
    Edit* edit = AddFieldRow(*host, VmSlot::StringAt(stack->sp), FormatGuiValue("%g", double(*variable)));
    edit->textChanged.BindLambda([variable](Edit* changed) {
        ParseGuiText<float>(changed->GetText(), [](Stream& s, const char** e) { return ParseFloatFromStream(s, e); },
                            *variable);
    });
}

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
