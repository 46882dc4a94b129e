// The built-in look of every widget kind, used where the skin defines nothing.
#include "app/gui/GuiStyles.h"

namespace {

// The element indexes the table with no range check, so it must lie between 0 and 41;
// kElementCheckbox is 19 and gives "checkbox".
String GuiStyleName(GuiElement element) { return String(kGuiElementNames[element]); }

}  // namespace

// Name, font and the six single colours keep their values here, so SetDefaults assigns those
// itself.
void CodeEditStyle::Reset()
{
    for (Image::Color& color : syntax)
        color = Image::Color();
    wide = 0;
    word = 0;
    half = 0;
    byte = 0;
}

// Every field of every record is assigned, so a repeated call gives the same result whatever the
// records held before. The braces fill members in declaration order: reordering the fields of a
// struct in GuiStyles.h silently swaps colours here. The font is kept as a raw pointer and must
// outlive its use through the records.
void GuiStyles::SetDefaults(Canvas2D* font)
{
    label[0] = {GuiStyleName(kElementLabel), font, StyleColor(0xff000000)};
    label[1] = {GuiStyleName(kElementLabelDisabled), font, StyleColor(0xffa0a0a0)};

    // Records run normal, disabled, pushed, hovered while the enum runs normal, over, pushed,
    // disabled, so match names by state and not by counting up from kElementButton.
    button[0] = {GuiStyleName(kElementButton), font, StyleColor(0xff000000), StyleColor(0xffc0c0c0),
                 StyleColor(0xff404040), StyleColor(0xff404040)};
    // This slot stays unset, so code that reads it must cope with an empty name and a null font.
    button[1] = ButtonStyle();
    button[2] = {GuiStyleName(kElementButtonPushed), font, StyleColor(0xff000000), StyleColor(0xff606060),
                 StyleColor(0xff202020), StyleColor(0xff202020)};
    button[3] = {GuiStyleName(kElementButtonOver), font, StyleColor(0xff000000), StyleColor(0xffe0e0e0),
                 StyleColor(0xff404040), StyleColor(0xff404040)};
    // The top byte is alpha: 0x00c0c0c0 holds a grey of 192 with alpha 0, while the pushed and
    // hovered records below have alpha 255.
    toolButton[0] = {GuiStyleName(kElementToolButton), font, StyleColor(0xff000000), StyleColor(0x00c0c0c0),
                     StyleColor(0x00404040), StyleColor(0x00404040)};
    toolButton[1] = {GuiStyleName(kElementToolButtonDisabled), font, StyleColor(0xff000000),
                     StyleColor(0x00e0e0e0), StyleColor(0x00404040), StyleColor(0x00404040)};
    toolButton[2] = {GuiStyleName(kElementToolButtonPushed), font, StyleColor(0xff000000), StyleColor(0xffe0e0e0),
                     StyleColor(0xff404040), StyleColor(0xff404040)};
    toolButton[3] = {GuiStyleName(kElementToolButtonOver), font, StyleColor(0xff000000), StyleColor(0xffe0e0e0),
                     StyleColor(0xff404040), StyleColor(0xff404040)};

    edit[0] = {GuiStyleName(kElementEdit), font, StyleColor(0xff000000), StyleColor(0xffffffff),
               StyleColor(0xff101010), StyleColor(0xffffffff), StyleColor(0xc0ff3010)};
    edit[1] = EditStyle();

    codeEdit.Reset();
    codeEdit.name = GuiStyleName(kElementCodeEdit);
    codeEdit.font = font;
    // Only syntax colours 0 to 7 get values; 8 to 14 stay as Reset left them, so Reset has to run
    // first. Red is the lowest byte: 0xff0000ff is pure red, 0xff980000 a blue of 152.
    const uint32_t syntax[8] = {0xff000000, 0xff0000ff, 0xff008000, 0xff000000,
                                0xff980000, 0xffe02020, 0xff008000, 0xffc02080};
    for (int32_t i = 0; i < 8; ++i)
        codeEdit.syntax[i] = StyleColor(syntax[i]);
    codeEdit.text = StyleColor(0xff000000);
    codeEdit.background = StyleColor(0xffffffff);
    codeEdit.border = StyleColor(0xff101010);
    // Reset does not reach this colour or color6, so both are cleared by hand.
    codeEdit.color4 = Image::Color();
    codeEdit.currentLine = StyleColor(0xffffd6ad);
    codeEdit.color6 = Image::Color();

    scrollBar[0] = {GuiStyleName(kElementScrollbarBackground), GuiStyleName(kElementScrollbarSlider),
                    StyleColor(0xffffffff), StyleColor(0x80808080)};
    scrollBar[1] = {GuiStyleName(kElementScrollbarBackground), GuiStyleName(kElementScrollbarSliderOver),
                    StyleColor(0xffffffff), StyleColor(0x80808080)};

    checkBox[0] = {GuiStyleName(kElementCheckbox), font, StyleColor(0xffffffff), StyleColor(0xc0c0c0c0)};
    checkBox[1] = CheckBoxStyle();
    checkBox[2] = {GuiStyleName(kElementCheckboxChecked), font, StyleColor(0xffffffff), StyleColor(0xc0c0c0c0)};
    checkBox[3] = CheckBoxStyle();

    listBox[0] = {GuiStyleName(kElementListbox), StyleColor(0xffffffff), StyleColor(0xfff4f4f4),
                  StyleColor(0xff808080), StyleColor(0xff202020)};
    listBox[1] = {GuiStyleName(kElementListboxDisabled), StyleColor(0xffffffff), StyleColor(0xfff4f4f4),
                  StyleColor(0xff808080), StyleColor(0xff202020)};
    listItem[0] = {GuiStyleName(kElementListboxItem), font, StyleColor(0xff000000), StyleColor(0xffffffff)};
    listItem[1] = {GuiStyleName(kElementListboxItemOdd), font, StyleColor(0xff000000), StyleColor(0xfff4f4f4)};
    // Hovered and selected rows share r 16, g 48, b 128 and differ in alpha, 128 here and 255 for
    // selected.
    listItem[2] = {GuiStyleName(kElementListboxItemOver), font, StyleColor(0xffffffff), StyleColor(0x80803010)};
    listItem[3] = {GuiStyleName(kElementListboxItemSelected), font, StyleColor(0xffffffff),
                   StyleColor(0xff803010)};
    listItem[4] = {GuiStyleName(kElementListboxItemDisabled), font, StyleColor(0xff808080),
                   StyleColor(0xff303030)};

    // Both progress records name the bar; the progress element is for skins.
    progress[0] = {GuiStyleName(kElementProgressbar), 0, StyleColor(0xff000000), StyleColor(0xffffffff)};
    // The 0 after the name fills the word field; this struct has no font member.
    progress[1] = {GuiStyleName(kElementProgressbar), 0, StyleColor(0xffffffff), StyleColor(0xffff3020)};
    tooltip = {GuiStyleName(kElementTooltip), 0, StyleColor(0xff000000), StyleColor(0xffe0e0e0),
               StyleColor(0xff000000)};
    // Light grey comes first and black second, the reverse of the normal item records below, so
    // colours cannot be copied across by position.
    menu = {GuiStyleName(kElementMenu), 0, StyleColor(0xffe0e0e0), StyleColor(0xff000000)};
    menuItem[0] = {GuiStyleName(kElementMenuItem), 0, StyleColor(0xff000000), StyleColor(0xffe0e0e0), {}};
    menuItem[1] = {GuiStyleName(kElementMenuItemOver), 0, StyleColor(0xff000000), StyleColor(0xffffe0e0), {}};
    menuItem[2] = {GuiStyleName(kElementMenuItemDisabled), 0, StyleColor(0xffc0c0c0), StyleColor(0xffe0e0e0), {}};
    // Index 2 means open in this array but disabled in menuItem.
    menuBarItem[0] = {GuiStyleName(kElementMenubarItem), 0, StyleColor(0xff000000), StyleColor(0xffe0e0e0), {}};
    menuBarItem[1] = {GuiStyleName(kElementMenubarItemOver), 0, StyleColor(0xff000000), StyleColor(0xffffe0e0),
                      {}};
    menuBarItem[2] = {GuiStyleName(kElementMenubarItemOpen), 0, StyleColor(0xff000000), StyleColor(0xffe0e0e0),
                      {}};
}
