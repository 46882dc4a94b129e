// The names scripts show for key codes and gamepad buttons. Codes compare
// unsigned, so negative ones fall outside the tables and name nothing.
#include "engine/objects/GlobalNatives.h"

#include <array>
#include <cstdint>

#include "script/vm/VmStack.h"

namespace Engine::GlobalNative {

namespace {

// Valid codes are 0 to 191; the highest one named below is 164.
constexpr uint32_t kKeyCodeCount = 192;

struct NamedKey {
    uint32_t code;
    const char* name;
};

// Codes missing here either come from kKeyRuns or stay unnamed, such as 11 and 12. A code of 192
// or more would index past the array in BuildKeyNames and stop the build.
constexpr NamedKey kNamedKeys[] = {
    {0, "None"},         {1, "Shift"},         {2, "Control"},       {3, "Alt"},          {4, "Win"},
    {5, "Menu"},         {6, "Pause"},         {7, "CapsLock"},      {8, "Backspace"},    {9, "Tab"},
    {10, "Tilde"},       {13, "Enter"},        {14, "Up"},           {15, "Down"},        {16, "Left"},
    {17, "Right"},       {27, "Escape"},       {32, "Space"},        {39, "Apostrophe"},  {44, "Comma"},
    {45, "Minus"},       {46, "Dot"},          {47, "Slash"},        {59, "Semicolon"},   {61, "Equals"},
    {91, "["},           {92, "Backslash"},    {93, "]"},            {96, "Home"},        {97, "End"},
    {98, "Insert"},      {99, "Delete"},       {100, "PageUp"},      {101, "PageDown"},   {102, "PrnScr"},
    {103, "ScrollLock"}, {134, "NumLock"},     {135, "NumPlus"},     {136, "NumMinus"},   {137, "NumMul"},
    {138, "NumDiv"},     {139, "NumEnter"},    {140, "NumDot"},      {160, "MouseLeft"},  {161, "MouseRight"},
    {162, "MouseMiddle"}, {163, "MouseWheelUp"}, {164, "MouseWheelDown"},
};

// The digits, letters, function keys and keypad digits run in code order.
struct KeyRun {
    uint32_t first;
    const char* names;                            // NUL-separated, one per code
    uint32_t count;
};

// The digits need the full \000 escape: an octal escape takes up to three digits, so "\01" would
// be one character instead of a NUL and a "1". Before a letter, \0 is enough.
constexpr KeyRun kKeyRuns[] = {
    {48, "0\0001\0002\0003\0004\0005\0006\0007\0008\0009", 10},
    {65, "A\0B\0C\0D\0E\0F\0G\0H\0I\0J\0K\0L\0M\0N\0O\0P\0Q\0R\0S\0T\0U\0V\0W\0X\0Y\0Z", 26},
    {112, "F1\0F2\0F3\0F4\0F5\0F6\0F7\0F8\0F9\0F10\0F11\0F12", 12},
    {124, "Num0\0Num1\0Num2\0Num3\0Num4\0Num5\0Num6\0Num7\0Num8\0Num9", 10},
};

constexpr std::array<const char*, kKeyCodeCount> BuildKeyNames()
{
    std::array<const char*, kKeyCodeCount> names{};
    // Codes that get no name keep this empty text, so a lookup never yields a null pointer.
    for (const char*& name : names)
        name = "";
    for (const NamedKey& key : kNamedKeys)
        names[key.code] = key.name;
    // Runs are written last and would replace a named key with the same code; at present no code
    // is in both tables.
    for (const KeyRun& run : kKeyRuns) {
        const char* name = run.names;
        // For the run at 112, the first pass stores "F1" at 112, then steps over it and its NUL to
        // "F2" for 113. The final pass ends just past the literal's own terminator, which is never
        // read. The count must not exceed the names in the literal.
        for (uint32_t i = 0; i < run.count; ++i) {
            names[run.first + i] = name;
            while (*name != '\0')
                ++name;
            ++name;
        }
    }
    return names;
}

// Evaluated at compile time; the entries point into string literals, so they stay valid for the
// whole run.
constexpr std::array<const char*, kKeyCodeCount> kKeyNames = BuildKeyNames();

// The position is the button's number, for example 11 for "A", so the order must not change.
constexpr const char* kGamepadButtonNames[] = {
    "None",      "DPadUp",     "DPadDown",     "DPadLeft", "DPadRight", "Start", "Back", "LeftThumb", "RightThumb",
    "LeftShoulder", "RightShoulder", "A", "B", "X", "Y", "LeftTrigger", "RightTrigger",
};
// Catches an added or dropped name, but not two that are swapped.
static_assert(std::size(kGamepadButtonNames) == 17);

}  // namespace

void KeyCodeName(VmStack* stack)
{
    const uint32_t code = *stack->At(0);
    // Code 66 gives "B", the second name of the run at 65; code 192 and above give the empty
    // string.
    stack->SetStringAt(1, String(code < kKeyCodeCount ? kKeyNames[code] : ""));
}

void GamepadButtonName(VmStack* stack)
{
    const uint32_t button = *stack->At(0);
    stack->SetStringAt(1, String(button < std::size(kGamepadButtonNames) ? kGamepadButtonNames[button] : ""));
}

}  // namespace Engine::GlobalNative
