// Widget: the drawing walks.
#include "app/gui/Widget.h"
#include "app/render/CommandBufferBase.h"

void Widget::DrawTree(CommandBufferBase* buffer, const Rect* clip)
{
    if (!HasFlags(WF_VISIBLE))
        return;
    PreDraw(buffer);
    Rect r;
    GetScreenRect(r);
    if (clip)
        r.Intersect(*clip);
    if (r.w <= 0 || r.h <= 0)
        return;
    // A pure layout container draws nothing of its own: only its children
    // are drawn, each clipped by it.
    if (!HasFlags(WF_LAYOUT)) {
        buffer->PushScissor(r);
        Draw(buffer);
        buffer->PopScissor();
    }
    for (int32_t i = 0; i < children.count; ++i)
        if (children[i]->HasFlags(WF_VISIBLE))
            children[i]->DrawTree(buffer, &r);
}

void Widget::PrepareTree(RenderDevice* device)
{
    if (!HasFlags(WF_PREPARED)) {
        flags |= WF_PREPARED;
        Prepare(device);
    }
    for (Widget* child : children)
        child->PrepareTree(device);
}
