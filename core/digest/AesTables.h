#pragma once
// The shared tables of Aes (core/digest/Aes.h), filled by Aes::InitTables.
#include <cstdint>

namespace AesTables {

extern uint8_t g_sbox[256];
extern uint8_t g_inverseSbox[256];
extern uint8_t g_roundConstants[256];
extern uint8_t g_times9[256];
extern uint8_t g_times11[256];
extern uint8_t g_times13[256];
extern uint8_t g_times14[256];
// Entry x of table 0: bytes (2s, s, s, 3s) from the low byte up for s = S-box(x);
// table r is table 0 rotated left by 8r bits.
extern uint32_t g_encrypt[4][256];
// Likewise bytes (14t, 9t, 13t, 11t) for t = inverse S-box(x).
extern uint32_t g_decrypt[4][256];

}  // namespace AesTables
