/*
 * Keeps one listener on whichever registry the device holds, so departing resources reach
 * ForgetResource, and builds the scissor stack on the virtual scissor calls.
 */
#include "app/render/RenderDevice.h"

RenderDevice::RenderDevice() : registry_(new RenderResourceManager())
{
    listener_.BindMethod(this, &RenderDevice::ForgetResource);
    registry_->AddListener(listener_);
}

RenderDevice::~RenderDevice()
{
    // The derived device is already gone here, so the listener must leave before dropping the
    // registry can unregister resources and call ForgetResource.
    if (registry_)
        registry_->RemoveListener(listener_);
    registry_.Reset();
}

void RenderDevice::Flush(bool) {}

bool RenderDevice::PushScissor(const Rect& rect)
{
    Rect current;
    scissorStack_.Add(GetScissor(current));
    SetScissor(rect);
    return true;
}

bool RenderDevice::PopScissor()
{
    if (scissorStack_.IsEmpty())
        return false;
    SetScissor(scissorStack_.Last());
    scissorStack_.SetCount(scissorStack_.count - 1);
    return true;
}

void RenderDevice::SetResourceManager(RenderResourceManager* registry)
{
    if (registry == registry_.Get())
        return;
    if (registry_)
        registry_->RemoveListener(listener_);
    registry_ = registry;
    if (registry_)
        registry_->AddListener(listener_);
}
