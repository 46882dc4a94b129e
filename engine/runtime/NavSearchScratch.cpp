#include "engine/runtime/NavSearchScratch.h"

namespace {

thread_local NavSearchScratch t_navSearchScratch;

// Grows stamps to count entries (new ones 0) and returns the next stamp;
// on a wrap every stamp is cleared first. 0 when storage fails.
template <typename Entry, typename StampOf>
uint32_t NextNavStamp(Array<Entry>& entries, int32_t count, uint32_t stamp, StampOf stampOf)
{
    if (entries.count < count && !entries.Resize(count))
        return 0;
    if (++stamp == 0) {
        for (Entry& entry : entries)
            stampOf(entry) = 0;
        stamp = 1;
    }
    return stamp;
}

}  // namespace

NavSearchScratch& NavSearchScratch::Current()
{
    return t_navSearchScratch;
}

bool NavSearchScratch::BeginSearch(int32_t triangleCount)
{
    open.Clear();
    const uint32_t stamp =
        NextNavStamp(nodes_, triangleCount, searchStamp_, [](NavSearchNode& node) -> uint32_t& { return node.stamp; });
    if (stamp == 0)
        return false;
    searchStamp_ = stamp;
    return true;
}

bool NavSearchScratch::BeginWalk(int32_t triangleCount)
{
    const uint32_t stamp =
        NextNavStamp(walkStamps_, triangleCount, walkStamp_, [](uint32_t& word) -> uint32_t& { return word; });
    if (stamp == 0)
        return false;
    walkStamp_ = stamp;
    return true;
}
