#pragma once
// Internal to the heap: the block header and the size classes.
#include <cstddef>
#include <cstdint>

#include "core/memory/Heap.h"

struct Heap::Block {
    uint32_t sizeWord;
    Block* previous;
};
static_assert(sizeof(Heap::Block) == 8, "a block header is two 32-bit words");

namespace HeapBlock {

constexpr uint32_t kInUse = 0x80000000u;
constexpr uint32_t kWordsMask = 0x3FFFFFFFu;
constexpr uint32_t kEndMarker = 0xFFFFFFFFu;
constexpr uint32_t kHeaderBytes = 8;
constexpr uint32_t kSegmentOverhead = 12;          // first header and end marker

using Block = Heap::Block;

// A free block of at least two words keeps these in its first payload words.
struct Links {
    Block* next;
    Block* previous;
};

inline uint32_t Words(const Block* b) { return b->sizeWord & kWordsMask; }
inline uint32_t Bytes(const Block* b) { return Words(b) * 4; }
inline bool InUse(const Block* b) { return (b->sizeWord & kInUse) != 0; }
inline bool IsEnd(const Block* b) { return b->sizeWord == kEndMarker; }
// The end marker counts as in use, so it never coalesces.
inline bool IsFree(const Block* b) { return !InUse(b); }

inline unsigned char* Payload(Block* b) { return reinterpret_cast<unsigned char*>(b) + kHeaderBytes; }
inline Block* FromPayload(const void* p)
{
    return reinterpret_cast<Block*>(static_cast<unsigned char*>(const_cast<void*>(p)) - kHeaderBytes);
}
inline Block* Next(Block* b) { return reinterpret_cast<Block*>(Payload(b) + Bytes(b)); }
inline Links* LinksOf(Block* b) { return reinterpret_cast<Links*>(Payload(b)); }

// Keeps the in-use bit; words never exceed 30 bits.
inline void SetWords(Block* b, uint32_t words) { b->sizeWord = (b->sizeWord & kInUse) | (words & kWordsMask); }

inline Block* FirstBlock(const HeapSegment& s) { return reinterpret_cast<Block*>(s.base); }
inline Block* EndMarker(const HeapSegment& s) { return reinterpret_cast<Block*>(s.base + s.size - 4); }

}  // namespace HeapBlock
