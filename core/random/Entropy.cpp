/*
 * Condenses a snapshot of the process into seed material. Digest has Collect write the record to a
 * memory stream, hashes that stream and wipes it; SeedRandom then passes the digest to
 * SeedRandomFromDigest, while the other generators read theirs through DigestWord. The call
 * counter is the only state kept here between calls.
 */
#include "core/random/Entropy.h"

#include "core/threads/Atomic.h"
#include "core/system/DateTime.h"
#include "core/containers/Hash.h"
#include "core/memory/Heap.h"
#include "core/io/MemoryStream.h"
#include "core/random/Random.h"
#include "core/digest/Sha512Stream.h"
#include "core/system/Timer.h"
#include "core/os/OsProcessId.h"
#include "core/os/OsThread.h"

namespace {

int32_t g_callCount = 0;

uint64_t LoadLe64(const uint8_t* p)
{
    return uint64_t(Entropy::DigestWord(p, 0)) | uint64_t(Entropy::DigestWord(p, 1)) << 32;
}

}  // namespace

namespace Entropy {

uint32_t HeapHash()
{
    // The table is a copy taken under the heap's lock; segments are only
    // given back when the process ends, so their bytes stay readable. Blocks
    // that other threads change meanwhile only add to the mixture.
    HeapSegment segments[Heap::kMaxSegments];
    const int count = GlobalHeap().Segments(segments);
    uint32_t hash = 0xffffffff;
    for (int i = 0; i < count; ++i)
        hash = HashCombine(hash, HashBytes(reinterpret_cast<const void*>(segments[i].base), segments[i].size));
    return hash;
}

bool Collect(Stream& stream)
{
    const uint32_t callNumber = uint32_t(AtomicIncrement(&g_callCount));
    // The chain stops at the first failed write, and its order is the record layout: 4 + 4 + 4 + 8
    // + 8 + 4 bytes make the 32 of kRecordSize.
    return stream.WriteValue(callNumber) && stream.WriteValue(OsProcessId::Current()) &&
           stream.WriteValue(uint32_t(OsThread::CurrentId())) && stream.WriteValue(Timer::Ticks()) &&
           stream.WriteValue(uint64_t(DateTime::NowUtc().ToUnixTime())) && stream.WriteValue(HeapHash());
}

bool Digest(uint8_t* digest)
{
    MemoryStream record;
    Sha512Stream sha;
    // Rewind sits between the two steps because collecting leaves the stream position at the end
    // of the record.
    const bool collected = Collect(record) && record.Rewind() && sha.CopyFrom(record, -1);
    sha.GetDigest().ToBytes(digest);
    Wipe(record.GetBytes().items, size_t(record.GetSize()));
    return collected;
}

uint32_t DigestWord(const uint8_t* digest, int32_t i)
{
    // For i = 1 this reads bytes 4 to 7; bytes 01 02 03 04 give 0x04030201 on any host byte order.
    // Each byte is widened before its shift, so the top one never lands in a sign bit.
    const uint8_t* p = digest + 4 * i;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void SeedRandomFromDigest(Random& random, const uint8_t* digest)
{
    random.s0 = LoadLe64(digest);
    random.s1 = LoadLe64(digest + 8);
    for (int i = 0; i < 64; ++i)
        random.Next();
}

void SeedRandom(Random& random)
{
    uint8_t digest[kDigestSize];
    Digest(digest);
    SeedRandomFromDigest(random, digest);
    Wipe(digest, sizeof(digest));
}

void Wipe(void* bytes, size_t size)
{
    // Stores through a volatile pointer have to be carried out, even when the buffer is about to
    // go out of scope and is not read again.
    volatile uint8_t* p = static_cast<volatile uint8_t*>(bytes);
    for (size_t i = 0; i < size; ++i)
        p[i] = 0;
}

}  // namespace Entropy
