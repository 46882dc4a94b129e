#pragma once
// Files dropped on the window arrive (XDND) as a text/uri-list: one URI per
// line, lines ending in CR LF (a bare LF is taken too), "#" lines comments.
// Each file URI ("file:" with an empty or "localhost" authority) becomes a
// path with its %XX escapes decoded, in the list's order. Other URIs, other
// hosts, control bytes, malformed escapes and escapes of NUL are skipped: a
// path from another program is used only when it reads unambiguously.
#include <cstdint>

#include "core/containers/Array.h"
#include "core/text/String.h"

Array<String> ParseDroppedFileList(const char* text, int32_t size);
