#pragma once
// TempStorage: a per-thread, stack-like scratch allocator for short-lived
// buffers, above all the storage of TempArray.
//
// One heap block on a 64-byte boundary; an allocation bumps the top. The 8
// bytes right before every allocation made in the block hold two 32-bit
// distances: back to the previous live allocation and forward to the next one
// (0 at either end of the chain), so allocations may be freed in any order.
// Freeing the newest moves the top back to its address (its header stays
// used); freeing an older one only unlinks it. The whole block is reclaimed
// when the last live allocation goes.
//
// Requests above the limit, and requests that do not fit the rest of the
// block, go to the heap; such a miss asks for growth: the first allocation
// made while nothing in the block is live re-creates the block 3/2 times
// larger (at least the minimum). Free recognises heap memory by its lying
// outside the block. A block the heap could not give leaves the storage
// without one, and every request goes to the heap.
//
// Each thread has one (Thread embeds it; the main thread uses the static main
// Thread's) and only that thread uses it, so it takes no lock; a buffer must
// be freed on the thread that allocated it. Threads not started through
// Thread have none, and TempAlloc, TempRealloc and TempFree then use the heap.
#include <cstddef>
#include <cstdint>

class TempStorage {
public:
    static constexpr size_t kHeaderSize = 8;
    static constexpr size_t kBlockAlignment = 64;
    static constexpr size_t kSmallestMinimumBlock = 64;
    static constexpr size_t kThreadMinimumBlock = 2048;       // every thread's instance
    static constexpr size_t kThreadLimit = 64u << 20;         // 64 MiB

    // Without a block; the first allocation creates one of the minimum size
    // (at least kSmallestMinimumBlock). Linked into the list DumpStats reports.
    TempStorage(size_t minimumBlock, size_t limit);
    ~TempStorage();                                  // frees the block unless something is live
    TempStorage(const TempStorage&) = delete;
    TempStorage& operator=(const TempStorage&) = delete;

    void* Alloc(size_t size, size_t alignment);      // alignment at least 8; null only when the heap fails
    // p when it can hold the new size where it is, else a new allocation; p is
    // neither copied nor freed (the caller does both).
    void* Realloc(void* p, size_t size, size_t alignment);
    void Free(void* p);                              // null ignored
    // Gives the block back (thread exit, main-thread shut-down); the next
    // allocation makes a new one of the minimum size. A block that still holds
    // live allocations is kept, since their owners free them later.
    void ReleaseBlock();
    void ResizeBlock(size_t size);                   // only while nothing is live; 0: no block

    const unsigned char* Base() const { return base_; }
    const unsigned char* End() const { return end_; }
    const unsigned char* Top() const { return top_; }
    size_t BlockSize() const { return size_t(end_ - base_); }
    int32_t LiveCount() const { return liveCount_; }
    size_t Peak() const { return peak_; }            // highest allocation end above the base so far
    bool GrowRequested() const { return growRequested_; }

    static TempStorage* Current();                   // the calling thread's, null when it has none
    static void SetCurrent(TempStorage* storage);    // by Thread when it sets a thread up
    // The calling thread's switch that routes general Array storage here
    // (ArrayStorageAlloc below); every thread starts with it off.
    static void SetEnabled(bool on);
    static bool IsEnabled();
    // Logs each instance's unused block bytes (end - top) plus its record
    // size, then the total, in kB rounded to the nearest.
    static void DumpStats();
    bool Holds(const void* p) const { return Owns(p); }  // p lies in the block

private:
    struct Header {
        uint32_t back;                               // bytes down to the previous live allocation, 0: none
        uint32_t forward;                            // bytes up to the next live allocation, 0: none
    };
    static_assert(sizeof(Header) == kHeaderSize);

    static Header* HeaderOf(unsigned char* p) { return reinterpret_cast<Header*>(p - kHeaderSize); }
    bool Owns(const void* p) const;
    void* AllocInBlock(size_t size, size_t alignment);  // Alloc after the alignment is settled
    void Unlink();                                   // from the instance list

    TempStorage* previous_ = nullptr;                // instance list
    TempStorage* next_ = nullptr;
    unsigned char* base_ = nullptr;
    unsigned char* end_ = nullptr;                   // one past the block's last byte
    unsigned char* top_ = nullptr;                   // first free byte
    unsigned char* newest_ = nullptr;                // newest live allocation, null when none
    size_t peak_ = 0;
    int32_t liveCount_ = 0;
    size_t limit_;
    size_t minimumBlock_;
    bool growRequested_ = true;                      // so that the first allocation creates the block
};

// The calling thread's temporary storage (the heap on a thread without one).
void* TempAlloc(size_t size, size_t alignment);
void* TempRealloc(void* p, size_t size, size_t alignment);
void TempFree(void* p);

// The general storage of Array and StackArray: new buffers from the calling
// thread's temporary storage while its switch is on, else from the heap. A
// buffer that lies in the thread's block always goes back to it, whatever
// the switch says now, so turning the switch off while such buffers live is
// safe. owned: the array's buffer or null; returns owned when it was resized
// in place, else a fresh buffer (the array moves the elements and frees owned).
void* ArrayStorageAlloc(void* owned, size_t bytes, size_t alignment);
void ArrayStorageFree(void* p);
