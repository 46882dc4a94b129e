#pragma once
// Core::Package: the object that owns a tree of named objects and hands out
// names unique within it: per base name, a counter of the next number and a
// stack of numbers given back.
#include <cstdint>

#include "core/containers/Array.h"
#include "core/containers/Delegate.h"
#include "core/containers/HashMap.h"
#include "core/text/Name.h"
#include "core/object/Object.h"

class SerializeContext;
class ClassDesc;
class Stream;

namespace Core {

struct NameRecord {
    uint32_t next = 0;                     // the next number not yet handed out
    Name base;
    Array<Name> freeNames;                 // handed out and given back
};

class Package : public Object {
public:
    static ClassDesc* StaticClass();       // the registered Core::Package class
    static void SetStaticClass(ClassDesc* classDesc);

    // A new object of the class named, uniquely named in this package and,
    // unless detached, its child. Null when no class has the name; a detached
    // object comes back with strong count 0.
    Object* CreateObject(Name className, bool detached);
    Name MakeUniqueName(Name base);
    bool ReleaseName(Name name);           // false without a number or a record for the base
    bool ReleaseNameParts(Name name, const String& base, int32_t number);
    void ReserveName(Name name);           // a loaded or pasted object keeps its name
    bool IsNameFree(Name name) const;      // no object of the tree bears it (the package's own name aside)
    NameRecord* FindRecord(Name base);

    // The package file (core/object/PackageFile.h). Save is true only when all was
    // written; Load replaces the name records and the top-level objects and
    // leaves no null child slot, also when it fails.
    bool Save(Stream& stream, bool compress);
    bool Load(Stream& stream);

    Delegate<void(SerializeContext*)> hook;  // sees the object-section context of every save and load
    Array<NameRecord> nameRecords;
    HashMap<Name, int32_t> recordIndex;      // base -> index into nameRecords
};

inline const char* ReflectedTypeName(const Package*) { return "Core::Package"; }

}  // namespace Core
