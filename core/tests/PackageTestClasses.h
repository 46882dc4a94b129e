#pragma once
// The reflected classes and value types that the package file test and the
// package fuzz target (fuzz/PackageFuzz.cpp, its seeds from
// fuzz/package_seeds.py) save and load: every value kind the loader reads
// (numbers, bool, enum, flat and named structs, fixed and dynamic arrays of
// bytes, numbers, structs, strings and names, strings, names, pointers).
//
// Register into the running class registry; UnregisterClasses deletes the
// two class descriptors (the types stay in the root scope with the registry).
#include <cstdint>
#include <new>

#include "core/containers/Array.h"
#include "core/object/Object.h"
#include "core/reflect/ClassDesc.h"
#include "core/reflect/ClassRegistry.h"
#include "core/reflect/StructDesc.h"
#include "core/reflect/TypeDesc.h"
#include "core/text/Name.h"
#include "core/text/String.h"

namespace PkgTest {

struct Vec3 {
    float x, y, z;
};
inline const char* ReflectedTypeName(const Vec3*) { return "PkgTest::Vec3"; }

enum class Mode : int32_t { Off = 0, On = 1, Auto = 7 };
inline const char* ReflectedTypeName(const Mode*) { return "PkgTest::Mode"; }

// A struct that is not flat: members by name, one of them owning storage.
struct Info {
    String text;
    Array<int32_t> ids;
    Vec3 where = {0, 0, 0};
};
inline const char* ReflectedTypeName(const Info*) { return "PkgTest::Info"; }

class Node : public Core::Object {
public:
    static inline ClassDesc* s_class = nullptr;
    int32_t count = 5;
    double ratio = 0.5;
    Mode mode = Mode::Off;
    Vec3 position = {0, 0, 0};
    Array<int32_t> values;
    String label;
    Node* target = nullptr;
    Name tag;
    Array<uint8_t> bytes;
    Array<Vec3> points;
    Array<String> labels;
    bool enabled = false;
    Array<Node*> links;
    Array<Name> tags;
    Vec3 corners[2] = {};
    Info info;
    Array<Info> infos;
    int16_t small = 0;
    bool flag = false;
};
inline const char* ReflectedTypeName(const Node*) { return "PkgTest::Node"; }

class Leaf : public Node {
public:
    static inline ClassDesc* s_class = nullptr;
    float weight = 1;
};
inline const char* ReflectedTypeName(const Leaf*) { return "PkgTest::Leaf"; }

template <typename T>
void Construct(void* memory)
{
    T* object = new (memory) T();
    object->classDesc = T::s_class;
}
inline void DestroyObject(Core::Object* object) { object->~Object(); }

inline void RegisterValueTypes(StructDesc* root)
{
    Vec3 v{};
    StructDesc* vec = new StructDesc("PkgTest::Vec3", "", sizeof(Vec3), alignof(Vec3), nullptr);
    vec->AddProperty(&v, &v.x, "x", 0, nullptr).AddProperty(&v, &v.y, "y", 0, nullptr).AddProperty(&v, &v.z, "z", 0, nullptr);
    root->AddType(TypeDesc::FromStruct(vec, Name("PkgTest::Vec3"), TypeKind::kStruct, TypeFlags::kFlat));
    TypeDesc* mode = new TypeDesc(TypeKind::kEnum, Name("PkgTest::Mode"), 4, 4);
    mode->AddEnumItem("Off", 0)->AddEnumItem("On", 1)->AddEnumItem("Auto", 7);
    root->AddType(mode);
    Info i;
    StructDesc* info = new StructDesc("PkgTest::Info", "", sizeof(Info), alignof(Info), nullptr);
    info->AddProperty(&i, &i.text, "text", 0, nullptr).AddProperty(&i, &i.ids, "ids", 0, nullptr).AddProperty(&i, &i.where, "where", 0, nullptr);
    root->AddType(TypeDesc::FromStruct(info, Name("PkgTest::Info"), TypeKind::kStruct, 0));
}

inline bool RegisterNode()
{
    Node::s_class = new ClassDesc("PkgTest::Node", "Core::Object", sizeof(Node), alignof(Node), 0);
    Node::s_class->construct.BindFunction(&Construct<Node>);
    Node::s_class->destroy.BindFunction(&DestroyObject);
    Node n;
    Node::s_class->AddProperty(&n, &n.count, "count", 0, nullptr)
        .AddProperty(&n, &n.ratio, "ratio", 0, nullptr)
        .AddProperty(&n, &n.mode, "mode", 0, nullptr)
        .AddProperty(&n, &n.position, "position", 0, nullptr)
        .AddProperty(&n, &n.values, "values", 0, nullptr)
        .AddProperty(&n, &n.label, "label", 0, nullptr)
        .AddProperty(&n, &n.target, "target", 0, nullptr)
        .AddProperty(&n, &n.tag, "tag", 0, nullptr)
        .AddProperty(&n, &n.bytes, "bytes", 0, nullptr)
        .AddProperty(&n, &n.points, "points", 0, nullptr)
        .AddProperty(&n, &n.labels, "labels", 0, nullptr)
        .AddProperty(&n, &n.enabled, "enabled", 0, nullptr)
        .AddProperty(&n, &n.links, "links", 0, nullptr)
        .AddProperty(&n, &n.tags, "tags", 0, nullptr)
        .AddProperty(&n, &n.corners, "corners", 0, nullptr)
        .AddProperty(&n, &n.info, "info", 0, nullptr)
        .AddProperty(&n, &n.infos, "infos", 0, nullptr)
        .AddProperty(&n, &n.small, "small", 0, nullptr)
        .AddProperty(&n, &n.flag, "flag", 0, nullptr);
    return ClassRegistry::Get()->AddClass(Node::s_class);
}

inline bool RegisterLeaf()
{
    Leaf::s_class = new ClassDesc("PkgTest::Leaf", "PkgTest::Node", sizeof(Leaf), alignof(Leaf), 0);
    Leaf::s_class->construct.BindFunction(&Construct<Leaf>);
    Leaf::s_class->destroy.BindFunction(&DestroyObject);
    Leaf l;
    Leaf::s_class->AddProperty(&l, &l.weight, "weight", 0, nullptr);
    return ClassRegistry::Get()->AddClass(Leaf::s_class);
}

// The value types, then Node and Leaf; false when a class could not be added.
inline bool Register()
{
    RegisterValueTypes(ClassRegistry::Get()->GetRootScope());
    return RegisterNode() && RegisterLeaf();
}

inline void UnregisterClasses()
{
    delete Leaf::s_class;
    Leaf::s_class = nullptr;
    delete Node::s_class;
    Node::s_class = nullptr;
}

}  // namespace PkgTest
