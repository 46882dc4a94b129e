#pragma once
// RenderResource: the base of every device object (shaders, programs,
// buffers, textures, render buffers, frame buffers).
//
// A resource is created only by a device, which registers it with its
// RenderResourceManager before the platform object exists, and it stays
// registered for its whole life. Resources form ownership trees: a resource
// keeps a list of dependents (newest at the head); an owned dependent (flag
// kOwnedByOwner) holds one strong reference of its owner's and dies with it,
// a dependent that is not owned is only detached.
//
// Destruction, in this order (ReleaseLinks, steps 1 to 3):
//   1. dependents from the head: owned ones lose the flag and their owner's
//      reference (so they die unless someone else holds them), the others are
//      detached; the list is then empty;
//   2. a resource with an owner leaves the owner's list;
//   3. a registered resource is unregistered: the registry calls every
//      listener with it (the device forgets its bindings).
// Then the name is released. Shaders, programs, buffers and textures run
// ReleaseLinks before they delete their platform object, so listeners see a
// complete resource; frame and render buffers delete theirs first.
//
// Used from the thread that owns the GL context only; the counts are atomic
// as every RefCounted's.
#include <cstdint>

#include "core/object/RefCounted.h"
#include "core/text/String.h"

class RenderResourceManager;

class RenderResource : public RefCounted {
public:
    static constexpr uint32_t kOwnedByOwner = 1;     // flags bit 0

    explicit RenderResource(const char* kindName) : kindName_(kindName) {}

    // Links child at the head of the dependents, owned or not; an owned child
    // takes a strong reference that this resource keeps.
    virtual bool AddDependent(RenderResource* child, bool owned);
    // Unlinks child (a dependent of this resource: not checked) and releases
    // it when it was owned.
    virtual bool RemoveDependent(RenderResource* child);
    virtual String Describe() const { return String(); }

    void SetName(const String& name) { name_ = name; }
    const String& GetName() const { return name_; }
    uint64_t GetMemorySize() const { return memorySize_; }
    void SetMemorySize(uint64_t bytes) { memorySize_ = bytes; }
    const char* GetKindName() const { return kindName_; }
    RenderResource* GetOwner() const { return owner_; }
    RenderResource* FirstDependent() const { return dependentsHead_; }
    RenderResource* NextSibling() const { return nextSibling_; }
    bool IsOwned() const { return (flags_ & kOwnedByOwner) != 0; }
    RenderResourceManager* GetRegistry() const { return registry_; }

    // For a failed creation or a registry that cleans up: a resource nobody
    // holds is destroyed; one still held loses its links and its platform
    // object and lives on, inert, until its last holder lets go.
    void DestroyOrAbandon();

protected:
    ~RenderResource() override;
    void SetKindName(const char* kindName) { kindName_ = kindName; }
    void ReleaseLinks();                             // steps 1 to 3 above; a second call finds nothing to do
    // Deletes the platform object once (the name becomes 0); the destructors
    // of the kinds call it in their place of the order.
    virtual void ReleasePlatformObject() {}

private:
    friend class RenderResourceManager;

    void UnlinkDependent(RenderResource* child);

    RenderResourceManager* registry_ = nullptr;
    RenderResource* olderInRegistry_ = nullptr;
    RenderResource* newerInRegistry_ = nullptr;
    RenderResource* owner_ = nullptr;
    RenderResource* prevSibling_ = nullptr;
    RenderResource* nextSibling_ = nullptr;
    RenderResource* dependentsHead_ = nullptr;
    RenderResource* dependentsTail_ = nullptr;
    const char* kindName_;
    String name_;
    uint64_t memorySize_ = 0;
    uint32_t flags_ = 0;
};
