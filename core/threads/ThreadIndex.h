#pragma once
// The calling thread's index, which picks its pool shard (index & 7): 0 for
// the main thread and for threads not started through Thread; Thread gives
// 1, 2, ... in start order.
#include <cstdint>

namespace ThreadIndex {

int32_t Current();
void Set(int32_t index);                             // by Thread when a thread starts

}  // namespace ThreadIndex
