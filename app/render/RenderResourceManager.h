#pragma once
// RenderResourceManager: the registry of every live render resource of one
// or more devices, oldest to newest, and the listeners told when a resource
// leaves it.
//
// A device registers each resource it creates before the platform object
// exists; the resource unregisters itself while it is destroyed, and every
// listener is then called with it, in listener order (the device forgets its
// bindings, command buffers drop their cached state). Listeners must neither
// create nor destroy resources from the call.
//
// Shut-down with resources still registered logs "Warning: %d resources still
// live, cleaning up" and takes them from the newest to the oldest: one nobody
// holds is destroyed; one still held loses its links and its platform object
// and stays with its holders, unregistered (destroying it would leave them a
// dangling pointer).
//
// Shared by counted reference; one thread (the GL context's) uses it.
#include <cstdint>

#include "core/containers/Array.h"
#include "core/containers/Delegate.h"
#include "core/object/RefCounted.h"

class RenderResource;

using RenderResourceListener = Delegate<void(RenderResource*)>;

class RenderResourceManager : public RefCounted {
public:
    RenderResourceManager() = default;
    ~RenderResourceManager() override;

    void Register(RenderResource* resource);         // as the newest
    void Unregister(RenderResource* resource);       // then every listener, in order
    bool AddListener(const RenderResourceListener& listener);     // false when an equal one is listed
    bool RemoveListener(const RenderResourceListener& listener);  // false when absent; order kept

    int32_t GetCount() const { return count_; }
    uint64_t GetTotalMemory() const;
    RenderResource* Oldest() const { return oldest_; }
    // One log line per resource, numbered from the oldest (0) even when
    // sorted by memory size, smallest first:
    // "resource %d (%s) %0.2lfMb %s" and " file: %s" when it has a name.
    void Report(bool sortBySize) const;

private:
    RenderResource* oldest_ = nullptr;
    RenderResource* newest_ = nullptr;
    int32_t count_ = 0;
    Array<RenderResourceListener> listeners_;
};
