#pragma once
// The engine's key codes, 0 to 192 (0 is no key), and their names.
//
// Letters and digits are their upper-case ASCII codes. Each code has one
// entry in the name table: empty for an unnamed code, else one or more names
// separated by "|", the first being the display name. Mouse buttons and the
// wheel are not keys: they arrive as mouse events.
#include <cstdint>

namespace Key {
constexpr int32_t kNone = 0;
constexpr int32_t kShift = 1;
constexpr int32_t kControl = 2;
constexpr int32_t kAlt = 3;
constexpr int32_t kWin = 4;
constexpr int32_t kMenu = 5;
constexpr int32_t kPause = 6;
constexpr int32_t kCapsLock = 7;
constexpr int32_t kBackspace = 8;
constexpr int32_t kTab = 9;
constexpr int32_t kTilde = 10;
constexpr int32_t kEnter = 13;
constexpr int32_t kUp = 14;
constexpr int32_t kDown = 15;
constexpr int32_t kLeft = 16;
constexpr int32_t kRight = 17;
constexpr int32_t kEscape = 27;
constexpr int32_t kSpace = 32;
constexpr int32_t kApostrophe = 39;
constexpr int32_t kComma = 44;
constexpr int32_t kMinus = 45;
constexpr int32_t kDot = 46;
constexpr int32_t kSlash = 47;
constexpr int32_t k0 = 48;                   // to 57 for "9"
constexpr int32_t kSemicolon = 59;
constexpr int32_t kEquals = 61;
constexpr int32_t kA = 65;                   // to 90 for "Z"
constexpr int32_t kLeftBracket = 91;
constexpr int32_t kBackslash = 92;
constexpr int32_t kRightBracket = 93;
constexpr int32_t kHome = 96;
constexpr int32_t kEnd = 97;
constexpr int32_t kInsert = 98;
constexpr int32_t kDelete = 99;
constexpr int32_t kPageUp = 100;
constexpr int32_t kPageDown = 101;
constexpr int32_t kPrintScreen = 102;
constexpr int32_t kScrollLock = 103;
constexpr int32_t kF1 = 112;                 // to 123 for F12
constexpr int32_t kF4 = 115;
constexpr int32_t kNum0 = 124;               // to 133 for Num9
constexpr int32_t kNumLock = 134;
constexpr int32_t kNumPlus = 135;
constexpr int32_t kNumMinus = 136;
constexpr int32_t kNumMultiply = 137;
constexpr int32_t kNumDivide = 138;
constexpr int32_t kNumEnter = 139;
constexpr int32_t kNumDot = 140;
constexpr int32_t kCount = 193;
}  // namespace Key

// Modifier bits, as ModifierMask gives them.
namespace KeyModifier {
constexpr uint32_t kShift = 1;
constexpr uint32_t kControl = 2;
constexpr uint32_t kAlt = 4;
constexpr uint32_t kWin = 8;
}  // namespace KeyModifier

namespace KeyNameTable {

const char* Entry(int32_t key);                  // "" for unnamed codes and codes outside 0 to 192
// The first code whose entry has an alternative equal to name, ASCII case
// ignored; 0 when none has (and for "None").
int32_t FindKey(const char* name);
uint32_t ModifierMask(int32_t key);              // KeyModifier bit of a modifier key, else 0

}  // namespace KeyNameTable
