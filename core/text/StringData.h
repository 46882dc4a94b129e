#pragma once
// The shared block behind a String; internal to the string modules (String.h
// reads it only in its inline accessors).
//
// One heap block of capacity + 24 bytes: the header below, then capacity + 4
// bytes of text. Invariants: length <= capacity; text[length] == 0; a block
// with refCount 1 belongs to one handle and may change in place, a shared one
// is read-only; every change of the text resets hash and charCount to 0.
#include <cstddef>
#include <cstdint>

struct StringData {
    int32_t capacity;     // bytes of text the block holds, not counting the NUL
    int32_t length;       // bytes in use
    uint32_t hash;        // cached String::Hash; 0 = not computed; read and stored atomically
    int32_t refCount;     // handles sharing the block; changed atomically only
    int32_t charCount;    // cached String::CharCount; 0 = not computed
    char text[4];         // really capacity + 4 bytes

    static constexpr int32_t kOverhead = 24;     // block bytes = capacity + kOverhead
    static constexpr int32_t kMaxCapacity = INT32_MAX - kOverhead;

    // A block with refCount 1 and the empty text; null when capacity is out of
    // range or the heap has no room.
    static StringData* Allocate(int32_t capacity);
    // Drops one reference; the last one zero-fills the whole block, so that no
    // text lingers in freed memory, and frees it. Null is ignored.
    static void Release(StringData* block);

    void ResetCaches()
    {
        hash = 0;
        charCount = 0;
    }
};

static_assert(offsetof(StringData, text) == 20);
static_assert(sizeof(StringData) == StringData::kOverhead);

// Watches the last release of every block: called with the block, already
// zero-filled, just before it is freed. Lets tests see that no text lingers;
// null (the default) switches it off.
using StringReleaseObserver = void (*)(const void* block, int32_t blockBytes);
void SetStringReleaseObserver(StringReleaseObserver observer);

// Blocks allocated and not yet released, in the whole process: tests compare
// it before and after a piece of work to see that no text was left behind.
int32_t StringLiveBlockCount();
