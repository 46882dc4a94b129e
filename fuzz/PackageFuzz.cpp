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

namespace Fuzz {

struct Vec3 {
    float x, y, z;
};
const char* ReflectedTypeName(const Vec3*) { return "Fuzz::Vec3"; }

enum class Mode : int32_t { A = 0, B = 1, C = 5 };
const char* ReflectedTypeName(const Mode*) { return "Fuzz::Mode"; }

struct Info {
    String text;
    Array<int32_t> ids;
    Vec3 where = {0, 0, 0};
};
const char* ReflectedTypeName(const Info*) { return "Fuzz::Info"; }

class Node : public Core::Object {
public:
    static ClassDesc* s_class;
    int32_t count = 0;
    double ratio = 0;
    Mode mode = Mode::A;
    Vec3 position = {0, 0, 0};
    Array<int32_t> values;
    Array<uint8_t> bytes;
    Array<Vec3> points;
    String label;
    Array<String> labels;
    Array<Name> tags;
    Name tag;
    Node* target = nullptr;
    Vec3 corners[2] = {};
    Info info;
    Array<Info> infos;
    int16_t small = 0;
    bool flag = false;
};
ClassDesc* Node::s_class = nullptr;
const char* ReflectedTypeName(const Node*) { return "Fuzz::Node"; }

class Leaf : public Node {
public:
    static ClassDesc* s_class;
    float weight = 1;
};
ClassDesc* Leaf::s_class = nullptr;

template <typename T>
void Construct(void* memory)
{
    T* object = new (memory) T();
    object->classDesc = T::s_class;
}
void Destroy(Core::Object* object) { object->~Object(); }

void RegisterTypes()
{
    StructDesc* root = ClassRegistry::Get()->GetRootScope();
    Vec3 v{};
    StructDesc* vec = new StructDesc("Fuzz::Vec3", "", sizeof(Vec3), alignof(Vec3), nullptr);
    vec->AddProperty(&v, &v.x, "x", 0, nullptr).AddProperty(&v, &v.y, "y", 0, nullptr).AddProperty(&v, &v.z, "z", 0, nullptr);
    root->AddType(TypeDesc::FromStruct(vec, Name("Fuzz::Vec3"), TypeKind::kStruct, TypeFlags::kFlat));
    TypeDesc* mode = new TypeDesc(TypeKind::kEnum, Name("Fuzz::Mode"), 4, 4);
    mode->AddEnumItem("A", 0)->AddEnumItem("B", 1)->AddEnumItem("C", 5);
    root->AddType(mode);
    Info i;
    StructDesc* info = new StructDesc("Fuzz::Info", "", sizeof(Info), alignof(Info), nullptr);
    info->AddProperty(&i, &i.text, "text", 0, nullptr).AddProperty(&i, &i.ids, "ids", 0, nullptr).AddProperty(&i, &i.where, "where", 0, nullptr);
    root->AddType(TypeDesc::FromStruct(info, Name("Fuzz::Info"), TypeKind::kStruct, 0));

    Node::s_class = new ClassDesc("Fuzz::Node", "Core::Object", sizeof(Node), alignof(Node), 0);
    Node::s_class->construct.BindFunction(&Construct<Node>);
    Node::s_class->destroy.BindFunction(&Destroy);
    Node n;
    Node::s_class->AddProperty(&n, &n.count, "count", 0, nullptr)
        .AddProperty(&n, &n.ratio, "ratio", 0, nullptr)
        .AddProperty(&n, &n.mode, "mode", 0, nullptr)
        .AddProperty(&n, &n.position, "position", 0, nullptr)
        .AddProperty(&n, &n.values, "values", 0, nullptr)
        .AddProperty(&n, &n.bytes, "bytes", 0, nullptr)
        .AddProperty(&n, &n.points, "points", 0, nullptr)
        .AddProperty(&n, &n.label, "label", 0, nullptr)
        .AddProperty(&n, &n.labels, "labels", 0, nullptr)
        .AddProperty(&n, &n.tags, "tags", 0, nullptr)
        .AddProperty(&n, &n.tag, "tag", 0, nullptr)
        .AddProperty(&n, &n.target, "target", 0, nullptr)
        .AddProperty(&n, &n.corners, "corners", 0, nullptr)
        .AddProperty(&n, &n.info, "info", 0, nullptr)
        .AddProperty(&n, &n.infos, "infos", 0, nullptr)
        .AddProperty(&n, &n.small, "small", 0, nullptr)
        .AddProperty(&n, &n.flag, "flag", 0, nullptr);
    ClassRegistry::Get()->AddClass(Node::s_class);

    Leaf::s_class = new ClassDesc("Fuzz::Leaf", "Fuzz::Node", sizeof(Leaf), alignof(Leaf), 0);
    Leaf::s_class->construct.BindFunction(&Construct<Leaf>);
    Leaf::s_class->destroy.BindFunction(&Destroy);
    Leaf l;
    Leaf::s_class->AddProperty(&l, &l.weight, "weight", 0, nullptr);
    ClassRegistry::Get()->AddClass(Leaf::s_class);
}

}  // namespace Fuzz

namespace {

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

bool Initialize()
{
    Core::Init(nullptr);
    // The core registers its classes at start-up; until it does, this target does.
    if (!ClassRegistry::Get()) {
        ClassRegistry::Create();
        ObjectHeap::Init();
        CoreClasses::RegisterAll();
    }
    Fuzz::RegisterTypes();
    return true;
}

void CheckSlots(const Core::Object* object)
{
    for (const Core::Object* child : object->children) {
        Check(child != nullptr);
        CheckSlots(child);
    }
}

Core::Package* NewPackage()
{
    auto* package = static_cast<Core::Package*>(ClassRegistry::Get()->CreateObject(Name("Core::Package")));
    Check(package != nullptr);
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
    Check(loaded || !expectValid || size == 0);
    CheckSlots(package);
    package->ClearMarks();
    if (loaded) {
        MemoryStream first;
        Check(package->Save(first, false));
        Core::Package* again = NewPackage();
        first.Rewind();
        Check(again->Load(first));
        MemoryStream second;
        Check(again->Save(second, false));
        Check(SameBytes(first, second));
        again->Release();
    }
    package->Release();
    Check(ObjectHeap::LiveCount() == liveBefore);
    return 0;
}
