#pragma once
// DeferredCallQueue: calls handed over by code that must not act at once
// (inside a script call, on a worker thread), run later by the main loop.
//
// Two rings under one spin lock. Push appends to the posting ring from any
// thread. Drain exchanges the rings under the lock and then, without it, runs
// what the running ring held: only the calls that waited when it started, in
// posting order. Calls posted meanwhile (by the running calls too) wait for the
// next drain. A drain started from inside a running call exchanges again: the
// partly drained ring becomes the posting ring, so new calls queue up behind
// its remaining ones and the next drain still runs everything in order.
//
// Only one thread drains. The rings keep their slot storage between drains;
// Clear releases it (at shut-down, while nothing posts).
#include <cstdint>

#include "core/containers/RingQueue.h"
#include "core/system/Core.h"
#include "core/threads/Mutex.h"

class DeferredCallQueue {
public:
    // The ring holds the call, which keeps the delegate's captured values alive
    // until the call has run. False when the ring could not grow (the call is
    // not queued).
    bool Push(DeferredCall call);
    void Post(const DeferredCall& call) { Push(call); }   // PostDeferredCall's shape
    void Drain();
    void Clear();                      // posting ring first; calls released unrun

    int32_t PostingCount();            // calls waiting for the next drain
    int32_t PostingSlotCount();        // ring size of the posting ring

private:
    using Ring = RingQueue<DeferredCall>;

    SpinLock lock_;
    Ring posting_;
    Ring running_;
};

// The converter's queue, alive for the whole process.
DeferredCallQueue& TheDeferredCallQueue();
