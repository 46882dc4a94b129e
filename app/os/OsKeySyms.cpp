/*
 * Translates KeySyms by binary search in a table that is sorted and checked while the program
 * compiles. The list is written in a readable order, SortKeySyms makes the ordered copy, and
 * KeyFromKeySym and Table both read that copy, so the two agree. Nothing is written at run time,
 * so calls need no set-up and may come from different threads.
 */
#include "app/os/OsKeySyms.h"

#include <X11/keysym.h>
#include <algorithm>

#include "app/input/KeyCodes.h"

namespace OsKeySyms {

namespace {

// Entries may stand in any order, and several KeySyms may share a key, as both Shift keys do, but
// a KeySym may appear only once. Letters are listed by their lower-case KeySyms. The sums rely on
// consecutive key codes within each run: XK_c is kA + 2.
constexpr Translation kUnsortedKeySyms[] = {
    {XK_BackSpace, Key::kBackspace},
    {XK_Tab, Key::kTab},
    {XK_Return, Key::kEnter},
    {XK_KP_Enter, Key::kEnter},
    {XK_Shift_L, Key::kShift},
    {XK_Shift_R, Key::kShift},
    {XK_Control_L, Key::kControl},
    {XK_Control_R, Key::kControl},
    {XK_Alt_L, Key::kAlt},
    {XK_Alt_R, Key::kAlt},
    {XK_Pause, Key::kPause},
    {XK_Escape, Key::kEscape},
    {XK_space, Key::kSpace},
    {XK_Prior, Key::kPageUp},
    {XK_Next, Key::kPageDown},
    {XK_End, Key::kEnd},
    {XK_Home, Key::kHome},
    {XK_Left, Key::kLeft},
    {XK_Up, Key::kUp},
    {XK_Right, Key::kRight},
    {XK_Down, Key::kDown},
    {XK_Insert, Key::kInsert},
    {XK_Delete, Key::kDelete},
    {XK_KP_Prior, Key::kPageUp},
    {XK_KP_Next, Key::kPageDown},
    {XK_KP_End, Key::kEnd},
    {XK_KP_Home, Key::kHome},
    {XK_KP_Left, Key::kLeft},
    {XK_KP_Up, Key::kUp},
    {XK_KP_Right, Key::kRight},
    {XK_KP_Down, Key::kDown},
    {XK_KP_Insert, Key::kInsert},
    {XK_KP_Delete, Key::kDelete},
    {XK_0, Key::k0 + 0}, {XK_1, Key::k0 + 1}, {XK_2, Key::k0 + 2}, {XK_3, Key::k0 + 3}, {XK_4, Key::k0 + 4},
    {XK_5, Key::k0 + 5}, {XK_6, Key::k0 + 6}, {XK_7, Key::k0 + 7}, {XK_8, Key::k0 + 8}, {XK_9, Key::k0 + 9},
    {XK_a, Key::kA + 0}, {XK_b, Key::kA + 1}, {XK_c, Key::kA + 2}, {XK_d, Key::kA + 3}, {XK_e, Key::kA + 4},
    {XK_f, Key::kA + 5}, {XK_g, Key::kA + 6}, {XK_h, Key::kA + 7}, {XK_i, Key::kA + 8}, {XK_j, Key::kA + 9},
    {XK_k, Key::kA + 10}, {XK_l, Key::kA + 11}, {XK_m, Key::kA + 12}, {XK_n, Key::kA + 13}, {XK_o, Key::kA + 14},
    {XK_p, Key::kA + 15}, {XK_q, Key::kA + 16}, {XK_r, Key::kA + 17}, {XK_s, Key::kA + 18}, {XK_t, Key::kA + 19},
    {XK_u, Key::kA + 20}, {XK_v, Key::kA + 21}, {XK_w, Key::kA + 22}, {XK_x, Key::kA + 23}, {XK_y, Key::kA + 24},
    {XK_z, Key::kA + 25},
    {XK_Super_L, Key::kWin},
    {XK_KP_0, Key::kNum0 + 0}, {XK_KP_1, Key::kNum0 + 1}, {XK_KP_2, Key::kNum0 + 2}, {XK_KP_3, Key::kNum0 + 3},
    {XK_KP_4, Key::kNum0 + 4}, {XK_KP_5, Key::kNum0 + 5}, {XK_KP_6, Key::kNum0 + 6}, {XK_KP_7, Key::kNum0 + 7},
    {XK_KP_8, Key::kNum0 + 8}, {XK_KP_9, Key::kNum0 + 9},
    {XK_KP_Multiply, Key::kNumMultiply},
    {XK_KP_Add, Key::kNumPlus},
    {XK_KP_Subtract, Key::kNumMinus},
    {XK_KP_Decimal, Key::kNumDot},
    {XK_KP_Divide, Key::kNumDivide},
    {XK_F1, Key::kF1 + 0}, {XK_F2, Key::kF1 + 1}, {XK_F3, Key::kF1 + 2}, {XK_F4, Key::kF1 + 3},
    {XK_F5, Key::kF1 + 4}, {XK_F6, Key::kF1 + 5}, {XK_F7, Key::kF1 + 6}, {XK_F8, Key::kF1 + 7},
    {XK_F9, Key::kF1 + 8}, {XK_F10, Key::kF1 + 9}, {XK_F11, Key::kF1 + 10}, {XK_F12, Key::kF1 + 11},
    {XK_Num_Lock, Key::kNumLock},
    {XK_Scroll_Lock, Key::kScrollLock},
    {XK_semicolon, Key::kSemicolon},
    {XK_equal, Key::kEquals},
    {XK_comma, Key::kComma},
    {XK_minus, Key::kMinus},
    {XK_period, Key::kDot},
    {XK_slash, Key::kSlash},
    {XK_grave, Key::kTilde},
    {XK_bracketleft, Key::kLeftBracket},
    {XK_backslash, Key::kBackslash},
    {XK_bracketright, Key::kRightBracket},
    {XK_apostrophe, Key::kApostrophe},
};

constexpr size_t kKeySymCount = sizeof(kUnsortedKeySyms) / sizeof(kUnsortedKeySyms[0]);

// A function cannot return a plain array, so this struct carries the sorted one out of
// SortKeySyms.
struct SortedKeySyms {
    Translation entries[kKeySymCount];
};

constexpr SortedKeySyms SortKeySyms()
{
    SortedKeySyms sorted = {};
    for (size_t i = 0; i < kKeySymCount; ++i)
        sorted.entries[i] = kUnsortedKeySyms[i];
    std::sort(sorted.entries, sorted.entries + kKeySymCount,
              [](const Translation& a, const Translation& b) { return a.keySym < b.keySym; });
    return sorted;
}

// Being constexpr, this runs the sort in the compiler, and the program holds only the finished
// table.
constexpr SortedKeySyms kSortedKeySyms = SortKeySyms();

constexpr bool KeySymsAreUnique()
{
    // Equal KeySyms are neighbours after the sort, so comparing each entry with the one before it
    // finds every duplicate.
    for (size_t i = 1; i < kKeySymCount; ++i)
        if (kSortedKeySyms.entries[i].keySym == kSortedKeySyms.entries[i - 1].keySym)
            return false;
    return true;
}
// With a duplicate, the key found would depend on how the sort happened to order the two equal
// entries.
static_assert(KeySymsAreUnique());

}  // namespace

int32_t KeyFromKeySym(uint32_t keySym)
{
    const Translation* begin = kSortedKeySyms.entries;
    const Translation* end = begin + kKeySymCount;
    // The search gives the first entry not below keySym, which may be the end or a larger KeySym,
    // so the match is checked afterwards. XK_A (0x41) lands on XK_bracketleft (0x5b) and gives
    // kNone.
    const Translation* found =
        std::lower_bound(begin, end, keySym, [](const Translation& t, uint32_t sym) { return t.keySym < sym; });
    return found != end && found->keySym == keySym ? found->key : Key::kNone;
}

std::span<const Translation> Table()
{
    // The span points at static storage, so it stays valid for the whole run.
    return {kSortedKeySyms.entries, kKeySymCount};
}

}  // namespace OsKeySyms
