#pragma once
// Run-length form of visibility bytes (the compiled map's visibility sets): a run of 0x00 or 0xFF bytes is stored
// as pairs (value, count - 1) with counts of 1 to 256, so 255 is the largest
// count byte. The packer writes the run's value byte when the run starts and
// flushes the counts when it ends.
#include <cstdint>
#include <span>

#include "core/containers/Array.h"
#include "core/containers/BitSet.h"

// Appends the counts of a run of runLength (>= 1) bytes of value, repeating
// the value byte before each further pair, and sets runLength to 0. False when
// storage fails.
bool FlushPvsRun(Array<uint8_t>& out, uint8_t value, int32_t& runLength);

// out := the run-length form of the set's bytes (BitSet::ToBytes: each word
// least significant byte first).
void PackPvsRuns(const BitSet& bits, Array<uint8_t>& out);
// out := the run-length form of bytes. The packer unpacks its own output
// again and logs "Unpack_error!" when that differs from the input; the
// output stays as packed.
void PackPvsBytes(std::span<const uint8_t> bytes, Array<uint8_t>& out);
