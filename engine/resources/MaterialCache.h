#pragma once
// MaterialCache: every material record of a program run, by name.
//
// The table holds the one strong reference of each record and hands out
// plain pointers, valid until the table replaces or drops the record (a
// redefinition, Clear, or the cache's destruction). Look-ups compare names by
// their bytes. A pool of interned strings lets the many equal names of a
// definition file share one buffer.
//
// Main thread only, like everything that draws.
#include <cstdint>

#include "core/containers/HashMap.h"
#include "core/containers/HashSet.h"
#include "core/object/RefCounted.h"
#include "core/text/String.h"
#include "engine/resources/Material.h"

class MaterialCache {
public:
    MaterialCache() = default;
    MaterialCache(const MaterialCache&) = delete;
    MaterialCache& operator=(const MaterialCache&) = delete;
    ~MaterialCache() = default;                      // releases every material, the pool last but one

    Material* FindMaterial(const String& name);      // null when absent
    // The record of name, created with the defaults (named by name's own
    // buffer, owned by this cache, not loaded) when absent. Null only when
    // storage fails.
    Material* GetMaterial(const String& name);
    int32_t MaterialCount() const { return materials_.Count(); }
    bool MaterialsChanged() const { return materialsChanged_; }  // a material was added since Clear

    // Makes text share the buffer of an equal pooled string, or pools it; an
    // empty string is left alone.
    void InternString(String& text);
    // Drops every material and clears MaterialsChanged; the string pool stays.
    void Clear();

private:
    HashMap<String, Ref<Material>> materials_;
    HashSet<String> stringPool_;
    bool materialsChanged_ = false;
};
