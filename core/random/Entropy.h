#pragma once
// Entropy: a record of what makes this moment of this process unlike any
// other, condensed by SHA-512 into the seeds of the random generators
// (MersenneTwister, Isaac and Random).
//
// The record, little-endian:
//   u32 call number   a process-wide counter, incremented atomically
//   u32 process id
//   u32 thread id
//   u64 tick          the timer's tick source (core/system/Timer.h)
//   u64 time          universal time, seconds since 1970
//   u32 heap hash     over the bytes of every segment of the engine heap
//
// Hashing the heap costs time in proportion to its size (megabytes per
// call): collect for rare seeding, never per draw. Any thread may collect;
// two collections never share a call number.
#include <cstddef>
#include <cstdint>

class Stream;
struct Random;

namespace Entropy {

constexpr int32_t kRecordSize = 32;
constexpr int32_t kDigestSize = 64;

bool Collect(Stream& stream);                        // writes one record; false on the first short write
bool Digest(uint8_t* digest);                        // SHA-512 of one collected record (kDigestSize bytes)
uint32_t DigestWord(const uint8_t* digest, int32_t i);  // bytes 4i to 4i + 3, little-endian
uint32_t HeapHash();                                 // the record's heap hash, taken now

void SeedRandom(Random& random);                     // from a fresh digest
// Digest bytes 0-7 and 8-15 (little-endian) become the two state words; the
// first 64 outputs are dropped.
void SeedRandomFromDigest(Random& random, const uint8_t* digest);

void Wipe(void* bytes, size_t size);                 // zeroes that the compiler may not leave out

}  // namespace Entropy
