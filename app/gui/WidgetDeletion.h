#pragma once
// The weak link to a widget that reads null once the widget is destroyed: a
// posted deletion holds it, so a parent that deleted the widget first leaves
// the call nothing to delete; a widget holds it across a handler that may
// delete it.
#include "core/object/RefCounted.h"

class Widget;

struct WidgetDeletionTicket : RefCountedRecord<WidgetDeletionTicket> {
    Widget* widget = nullptr;                             // null once the widget is gone
};
