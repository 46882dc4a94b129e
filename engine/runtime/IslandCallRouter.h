#pragma once
// IslandCallRouter: keeps the deferred calls of a parallel physics step in
// a fixed order. PostDeferredCall is bound to the router: a call posted on a
// thread that is simulating an island (Enter .. Leave) joins that island's
// list, any other goes to the host's binding at once. End hands the host
// the lists in island order, so handlers run in the same order whatever the
// worker count and timing; within an island the calls keep their posting
// order.
//
// The router stays bound from the first step on rather than being bound and
// unbound around every step: other threads (gamepad polling, ...) post at any
// time, and a delegate being rewritten while another thread calls it can be
// read half old, half new. It is bound again only when the host has bound
// PostDeferredCall anew meanwhile, and the host's binding is put back when
// the router goes, if the router is still the one bound.
//
// Threads: Begin, End and destruction on the main thread; Enter, Leave and
// the routing itself on any thread, each island on one thread.
#include <cstdint>

#include "core/containers/Array.h"
#include "core/containers/Delegate.h"
#include "core/system/Core.h"

class IslandCallRouter {
public:
    IslandCallRouter() = default;
    ~IslandCallRouter();                             // the host's binding back when the router is bound
    IslandCallRouter(const IslandCallRouter&) = delete;
    IslandCallRouter& operator=(const IslandCallRouter&) = delete;

    // The router bound (the host's binding kept); lists for islands
    // 0 .. islandCount - 1, all empty.
    void Begin(int32_t islandCount);
    // Every list's calls posted to the host's binding, island 0 first; the
    // lists emptied (their storage kept).
    void End();
    // The calling thread's calls go to island's list until Leave.
    void Enter(int32_t island);
    static void Leave();

    bool IsBound() const;                            // PostDeferredCall is this router

private:
    void Route(const DeferredCall& call);

    Delegate<void(const DeferredCall&)> host_;       // the binding the router replaced
    Array<Array<DeferredCall>> lists_;               // per island
};
