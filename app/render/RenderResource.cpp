#include "app/render/RenderResource.h"

#include "app/render/RenderResourceManager.h"

RenderResource::~RenderResource()
{
    ReleaseLinks();
}

bool RenderResource::AddDependent(RenderResource* child, bool owned)
{
    child->prevSibling_ = nullptr;
    child->nextSibling_ = dependentsHead_;
    if (dependentsHead_)
        dependentsHead_->prevSibling_ = child;
    else
        dependentsTail_ = child;
    dependentsHead_ = child;
    child->owner_ = this;
    if (owned) {
        if (!child->IsOwned())
            child->AddRef();
        child->flags_ |= kOwnedByOwner;
    } else if (child->IsOwned()) {
        child->flags_ &= ~kOwnedByOwner;
        child->Release();
    }
    return true;
}

bool RenderResource::RemoveDependent(RenderResource* child)
{
    const bool owned = child->IsOwned();
    UnlinkDependent(child);
    if (owned) {
        child->flags_ &= ~kOwnedByOwner;
        child->Release();
    }
    return true;
}

void RenderResource::UnlinkDependent(RenderResource* child)
{
    if (child->prevSibling_)
        child->prevSibling_->nextSibling_ = child->nextSibling_;
    else
        dependentsHead_ = child->nextSibling_;
    if (child->nextSibling_)
        child->nextSibling_->prevSibling_ = child->prevSibling_;
    else
        dependentsTail_ = child->prevSibling_;
    child->owner_ = nullptr;
    child->prevSibling_ = nullptr;
    child->nextSibling_ = nullptr;
}

void RenderResource::ReleaseLinks()
{
    // Newest first. An owned child is unlinked before its reference goes, so
    // its own destruction finds no owner to leave.
    while (RenderResource* child = dependentsHead_) {
        const bool owned = child->IsOwned();
        UnlinkDependent(child);
        if (owned) {
            child->flags_ &= ~kOwnedByOwner;
            child->Release();
        }
    }
    if (owner_) {
        // Only an abandoned resource can still be owned here (a destroyed one
        // has lost its owner's reference already); DestroyOrAbandon holds a
        // reference of its own across this release.
        const bool owned = IsOwned();
        flags_ &= ~kOwnedByOwner;
        owner_->UnlinkDependent(this);
        if (owned)
            Release();
    }
    if (registry_)
        registry_->Unregister(this);
}

void RenderResource::DestroyOrAbandon()
{
    AddRef();
    if (StrongCount(this) > 1) {
        ReleaseLinks();
        ReleasePlatformObject();
    }
    Release();
}
