#include "engine/runtime/IslandCallRouter.h"

namespace {
// The list of the island the calling thread simulates; null outside one.
thread_local Array<DeferredCall>* t_islandCalls = nullptr;
}  // namespace

IslandCallRouter::~IslandCallRouter()
{
    if (IsBound())
        PostDeferredCall = host_;
}

bool IslandCallRouter::IsBound() const
{
    return PostDeferredCall == Delegate<void(const DeferredCall&)>::FromMethod(
                                   const_cast<IslandCallRouter*>(this), &IslandCallRouter::Route);
}

void IslandCallRouter::Begin(int32_t islandCount)
{
    if (lists_.count < islandCount)
        lists_.Resize(islandCount);
    if (!IsBound()) {
        host_ = PostDeferredCall;
        PostDeferredCall.BindMethod(this, &IslandCallRouter::Route);
    }
}

void IslandCallRouter::End()
{
    for (Array<DeferredCall>& calls : lists_) {
        for (const DeferredCall& call : calls)
            host_.Invoke(call);
        calls.Clear();
    }
}

void IslandCallRouter::Enter(int32_t island)
{
    t_islandCalls = island < lists_.count ? &lists_[island] : nullptr;
}

void IslandCallRouter::Leave()
{
    t_islandCalls = nullptr;
}

// A list that cannot grow loses the call, as a full host queue would.
void IslandCallRouter::Route(const DeferredCall& call)
{
    if (Array<DeferredCall>* calls = t_islandCalls)
        calls->Add(call);
    else
        host_.Invoke(call);
}
