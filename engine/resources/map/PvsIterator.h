#pragma once
// PvsIterator: the set bits of one run-length coded visibility range of a
// compiled map's pvsData, in increasing order (MapFile::BeginPvs).
//
// Bit i of a visible set is bit (i & 7), least significant first, of byte
// (i >> 3). In the coded bytes a 0x00 or 0xFF is followed by a count c and
// stands for c + 1 copies of itself; any other byte stands for itself. A run
// byte that ends the range without its count ends the set.
#include <cstdint>

struct PvsIterator {
    const uint8_t* data = nullptr;               // the map's pvsData
    int32_t position = 0;                        // next coded byte to read
    int32_t end = 0;                             // end of the range
    int32_t nextBit = 0;                         // index of the next unread bit of the current byte
    int32_t bitsLeft = -1;                       // unread bits of the current byte; -1 before the first
    uint32_t pending = 0;                        // the current byte without the bits already returned
    int32_t runLeft = 0;                         // bytes still to come from the current run

    int32_t Next();                              // the next set bit, or -1 at the end of the range
};
