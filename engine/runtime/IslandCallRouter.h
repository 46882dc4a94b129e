#pragma once
// IslandCallRouter: keeps the deferred calls of a parallel physics step in
// a fixed order. While routing, PostDeferredCall is bound to the router:
// a call posted on a thread that is simulating an island (Enter .. Leave)
// joins that island's list, any other goes to the host's binding at once.
// End restores the host's binding and hands it the lists in island order,
// so handlers run in the same order whatever the worker count and timing;
// within an island the calls keep their posting order.
//
// Threads: Begin and End on the main thread, around the parallel-for; Enter,
// Leave and the routing itself on any thread, each island on one thread.
#include <cstdint>

#include "core/containers/Array.h"
#include "core/containers/Delegate.h"
#include "core/system/Core.h"

class IslandCallRouter {
public:
    IslandCallRouter() = default;
    IslandCallRouter(const IslandCallRouter&) = delete;
    IslandCallRouter& operator=(const IslandCallRouter&) = delete;

    // PostDeferredCall bound to the router, the host's binding kept; lists
    // for islands 0 .. islandCount - 1, all empty.
    void Begin(int32_t islandCount);
    // The host's binding back, then every list's calls posted through it,
    // island 0 first; the lists emptied (their storage kept).
    void End();
    // The calling thread's calls go to island's list until Leave.
    void Enter(int32_t island);
    static void Leave();

    bool IsRouting() const { return routing_; }

private:
    void Route(const DeferredCall& call);

    Delegate<void(const DeferredCall&)> host_;       // the binding in force at Begin
    Array<Array<DeferredCall>> lists_;               // per island
    bool routing_ = false;
};
