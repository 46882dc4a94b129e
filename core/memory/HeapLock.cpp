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
        uintptr_t expected = 0;
        if (__atomic_load_n(&owner_, __ATOMIC_RELAXED) == 0 &&
            __atomic_compare_exchange_n(&owner_, &expected, self, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED))
            return;
        if (spins < kSpins)
            SpinPause();
        else
            std::this_thread::yield();
    }
}
