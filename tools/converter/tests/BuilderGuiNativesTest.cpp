// The GUI natives: one row per option in the host's panel, fields that store
// their parsed text into the script variable.
#include "tools/converter/BuilderNatives.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "app/gui/CheckBox.h"
#include "app/gui/Edit.h"
#include "app/gui/Label.h"
#include "app/gui/Layout.h"
#include "core/system/Core.h"
#include "script/vm/VmNative.h"
#include "script/vm/VmStack.h"
#include "tools/converter/PluginHost.h"

namespace {

// Drives the GUI natives without running a script: the fixture pushes their arguments on a VmStack
// by hand, calls the native directly, and the tests read the widgets it left in the host's panel
// and tables. Plain C++ locals stand for the script variables and are passed by address, so a
// changed field shows up in the local. An address travels as one 32-bit word, which holds it whole
// only where pointers are that wide.
uint32_t GuiAddress(const void* p) { return uint32_t(reinterpret_cast<uintptr_t>(p)); }

// Takes the first four bytes of the String object itself as the stack word. memcpy runs none of
// String's copying code, so the String must outlive the native call.
uint32_t GuiHandle(const String& text)
{
    uint32_t word;
    std::memcpy(&word, static_cast<const void*>(&text), sizeof(word));
    return word;
}

class BuilderGuiNativesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Core::Init(nullptr);                     // widget type names are Names
        owned = std::make_unique<VertLayout>(0, 0);
        host.guiPanel = owned.get();
        PluginHost::SetCurrent(&host);
    }
    // The tables point at widgets the panel owns, so they are emptied before the panel goes. Both
    // steps come before Core's shut-down, since the host member itself is destroyed only after
    // TearDown.
    void TearDown() override
    {
        PluginHost::SetCurrent(nullptr);
        host.textFields.Free();
        host.checkBoxes.Free();
        owned.reset();
        Core::Shutdown();
    }
    // Pushes the variable's address first and the label last. The stack grows downwards and the
    // native must leave both words in place, so sp + 2 has to equal the old mark; the caller then
    // drops them.
    void Call(NativeFunction native, const char* label, void* variable)
    {
        const String text(label);
        uint32_t* mark = stack.sp;
        stack.Push(GuiAddress(variable));
        stack.Push(GuiHandle(text));
        native(&stack);
        EXPECT_EQ(stack.sp + 2, mark);
        stack.sp = mark;
    }
    Edit* Field(const char* label)
    {
        // FindValue gives a pointer to the table's slot, null when the label has no entry.
        Edit** edit = host.textFields.FindValue(String(label));
        return edit ? *edit : nullptr;
    }

    VmStack stack{64};
    std::unique_ptr<VertLayout> owned;
    PluginHost host;
};

TEST_F(BuilderGuiNativesTest, SliderIntShowsTheValueAndKeepsItForTextThatIsNoNumber)
{
    int32_t value = 16;
    Call(BuilderNative::GuiSliderInt, "Sides", &value);
    Edit* edit = Field("Sides");
    ASSERT_NE(edit, nullptr);
    EXPECT_STREQ(edit->GetText().CStr(), "16");
    // SetText alone reaches the variable: "x" leaves 16 standing, "-42" replaces it.
    edit->SetText(String("x"));
    EXPECT_EQ(value, 16);
    edit->SetText(String("-42"));
    EXPECT_EQ(value, -42);
    ASSERT_EQ(owned->children.count, 1);
    Widget* row = owned->children[0];
    EXPECT_EQ(row->stretch, -24.0f);
    ASSERT_EQ(row->children.count, 2) << "a label and the edit";
    EXPECT_STREQ(static_cast<Label*>(row->children[0])->text.CStr(), "Sides");
    EXPECT_EQ(row->children[1], edit);
    EXPECT_EQ(edit->stretch, 1.0f);
}

TEST_F(BuilderGuiNativesTest, SliderFloatUsesShortestFormAndParsesFloats)
{
    float value = 1.5f;
    Call(BuilderNative::GuiSliderFloat, "Scale", &value);
    Edit* edit = Field("Scale");
    ASSERT_NE(edit, nullptr);
    EXPECT_STREQ(edit->GetText().CStr(), "1.5");
    edit->SetText(String("1.23457"));
    // Exact comparison: the parsed text must give the same float as the literal.
    EXPECT_EQ(value, 1.23457f);
    edit->SetText(String("abc"));
    EXPECT_EQ(value, 1.23457f);
}

TEST_F(BuilderGuiNativesTest, EditCopiesTheTextAndCheckboxStoresTheState)
{
    String file("start.t3d");
    bool movers = false;
    Call(BuilderNative::GuiEdit, "T3D filename", &file);
    Call(BuilderNative::GuiCheckbox, "Import movers", &movers);
    Edit* edit = Field("T3D filename");
    ASSERT_NE(edit, nullptr);
    EXPECT_STREQ(edit->GetText().CStr(), "start.t3d");
    edit->SetText(String("maps/room.t3d"));
    EXPECT_STREQ(file.CStr(), "maps/room.t3d");

    CheckBox** box = host.checkBoxes.FindValue(String("Import movers"));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(owned->children.count, 2);
    EXPECT_EQ(owned->children[1]->children.count, 1) << "a check box without a label";
    (*box)->SetChecked(true);
    EXPECT_FALSE(movers) << "SetChecked fires nothing";
    (*box)->checkChanged.Invoke(*box, true);
    EXPECT_TRUE(movers);
}

TEST_F(BuilderGuiNativesTest, ALabelGivenTwiceKeepsOneEntryWithTheNewEdit)
{
    int32_t first = 1;
    int32_t second = 2;
    Call(BuilderNative::GuiSliderInt, "Size", &first);
    Call(BuilderNative::GuiSliderInt, "Size", &second);
    EXPECT_EQ(host.textFields.Count(), 1);
    EXPECT_EQ(owned->children.count, 2) << "both rows stay";
    // The table now leads to the second edit, which shows 2; the first stays in the panel but
    // can't be found by label.
    EXPECT_STREQ(Field("Size")->GetText().CStr(), "2");
}

TEST_F(BuilderGuiNativesTest, NoPanelNoRows)
{
    // The fixture still owns the panel, so the test can also check that it gained no row.
    host.guiPanel = nullptr;
    int32_t value = 3;
    Call(BuilderNative::GuiSliderInt, "Sides", &value);
    EXPECT_EQ(host.textFields.Count(), 0);
    EXPECT_EQ(owned->children.count, 0);
}

}  // namespace
