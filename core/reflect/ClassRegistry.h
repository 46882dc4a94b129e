#pragma once
// ClassRegistry: the one global registry of reflected classes, and owner of
// the root scope that holds the basic and global types. Core start-up creates
// it and core shut-down deletes it; class look-ups take its mutex.
#include <cstddef>
#include <cstdint>

#include "core/containers/Array.h"
#include "core/containers/HashMap.h"
#include "core/threads/Mutex.h"
#include "core/text/Name.h"

class ClassDesc;
class StructDesc;
namespace Core {
class Object;
}

class ClassRegistry {
public:
    static void Create();
    static void Destroy();                                 // deletes every class still registered
    static ClassRegistry* Get();                           // null outside Create .. Destroy

    StructDesc* GetRootScope() const { return rootScope_; }
    ClassDesc* FindClass(Name className);
    bool AddClass(ClassDesc* classDesc);                   // false for null or a taken name
    bool RemoveClass(Name className);                      // false when absent; order of the rest kept
    Array<ClassDesc*> GetSortedClasses();                  // fewest ancestors first, then by name text
    size_t GetMemoryUsage();                               // an estimate
    Core::Object* CreateObject(Name className);            // null when no class has the name

private:
    ClassRegistry();
    ~ClassRegistry();

    Mutex mutex_;
    Array<ClassDesc*> classes_;                            // owned
    HashMap<Name, ClassDesc*> index_;
    StructDesc* rootScope_ = nullptr;                      // owned
};
