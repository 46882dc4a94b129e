// The global allocation and deallocation operators, over the memory entry
// points. Plain forms use Alloc/Free (C runtime until the heap is announced);
// aligned forms always use the heap, whose free hands foreign pointers to the
// C runtime, so either delete copes with either kind of block.
//
// A failed throwing new throws std::bad_alloc as the language requires: the
// engine catches nothing, so it ends the program, after the heap's message
// when it ran out of memory.
//
// Built with ENGINE_MALLOC_HEAP the sanitizer's own operators stay in place.
#if !defined(ENGINE_MALLOC_HEAP)
#include <new>

#include "core/memory/Memory.h"

namespace {

void* AllocOrThrow(size_t size)
{
    void* p = Memory::Alloc(size);
    if (!p)
        throw std::bad_alloc();
    return p;
}

void* AllocAlignedOrThrow(size_t size, std::align_val_t alignment)
{
    void* p = Memory::AllocAligned(size, static_cast<size_t>(alignment));
    if (!p)
        throw std::bad_alloc();
    return p;
}

}  // namespace

void* operator new(size_t size) { return AllocOrThrow(size); }
void* operator new[](size_t size) { return AllocOrThrow(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return Memory::Alloc(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return Memory::Alloc(size); }

void operator delete(void* p) noexcept { Memory::Free(p); }
void operator delete[](void* p) noexcept { Memory::Free(p); }
void operator delete(void* p, size_t) noexcept { Memory::Free(p); }
void operator delete[](void* p, size_t) noexcept { Memory::Free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Memory::Free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Memory::Free(p); }

void* operator new(size_t size, std::align_val_t alignment) { return AllocAlignedOrThrow(size, alignment); }
void* operator new[](size_t size, std::align_val_t alignment) { return AllocAlignedOrThrow(size, alignment); }
void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return Memory::AllocAligned(size, static_cast<size_t>(alignment));
}
void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return Memory::AllocAligned(size, static_cast<size_t>(alignment));
}

void operator delete(void* p, std::align_val_t) noexcept { Memory::FreeAligned(p); }
void operator delete[](void* p, std::align_val_t) noexcept { Memory::FreeAligned(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { Memory::FreeAligned(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { Memory::FreeAligned(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { Memory::FreeAligned(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { Memory::FreeAligned(p); }
#endif
