/*
 * Adds named materials to the hash table, growing its bucket array with the entry count.
 */
#include "engine/editor/EdMaterialTable.h"

int32_t EdMaterialTable::Append(const String& name, Material* material)
{
    const int32_t index = entries_.Add(Entry{name, EdMaterial{name, material}, -1});
    if (index < 0)
        return -1;
    if (buckets_.count == 0) {
        if (buckets_.Add(index) < 0) {
            entries_.RemoveAt(index);
            return -1;
        }
        return index;
    }
    LinkAtHead(index);
    // With 2 buckets the third entry asks for 4; the fourth asks for nothing.
    if (entries_.count > buckets_.count)
        Rebuild(buckets_.count * 2);
    return index;
}
