#pragma once
// CRC-32 by carry-less multiplication (PCLMULQDQ), for processors that have
// it; internal to the CRC-32 module, which decides when to call it.
#include <cstdint>

// The CRC register (not complemented) after `bytes` bytes at p; bytes is at
// least 64 and a multiple of 16. Any alignment.
uint32_t Crc32FoldCarryless(uint32_t crc, const uint8_t* p, uint32_t bytes);
