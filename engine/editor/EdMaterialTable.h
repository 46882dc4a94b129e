#pragma once
// EdMaterialTable: the editor map's material names. Polygons store the index
// of their material's entry; an entry's index is its insertion position, so
// entries are never removed one by one and an index holds until Clear.
//
// A HashMap<String, EdMaterial> of the core with one difference: its bucket
// array doubles when the entry count exceeds the bucket count (the core map
// doubles when the count reaches it). Names compare by their bytes, so names
// differing only in letter case are two entries.
#include <cstdint>

#include "core/containers/HashMap.h"
#include "core/text/String.h"

struct Material;

struct EdMaterial {
    String name;
    Material* material = nullptr;                  // owned by the material cache; null when it has none
};

class EdMaterialTable : private HashMap<String, EdMaterial> {
    using Base = HashMap<String, EdMaterial>;

public:
    using Base::BucketCount;
    using Base::Clear;                             // entries and buckets 0, storage kept
    using Base::Count;
    using Base::EntryAt;
    using Base::FindIndex;                         // -1 when absent

    // Appends {name, material} as a new entry (the caller knows the name is
    // absent); its index, or -1 when storage failed.
    int32_t Append(const String& name, Material* material);
    EdMaterial& operator[](int32_t index) { return EntryAt(index).value; }
    const EdMaterial& operator[](int32_t index) const { return EntryAt(index).value; }
};
