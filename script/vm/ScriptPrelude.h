#pragma once
// The stored text of the prelude, the declarations every script program
// starts with (script/vm/resources/Prelude.script, embedded at build time by
// cmake/EmbedText.cmake). The engine puts the two generated lines of DEBUG
// and OS_WINDOWS in front of it.
#include <cstdint>

extern const char kScriptPreludeText[];        // NUL-terminated
extern const int32_t kScriptPreludeLength;     // bytes, without the NUL
