#pragma once
// TempArray<T>: an Array whose storage always comes from the calling thread's
// temporary storage (core/memory/TempStorage.h), or from the heap on a thread that
// has none. Growth of the newest buffer happens in place while the block has
// room. A TempArray must be freed on the thread that allocated its buffer.
#include <cstddef>

#include "core/containers/Array.h"
#include "core/memory/TempStorage.h"

struct TempArrayStorage {
    // At least 4 (temporary storage gives 8 anyway); an element aligned more
    // strictly keeps its own alignment rather than a misaligned buffer.
    static constexpr size_t Alignment(size_t elementAlignment) { return elementAlignment > 4 ? elementAlignment : 4; }
    // Same contract as the heap policy: owned when resized in place, else a
    // fresh block and the array moves its elements and frees the old one.
    static void* Allocate(void* owned, size_t bytes, size_t alignment) { return TempRealloc(owned, bytes, alignment); }
    static void Free(void* p) { TempFree(p); }
};

template <typename T>
using TempArray = Array<T, TempArrayStorage>;
