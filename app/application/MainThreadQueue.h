#pragma once
// MainThreadQueue: the calls other threads hand to the main thread, which the
// application binds to the engine's deferred calls (PostDeferredCall,
// RunDeferredCalls).
//
// Two rings under one Mutex. Post appends to the posting ring from any thread
// and holds the lock only while it stores the call. Drain, on the main thread
// only, exchanges the rings under the lock and runs the calls of the running
// ring without it, in posting order; calls posted meanwhile (the running
// calls' own too) land in the posting ring and run at the next drain. A drain
// that finds nothing posted takes no lock.
#include <atomic>
#include <cstdint>

#include "core/containers/RingQueue.h"
#include "core/system/Core.h"
#include "core/threads/Mutex.h"

class MainThreadQueue {
public:
    bool Post(const DeferredCall& call);          // false when the ring could not grow (not queued)
    void Drain();
    void Clear();                                 // calls released unrun, storage freed

    int32_t PostingCount();
    int32_t PostingSlotCount();

private:
    using Ring = RingQueue<DeferredCall>;

    // The draining thread reads posted_ over and over and owns running_;
    // each sits on a cache line of its own, so that the posting thread's
    // stores to the lock and the posting ring do not take them away.
    Mutex lock_;
    Ring posting_;
    alignas(64) Ring running_;
    alignas(64) std::atomic<bool> posted_{false};  // the posting ring holds calls; written under the lock
};
