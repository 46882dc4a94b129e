// Deferred deletion of a hidden WF_DELETE_ON_HIDE widget. The deletion never
// happens inside the call that hid the widget: event handlers hide widgets
// while the tree above them is still being walked. And the weak link to a
// widget that both the posted deletion and the widget's own handlers use.
#include "app/gui/WidgetDeletion.h"

#include "app/gui/Widget.h"
#include "core/system/Core.h"

void Widget::PostDeletion()
{
    // A GUI system holds its root (and its tooltip) by reference and
    // releases it itself: deleting it here would leave the system a freed
    // widget.
    if (owner)
        return;
    Ref<WidgetDeletionTicket> ticket = LifeTicket();
    PostDeferredCall.Invoke(DeferredCall::FromLambda([ticket] {
        if (Widget* widget = ticket->widget)
            delete widget;
    }));
}

Ref<WidgetDeletionTicket> Widget::LifeTicket()
{
    if (!deletionTicket_) {
        deletionTicket_ = Ref<WidgetDeletionTicket>(new WidgetDeletionTicket);
        deletionTicket_->widget = this;
    }
    return deletionTicket_;
}
