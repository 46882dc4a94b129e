#include "core/memory/HeapLock.h"

#include <thread>

#include "core/threads/Atomic.h"

namespace {
// Spins before the first yield: enough to cover a typical allocation.
constexpr int kSpins = 200;
}  // namespace

void HeapLock::Wait(uintptr_t self)
{
    for (int spins = 0;; ++spins) {
        if (LoadOwner() == 0 && TryTake(self))
            return;
        if (spins < kSpins)
            SpinPause();
        else
            std::this_thread::yield();
    }
}
