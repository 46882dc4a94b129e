#pragma once
// Adler-32 of zlib streams: two sums modulo 65521 packed as (b << 16) | a.
// Calls chain: start with previous = 1 and pass each result on.
#include <cstdint>

uint32_t Adler32(const void* data, uint32_t length, uint32_t previous);  // null data: previous
