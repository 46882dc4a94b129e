#pragma once
// NavRandomSource: the one generator of PickRandomPoint for the whole
// process. Its state is set up at the first draw (both words 0, then 64
// steps) and advances only under `lock`, so the draws of one call are a
// contiguous run of the single sequence.
#include "core/random/Random.h"
#include "core/threads/Mutex.h"

class NavRandomSource {
public:
    static NavRandomSource& Global();

    SpinLock lock;
    Random& Locked();                            // the generator, set up on first use; hold lock
    void Restart();                              // back to the set-up state at the next draw (tests)
    Random State();                              // a copy of the current state (tests)

private:
    Random random_{0, 0};
    bool ready_ = false;
};
