#pragma once
// The single-instance hand-over: a second process passes its message (UTF-8
// text) to the running instance's window. The bytes come from another
// process, so the text is taken from at most the received bytes and ends at
// the first NUL; an empty message carries nothing.
#include <cstdint>

#include "core/text/String.h"

// Tag of a hand-over message, as the client message carries it.
constexpr uint32_t kHandOverTag = 0xFADE;

// False (message empty) when no text precedes the first NUL or the end.
bool DecodeHandOverMessage(const uint8_t* bytes, int32_t size, String& message);
