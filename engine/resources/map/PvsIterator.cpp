#include "engine/resources/map/PvsIterator.h"

#include <bit>

int32_t PvsIterator::Next()
{
    while (bitsLeft <= 0 || pending == 0) {
        // The rest of a used-up byte is zero: skip to the next byte.
        if (bitsLeft > 0) {
            nextBit += bitsLeft;
            bitsLeft = 0;
        }
        uint8_t byte;
        if (--runLeft > 0) {
            byte = data[position - 2];           // the run byte, before its count
        } else {
            runLeft = 0;
            if (position >= end)
                return -1;
            byte = data[position++];
            if (byte == 0x00 || byte == 0xFF) {
                if (position >= end)
                    return -1;                   // a run without its count
                runLeft = int32_t(data[position++]) + 1;
            } else {
                runLeft = 1;
            }
        }
        pending = byte;
        bitsLeft = 8;
    }
    const int32_t skipped = std::countr_zero(pending) - (nextBit & 7);
    pending &= pending - 1;
    const int32_t result = nextBit + skipped;
    bitsLeft -= skipped + 1;
    nextBit = result + 1;
    return result;
}
