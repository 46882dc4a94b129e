/*
 * Keeps the tables of materials and variables by name and runs the per-frame timers. Looking a
 * material up leaves the table alone, while creating or putting one raises materialsChanged_; the
 * next Tick answers that by rebuilding animated_ before it advances any timer. Variables are
 * created while definitions are parsed and from then on addressed by index, so a value set here
 * reaches a material when it is next bound.
 */
#include "engine/resources/MaterialCache.h"

#include "core/system/Profiler.h"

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

bool MaterialCache::PutMaterial(const String& name, Material* material)
{
    auto entry = materials_.FindOrAdd(name);
    if (!entry)
        return false;
    entry.Value() = material;                        // releases the record it replaces
    materialsChanged_ = true;
    return true;
}

bool MaterialCache::SetVariable(HashedName name, float x, float y, float z, float w)
{
    Geom::Vec4* value = variables_.FindValue(name);
    if (!value)
        return false;
    *value = Geom::Vec4(x, y, z, w);
    return true;
}

int32_t MaterialCache::FindVariable(HashedName name) const
{
    return variables_.FindIndex(name);
}

int32_t MaterialCache::FindOrAddVariable(const String& name)
{
    // An existing variable is returned before the zeroing below, so a second material naming it
    // does not reset a value already set.
    const int32_t found = variables_.FindIndex(name);
    if (found >= 0)
        return found;
    auto entry = variables_.FindOrAdd(name);
    if (!entry)
        return -1;
    entry.Value() = Geom::Vec4(0.0f, 0.0f, 0.0f, 0.0f);
    return entry.Index();
}

bool MaterialCache::Tick(float elapsed)
{
    ProfileScope profile("MaterialCache::Tick");
    const bool repointed = RepointUnitTextures();
    // Redefinitions leave animated_ pointing at released records until here.
    if (materialsChanged_) {
        animated_.Clear();
        for (const auto& entry : materials_)
            if (entry.value->flags & MaterialFlags::kTimers)
                animated_.Add(entry.value.Get());
        materialsChanged_ = false;
    }
    for (Material* material : animated_)
        material->AdvanceTimers(elapsed);
    return repointed;
}

void MaterialCache::InternString(String& text)
{
    if (text.IsEmpty())
        return;
    const int32_t pooled = stringPool_.FindIndex(text);
    // Assigning the pooled key drops the text's own buffer and shares the pool's, so equal names
    // from one file are stored once.
    if (pooled >= 0)
        text = stringPool_.KeyAt(pooled);
    else
        stringPool_.Add(text);
}

void MaterialCache::Clear()
{
    // The list holds uncounted pointers into materials_, so it is emptied before the records go.
    animated_.Clear();
    variables_.Clear();
    shaders_.Clear();
    textures_.Clear();
    materials_.Clear();
    materialsChanged_ = false;
}
