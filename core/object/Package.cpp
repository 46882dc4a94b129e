/*
 * Creates objects under names made of a base and a number, and does the bookkeeping for those
 * numbers. Each base has a record, found through an index map, with a counter and a stack of names
 * that were given back. Making a name takes from the stack before it advances the counter;
 * releasing and reserving a name adjust the same two.
 */
#include "core/object/Package.h"

#include "core/reflect/ClassRegistry.h"

namespace Core {

namespace {

ClassDesc* g_packageClass = nullptr;

bool TreeHasName(const Object* object, Name name)
{
    for (const Object* child : object->children) {
        if (child && (child->name == name || TreeHasName(child, name)))
            return true;
    }
    return false;
}

}  // namespace

ClassDesc* Package::StaticClass()
{
    return g_packageClass;
}

void Package::SetStaticClass(ClassDesc* classDesc)
{
    g_packageClass = classDesc;
}

Object* Package::CreateObject(Name className, bool detached)
{
    ClassRegistry* registry = ClassRegistry::Get();
    Object* object = registry ? registry->CreateObject(className) : nullptr;
    if (!object)
        return nullptr;
    object->name = MakeUniqueName(className);
    object->package = this;
    if (!detached)
        AddChild(object);
    return object;
}

NameRecord* Package::FindRecord(Name base)
{
    int32_t* index = recordIndex.FindValue(base);
    // Points into nameRecords, so it must not be kept across the Resize in MakeUniqueName.
    return index ? &nameRecords[*index] : nullptr;
}

Name Package::MakeUniqueName(Name base)
{
    String baseText = base.ToString();
    NameRecord* record = FindRecord(base);
    if (!record) {
        int32_t index = nameRecords.Resize(nameRecords.count + 1) ? nameRecords.count - 1 : -1;
        if (index < 0)
            return Name();
        // Number 0 is handed out right here, so the counter starts at 1: base Door gives Door0 now
        // and Door1 next.
        nameRecords[index].next = 1;
        nameRecords[index].base = base;
        recordIndex.FindOrAdd(base).Value() = index;
        return Name::FromString(String::FromFormat("%s0", baseText.CStr()));
    }
    if (!record->freeNames.IsEmpty()) {
        Name name = record->freeNames.Last();
        record->freeNames.Resize(record->freeNames.count - 1);
        return name;
    }
    return Name::FromString(String::FromFormat("%s%u", baseText.CStr(), record->next++));
}

bool Package::ReleaseName(Name name)
{
    String base;
    int32_t number = -1;
    name.GetParts(base, number);
    return ReleaseNameParts(name, base, number);
}

bool Package::ReleaseNameParts(Name name, const String& base, int32_t number)
{
    if (number < 0)
        return false;
    NameRecord* record = FindRecord(Name::FromString(base));
    if (!record)
        return false;
    // With next at 3, giving back number 2 lowers next to 2, while giving back number 0 puts that
    // name on the stack.
    if (uint32_t(number) + 1 == record->next)
        --record->next;
    else
        record->freeNames.Add(name);
    return true;
}

void Package::ReserveName(Name name)
{
    String base;
    int32_t number = -1;
    name.GetParts(base, number);
    if (number < 0)
        return;
    NameRecord* record = FindRecord(Name::FromString(base));
    if (!record)
        return;
    int32_t at = record->freeNames.IndexOf(name);
    if (at >= 0) {
        record->freeNames.RemoveAt(at);
        return;
    }
    uint32_t n = uint32_t(number);
    if (n < record->next)
        return;                            // already in use
    // The numbers jumped over become available: with next at 2, reserving number 5 stacks 2, 3 and
    // 4 and sets next to 6.
    for (uint32_t k = record->next; k < n; ++k)
        record->freeNames.Add(Name::FromString(String::FromFormat("%s%u", base.CStr(), k)));
    record->next = n + 1;
}

bool Package::IsNameFree(Name name) const
{
    return !TreeHasName(this, name);
}

}  // namespace Core
