/*
 * Empties the tree between builds and carries the cancel flag, which one thread raises and the
 * running stages poll.
 */
#include "engine/compiler/BspTree.h"

#include "core/threads/Atomic.h"

BspTree::BspTree(const BspBuildParams& buildParams) : params(buildParams)
{
}

void BspTree::Reset()
{
    bounds.Clear();
    welder.Clear();
    nodes.Clear();
    leafs.Clear();        // runs each dropped leaf's destructor
    portals.Clear();
    visportals.Clear();
    splitCount = 0;
    polyCount = 0;
}

void BspTree::RequestCancel()
{
    // Reset leaves the flag set; Build zeroes it on entry, so a request made earlier has no
    // effect.
    AtomicExchange(reinterpret_cast<volatile uint32_t*>(&cancel), 1u);
}

bool BspTree::IsCancelled() const
{
    return AtomicLoad(&cancel) != 0;
}

void BspTree::ResetIfCancelled()
{
    if (IsCancelled())
        Reset();
}
