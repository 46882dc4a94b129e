#pragma once
// CRC-32 of ZIP, gzip and PNG: reflected polynomial 0xEDB88320, register and
// result complemented. Calls chain: start with previous = 0 and pass each
// result on; any split of the data gives the one-call result.
//
// On processors with carry-less multiplication (PCLMULQDQ) runs of 128 bytes
// and more are folded 64 bytes per step (core/digest/Crc32Carryless.h).
// Otherwise, and for the rest, aligned input goes eight bytes per step
// through eight tables (slicing by eight; a remainder of four to seven bytes
// takes one step of four through the first four). The byte table is constant
// data; the seven others are derived from it by Crc32InitTables, which Core
// start-up runs before any other thread exists, and are read-only afterwards;
// it also looks up the processor's instructions.
#include <array>
#include <cstdint>

// 256 entries of eight shift-and-conditional-xor rounds: the byte table of any
// reflected polynomial.
constexpr void Crc32GenerateTable(uint32_t* table, uint32_t polynomial)
{
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? (c >> 1) ^ polynomial : c >> 1;
        table[i] = c;
    }
}

// Entry i: the register after shifting byte i through; the ZIP cipher reads it too.
inline constexpr std::array<uint32_t, 256> kCrc32Table = [] {
    std::array<uint32_t, 256> table{};
    Crc32GenerateTable(table.data(), 0xEDB88320u);
    return table;
}();

uint32_t CRC32(const void* data, uint32_t length, uint32_t previous);  // null data: previous
uint32_t Crc32Slicing(const void* data, uint32_t length, uint32_t previous);  // the tables alone, on any processor
void Crc32InitTables();                              // fills the slicing tables from kCrc32Table
