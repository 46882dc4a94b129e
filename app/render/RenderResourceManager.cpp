/*
 * Tracks live resources in a doubly linked list from oldest to newest, threaded through the
 * resources themselves, so registering and unregistering need no search. The list holds no
 * references: a resource takes itself out through Unregister when it is destroyed or abandoned,
 * and the listeners are told then. The memory total and the report walk the same list from the
 * oldest.
 */
#include "app/render/RenderResourceManager.h"

#include "app/render/RenderResource.h"
#include "core/containers/Sort.h"
#include "core/system/Log.h"

RenderResourceManager::~RenderResourceManager()
{
    if (count_ > 0) {
        LogLine::Printf("Warning: %d resources still live, cleaning up", count_);
        // Destroying or abandoning a resource both end in Unregister, which moves newest_ on and
        // so ends the loop. The head is read afresh each time because owned dependents may go with
        // their owner. Listeners are still called during this cleanup.
        while (newest_)
            newest_->DestroyOrAbandon();
    }
    listeners_.Free();
}

void RenderResourceManager::Register(RenderResource* resource)
{
    // The resource must not be in a registry already, since its links are overwritten.
    resource->registry_ = this;
    resource->olderInRegistry_ = newest_;
    resource->newerInRegistry_ = nullptr;
    if (newest_)
        newest_->newerInRegistry_ = resource;
    else
        oldest_ = resource;
    newest_ = resource;
    ++count_;
}

void RenderResourceManager::Unregister(RenderResource* resource)
{
    if (resource->olderInRegistry_)
        resource->olderInRegistry_->newerInRegistry_ = resource->newerInRegistry_;
    else
        oldest_ = resource->newerInRegistry_;
    if (resource->newerInRegistry_)
        resource->newerInRegistry_->olderInRegistry_ = resource->olderInRegistry_;
    else
        newest_ = resource->olderInRegistry_;
    // Clearing registry_ makes a second ReleaseLinks skip this call. Listeners run last, when the
    // list and count no longer include the resource but its name and size are still readable.
    resource->registry_ = nullptr;
    resource->olderInRegistry_ = nullptr;
    resource->newerInRegistry_ = nullptr;
    --count_;
    for (int32_t i = 0; i < listeners_.count; ++i)
        listeners_[i].Invoke(resource);
}

bool RenderResourceManager::AddListener(const RenderResourceListener& listener)
{
    // A listener is held once at most, so one RemoveListener is enough to silence it.
    if (listeners_.IndexOf(listener) >= 0)
        return false;
    return listeners_.Add(listener) >= 0;
}

bool RenderResourceManager::RemoveListener(const RenderResourceListener& listener)
{
    const int32_t index = listeners_.IndexOf(listener);
    if (index < 0)
        return false;
    listeners_.RemoveAt(index);
    return true;
}

uint64_t RenderResourceManager::GetTotalMemory() const
{
    uint64_t total = 0;
    for (const RenderResource* r = oldest_; r; r = r->newerInRegistry_)
        total += r->GetMemorySize();
    return total;
}

void RenderResourceManager::Report(bool sortBySize) const
{
    struct Numbered {
        const RenderResource* resource;
        int32_t number;
    };
    Array<Numbered> list;
    // Numbers follow age and are given before sorting: sizes 8, 2, 5 are numbered 0, 1, 2 and
    // print as 1, 2, 0 when sorted. Equal sizes stay oldest first.
    int32_t number = 0;
    for (const RenderResource* r = oldest_; r; r = r->newerInRegistry_)
        list.Add(Numbered{r, number++});
    if (sortBySize)
        StableSort(list.items, list.count, [](const Numbered& a, const Numbered& b) {
            return a.resource->GetMemorySize() < b.resource->GetMemorySize();
        });
    for (const Numbered& entry : list) {
        const RenderResource& r = *entry.resource;
        const double megabytes = double(r.GetMemorySize()) / (1024.0 * 1024.0);
        const String description = r.Describe();
        if (r.GetName().IsEmpty())
            LogLine::Printf("resource %d (%s) %0.2lfMb %s", entry.number, r.GetKindName(), megabytes, description.CStr());
        else
            LogLine::Printf("resource %d (%s) %0.2lfMb %s file: %s", entry.number, r.GetKindName(), megabytes,
                            description.CStr(), r.GetName().CStr());
    }
}
