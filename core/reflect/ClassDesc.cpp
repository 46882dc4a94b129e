/*
 * Describes a class and answers ancestry tests. The constructor finds the parent through the
 * registry and flattens the chain of ancestors into a sorted list, which IsAName searches. It does
 * not register the new class, but the destructor does take it out of the registry unless Withdraw
 * was called first.
 */
#include "core/reflect/ClassDesc.h"

#include <cstdio>

#include "core/reflect/ClassRegistry.h"
#include "core/system/Log.h"
#include <utility>

ClassDesc::ClassDesc(const char* name, const char* parentName, int32_t instanceSize, int32_t instanceAlignment,
                     int32_t registrationFlags)
    : StructDesc(name, parentName, instanceSize, instanceAlignment, nullptr), registrationFlags(registrationFlags)
{
    className = this->name;
    nameSpace = NamespaceOf(name ? name : "");
    parentClassName = this->parentName;
    parentNameSpace = NamespaceOf(parentName ? parentName : "");
    if (!parentClassName.IsNone()) {
        parent = ClassRegistry::Get() ? ClassRegistry::Get()->FindClass(parentClassName) : nullptr;
        outer = parent;
    }
    ancestors.Add(className);
    for (const ClassDesc* p = parent; p; p = p->parent)
        ancestors.Add(p->className);
    // Insertion sort by Name index; the binary search in IsAName depends on this order.
    for (int32_t i = 1; i < ancestors.count; ++i) {
        for (int32_t j = i; j > 0 && ancestors[j - 1].Index() > ancestors[j].Index(); --j)
            std::swap(ancestors[j - 1], ancestors[j]);
    }
}

ClassDesc::~ClassDesc()
{
    // RemoveClass goes by name, so a withdrawn descriptor must skip it: another class may hold the
    // name by now.
    if (!withdrawn && (!ClassRegistry::Get() || !ClassRegistry::Get()->RemoveClass(className))) {
        char message[512];
        std::snprintf(message, sizeof(message), "Couldn't delete class %s", className.ToString().CStr());
        FatalError(message, 1);
    }
    delete selfType;
}

bool ClassDesc::Withdraw()
{
    ClassRegistry* registry = ClassRegistry::Get();
    // The comparison with this keeps a different descriptor registered under the same name from
    // being removed.
    const bool removed = registry && registry->FindClass(className) == this && registry->RemoveClass(className);
    // Set even when nothing was removed, so the destructor does not end in the fatal error.
    withdrawn = true;
    return removed;
}

bool ClassDesc::IsA(const ClassDesc* other) const
{
    return other && IsAName(other->className);
}

bool ClassDesc::IsAName(Name other) const
{
    // Halves the range by Name index: among indices 3, 8 and 20, a search for 20 tests 8, then 20.
    int32_t lo = 0, hi = ancestors.count - 1;
    while (lo <= hi) {
        int32_t mid = (lo + hi) / 2;
        uint32_t index = ancestors[mid].Index();
        if (index == other.Index())
            return true;
        if (index < other.Index())
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return false;
}

TypeDesc* ClassDesc::GetSelfType()
{
    // Kept for later calls and deleted by the destructor, so callers must not delete it.
    if (!selfType) {
        selfType = new TypeDesc(TypeKind::kClass, className, 0, 0);
        selfType->nameSpace = nameSpace;
    }
    return selfType;
}
