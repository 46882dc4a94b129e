#pragma once
// ObjectHeap: memory for Core::Object instances from size-exact pools ("obj_heap",
// 16 elements a block, 16-byte aligned), one set per thread so that creating
// objects takes only the chosen pool's lock; any thread may free. The pools
// belong to the pool list and are freed by Pool::ShutdownAll.
#include <cstdint>

namespace ObjectHeap {

void Init();                                       // core start-up: the live-object count
void Shutdown();                                   // core shut-down: ClearThread, frees the count
void* Alloc(uint32_t size, uint32_t alignment);    // alignment unused: every pool aligns to 16
void Free(void* memory);
void ClearThread();                                // forgets this thread's pools (they stay in the list)
int32_t LiveCount();                               // objects allocated and not yet freed

}  // namespace ObjectHeap
