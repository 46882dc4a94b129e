#include "engine/resources/MaterialCache.h"

Material* MaterialCache::FindMaterial(const String& name)
{
    Ref<Material>* found = materials_.FindValue(name);
    return found ? found->Get() : nullptr;
}

Material* MaterialCache::GetMaterial(const String& name)
{
    if (Material* found = FindMaterial(name))
        return found;
    auto entry = materials_.FindOrAdd(name);
    if (!entry)
        return nullptr;
    Material* material = new Material();
    material->name = name;
    material->owner = this;
    entry.Value() = material;                        // the table's strong reference
    materialsChanged_ = true;
    return material;
}

void MaterialCache::InternString(String& text)
{
    if (text.IsEmpty())
        return;
    const int32_t pooled = stringPool_.FindIndex(text);
    if (pooled >= 0)
        text = stringPool_.KeyAt(pooled);
    else
        stringPool_.Add(text);
}

void MaterialCache::Clear()
{
    materials_.Clear();
    materialsChanged_ = false;
}
