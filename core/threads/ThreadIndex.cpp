#include "core/threads/ThreadIndex.h"

namespace {
// Zero-initialised on every thread, so foreign threads share shard 0 with main.
__thread int32_t t_threadIndex = 0;
}  // namespace

namespace ThreadIndex {

int32_t Current() { return t_threadIndex; }
void Set(int32_t index) { t_threadIndex = index; }

}  // namespace ThreadIndex
