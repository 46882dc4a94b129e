/*
 * Inserts and looks up vertex attributes by name, a failed lookup yielding one shared absent
 * attribute.
 */
#include "app/render/VertexFormat.h"

VertexAttribute* VertexFormat::AddAttribute(const String& name)
{
    auto entry = attributes_.FindOrAdd(name);
    return entry ? &entry.Value() : nullptr;
}

const VertexAttribute& VertexFormat::Find(const String& name) const
{
    // Static, because the reference returned outlives the call.
    static const VertexAttribute kAbsentAttribute;
    const int32_t index = attributes_.FindIndex(name);
    return index >= 0 ? attributes_.EntryAt(index).value : kAbsentAttribute;
}
