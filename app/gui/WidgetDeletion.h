#pragma once
// The weak link between a widget and the deletion it posted: the posted call
// holds the ticket, the widget clears it when it is destroyed first (by its
// parent, say), so the call then finds nothing to delete.
#include "core/object/RefCounted.h"

class Widget;

struct WidgetDeletionTicket : RefCountedRecord<WidgetDeletionTicket> {
    Widget* widget = nullptr;                             // null once the widget is gone
};
