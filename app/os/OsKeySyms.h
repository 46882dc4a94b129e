#pragma once
// X11 KeySyms to engine key codes, for the US layout: the key's unshifted
// KeySym (its first level) names the key, so Shift+1 is still key "1".
// Keypad keys translate by their NumLock meaning when NumLock is on (KP_0 to
// Num0) and as the matching navigation keys when it is off (KP_Home to Home),
// as on Windows. KP_Enter is Enter (13), as Windows' return key reports it.
// Caps_Lock, Print, Menu and Super_R have no translation.
#include <cstdint>
#include <span>

namespace OsKeySyms {

struct Translation {
    uint32_t keySym;
    int32_t key;
};

int32_t KeyFromKeySym(uint32_t keySym);          // 0 when the KeySym is not in the table
std::span<const Translation> Table();            // sorted by KeySym

}  // namespace OsKeySyms
