#pragma once
// The GUI system's two vocabularies for widget looks: the 42 skin element
// names under which a skin defines frames, fonts and sounds for the built-in
// widget kinds, and the default style records per widget kind and state (the
// element name to look up, a fallback font, the colours used when the skin
// defines nothing). GuiSystem::Init fills the records.
//
// Style colours are written as 32-bit words whose bytes, lowest first, are
// r, g, b, a: StyleColor(0xc0ff3010) is r 16, g 48, b 255, a 192.
#include <cstdint>

#include "core/text/String.h"
#include "image/Color.h"

class Canvas2D;

constexpr Image::Color StyleColor(uint32_t word)
{
    return Image::Color(uint8_t(word), uint8_t(word >> 8), uint8_t(word >> 16), uint8_t(word >> 24));
}

enum GuiElement : int32_t {
    kElementButton, kElementButtonOver, kElementButtonPushed, kElementButtonDisabled,
    kElementButtonEnter, kElementButtonExit, kElementButtonPush, kElementButtonRelease,  // 4 to 9: sounds
    kElementButtonClick, kElementButtonClickDisabled,
    kElementToolButton, kElementToolButtonOver, kElementToolButtonPushed, kElementToolButtonDisabled,
    kElementScrollbarSlider, kElementScrollbarSliderOver, kElementScrollbarBackground,
    kElementEdit, kElementEditDisabled, kElementCheckbox, kElementCheckboxChecked, kElementCheckboxDisabled,
    kElementCodeEdit, kElementLabel, kElementLabelDisabled, kElementListbox, kElementListboxDisabled,
    kElementListboxItem, kElementListboxItemOdd, kElementListboxItemOver, kElementListboxItemSelected,
    kElementListboxItemDisabled, kElementProgressbar, kElementProgressbarProgress, kElementTooltip,
    kElementMenu, kElementMenuItem, kElementMenuItemDisabled, kElementMenuItemOver, kElementMenubarItem,
    kElementMenubarItemOver, kElementMenubarItemOpen, kGuiElementCount
};
static_assert(kGuiElementCount == 42);

inline constexpr const char* kGuiElementNames[kGuiElementCount] = {
    "button", "button_over", "button_pushed", "button_disabled", "button_enter", "button_exit", "button_push",
    "button_release", "button_click", "button_click_disabled", "tool_button", "tool_button_over",
    "tool_button_pushed", "tool_button_disabled", "scrollbar_slider", "scrollbar_slider_over",
    "scrollbar_background", "edit", "edit_disabled", "checkbox", "checkbox_checked", "checkbox_disabled",
    "code_edit", "label", "label_disabled", "listbox", "listbox_disabled", "listbox_item", "listbox_item_odd",
    "listbox_item_over", "listbox_item_selected", "listbox_item_disabled", "progressbar", "progressbar_progress",
    "tooltip", "menu", "menu_item", "menu_item_disabled", "menu_item_over", "menubar_item", "menubar_item_over",
    "menubar_item_open"};

// An unset record keeps an empty name, a null font and zero colours.
struct LabelStyle {
    String name;
    Canvas2D* font = nullptr;
    Image::Color text;
};

struct ButtonStyle {
    String name;
    Canvas2D* font = nullptr;
    Image::Color text, background, border, shadow;
};

struct EditStyle {
    String name;
    Canvas2D* font = nullptr;
    Image::Color text, background, border, selectedText, selection;
};

struct CodeEditStyle {
    static constexpr int32_t kSyntaxColorCount = 15;

    String name;
    Canvas2D* font = nullptr;
    Image::Color syntax[kSyntaxColorCount];
    Image::Color text, background, border, color4, currentLine, color6;
    uint64_t wide = 0;
    uint32_t word = 0;
    uint16_t half = 0;
    uint8_t byte = 0;

    void Reset();                                         // the syntax colours and the trailing fields zeroed
};

struct ScrollBarStyle {
    String name;
    String sliderName;
    Image::Color color0, color1;
};

struct CheckBoxStyle {
    String name;
    Canvas2D* font = nullptr;
    Image::Color text, second;
};

struct ListBoxStyle {
    String name;
    Image::Color color0, color1, color2, color3;
};

struct ListItemStyle {
    String name;
    Canvas2D* font = nullptr;
    Image::Color text, background;
};

struct ProgressStyle {
    String name;
    uint32_t word = 0;
    Image::Color color0, color1;
};

struct TooltipStyle {
    String name;
    uint32_t word = 0;
    Image::Color text, background, border;
};

struct MenuStyle {
    String name;
    uint32_t word = 0;
    Image::Color color0, color1;
};

struct MenuItemStyle {
    String name;
    uint32_t word = 0;
    Image::Color color0, color1, color2;
};

// Every record of the GUI system, indexed by state where a kind has several.
struct GuiStyles {
    LabelStyle label[2];                                  // normal, disabled
    ButtonStyle button[4];                                // normal, disabled, pushed, hovered
    ButtonStyle toolButton[4];
    EditStyle edit[2];                                    // normal, disabled
    CodeEditStyle codeEdit;
    ScrollBarStyle scrollBar[2];                          // normal, hovered
    CheckBoxStyle checkBox[4];                            // normal, disabled, checked, (unset)
    ListBoxStyle listBox[2];
    ListItemStyle listItem[5];                            // normal, odd, hovered, selected, disabled
    ProgressStyle progress[2];
    TooltipStyle tooltip;
    MenuStyle menu;
    MenuItemStyle menuItem[3];                            // normal, hovered, disabled
    MenuItemStyle menuBarItem[3];                         // normal, hovered, open

    // The built-in defaults, font standing for the default font.
    void SetDefaults(Canvas2D* font);
};
