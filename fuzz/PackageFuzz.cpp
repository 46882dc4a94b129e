// Fuzz target: loading object packages (Package::Load) from arbitrary bytes —
// the header, the stored or compressed body, the name records, the object
// trees and every value kind the test classes reflect (numbers, enum, flat
// and named structs, fixed and dynamic arrays of bytes, numbers, structs,
// strings and names, strings, names, object pointers).
//
// Besides the sanitizers' checks it traps when the loader breaks what callers
// rely on: no null child slot after any load; a package that loaded saves,
// loads again and saves to the same bytes; every object goes back to the
// object heap when the package is released.
//
// The classes are the package test's (core/tests/PackageTestClasses.h).
// Seeds: fuzz/package_seeds.py writes valid packages for these classes. With
// PACKAGE_FUZZ_EXPECT_VALID set, a non-empty input that does not load traps, which
// checks the seeds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/reflect/ClassDesc.h"
#include "core/reflect/ClassRegistry.h"
#include "core/system/Core.h"
#include "core/object/CoreClasses.h"
#include "core/io/MemoryStream.h"
#include "core/object/Object.h"
#include "core/memory/ObjectHeap.h"
#include "core/object/Package.h"
#include "core/reflect/StructDesc.h"
#include "core/reflect/TypeDesc.h"
#include "core/tests/PackageTestClasses.h"
#include "fuzz/FuzzSupport.h"


namespace {

bool Initialize()
{
    Core::Init(nullptr);
    // The core registers its classes at start-up; until it does, this target does.
    if (!ClassRegistry::Get()) {
        ClassRegistry::Create();
        ObjectHeap::Init();
        CoreClasses::RegisterAll();
    }
    PkgTest::Register();
    return true;
}

void CheckSlots(const Core::Object* object)
{
    for (const Core::Object* child : object->children) {
        FuzzCheck(child != nullptr);
        CheckSlots(child);
    }
}

Core::Package* NewPackage()
{
    auto* package = static_cast<Core::Package*>(ClassRegistry::Get()->CreateObject(Name("Core::Package")));
    FuzzCheck(package != nullptr);
    package->AddRef();
    return package;
}

bool SameBytes(MemoryStream& a, MemoryStream& b)
{
    return a.GetSize() == b.GetSize() && std::memcmp(a.GetData(), b.GetData(), size_t(a.GetSize())) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool initialized = Initialize();
    static const bool expectValid = std::getenv("PACKAGE_FUZZ_EXPECT_VALID") != nullptr;
    (void)initialized;
    if (size > (1u << 24))
        return 0;
    const int32_t liveBefore = ObjectHeap::LiveCount();
    Core::Package* package = NewPackage();
    MemoryStream input = MemoryStream::FromBuffer(data, int32_t(size));
    const bool loaded = package->Load(input);
    FuzzCheck(loaded || !expectValid || size == 0);
    CheckSlots(package);
    package->ClearMarks();
    if (loaded) {
        MemoryStream first;
        FuzzCheck(package->Save(first, false));
        Core::Package* again = NewPackage();
        first.Rewind();
        FuzzCheck(again->Load(first));
        MemoryStream second;
        FuzzCheck(again->Save(second, false));
        FuzzCheck(SameBytes(first, second));
        again->Release();
    }
    package->Release();
    FuzzCheck(ObjectHeap::LiveCount() == liveBefore);
    return 0;
}
