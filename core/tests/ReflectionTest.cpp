/*
 * Checks the runtime type descriptions: how types, classes and properties are registered and
 * looked up, and how field values are printed, parsed and compared through them. The fixture
 * builds a registry with a root scope holding the basic types, a small struct and an enum.
 * RecordScope then describes Record field by field, which also creates the array and pointer types
 * its fields need. Tests fetch a property by name, take its type and use it on a live Record, so
 * expected text and results depend on registration, lookup and field offsets together. Class tests
 * use RegisterChain for a short inheritance tree instead.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/reflect/ClassDesc.h"
#include "core/reflect/ClassRegistry.h"
#include "core/text/NameTable.h"
#include "core/reflect/PropertyDesc.h"
#include "core/reflect/StructDesc.h"
#include "core/reflect/TypeDesc.h"

namespace ReflectTest {

struct Float3 {
    float x, y, z;
};
// The parameter is unnamed and serves only to pick the overload by type. The text has to equal the
// name registered in SetUp, or lookups for fields of this type would miss.
const char* ReflectedTypeName(const Float3*) { return "Test::Float3"; }

// The gap between 0 and 3 leaves values without an item, which the printing test uses.
enum class Shape : int32_t { Box = 0, Sphere = 3 };
const char* ReflectedTypeName(const Shape*) { return "Test::Shape"; }

// A class that no scope knows as a type.
struct Unknown {
    // Stubs that let Ref and WeakRef be used with this type. They count nothing, so no object is
    // ever kept alive or freed through them.
    void AddRef() {}
    void Release() {}
    void AddWeakRef() {}
    static void ReleaseWeak(Unknown*) {}
    static int32_t StrongCount(const Unknown*) { return 0; }
    static bool TryAddRef(Unknown*) { return false; }
};
const char* ReflectedTypeName(const Unknown*) { return "Test::Unknown"; }

// Has one field for each sort of type under test. The initial values matter: after a rejected text
// the parse tests expect to find them unchanged, such as 7 in mask.
struct Record {
    int32_t count = 0;
    uint32_t mask = 7;
    bool enabled = false;
    float scale = 1.0f;
    Shape shape = Shape::Box;
    String label;
    Name tag;
    Float3 corners[3] = {};
    Array<int32_t> values;
    Unknown* target = nullptr;
};

}  // namespace ReflectTest

namespace {

using namespace ReflectTest;

// The registry and the name table, made here unless the core made them.
class ReflectTest : public ::testing::Test {
protected:
    // Names are used by the registrations below, so the name table has to exist before the
    // registry is filled.
    void SetUp() override
    {
        // Remembered so that TearDown removes the table only if this fixture made it.
        ownsTable_ = NameTable::Global() == nullptr;
        if (ownsTable_)
            NameTable::Create();
        ASSERT_EQ(ClassRegistry::Get(), nullptr) << "another test left the registry behind";
        ClassRegistry::Create();
        root_ = ClassRegistry::Get()->GetRootScope();
        root_->RegisterBasicTypes();
        // Serves only to give addresses: a property is described by an object and one of its
        // fields.
        Float3 v{};
        StructDesc* vec = new StructDesc("Test::Float3", "", sizeof(Float3), alignof(Float3), nullptr);
        vec->AddProperty(&v, &v.x, "x", 0, nullptr).AddProperty(&v, &v.y, "y", 0, nullptr).AddProperty(&v, &v.z, "z", 0, nullptr);
        root_->AddType(TypeDesc::FromStruct(vec, Name("Test::Float3"), TypeKind::kStruct, TypeFlags::kFlat));
        // Size and alignment are 4, the width of the enum's int32_t underlying type.
        TypeDesc* shape = new TypeDesc(TypeKind::kEnum, Name("Test::Shape"), 4, 4);
        shape->AddEnumItem("Box", 0)->AddEnumItem("Sphere", 3);
        root_->AddType(shape);
    }
    void TearDown() override
    {
        // Taken down in the reverse order of creation, with the registry ahead of the name table.
        ClassRegistry::Destroy();
        if (ownsTable_)
            NameTable::Destroy();
    }

    // Core::Object -> Engine::Actor -> Engine::Brush, and Engine::Mover beside Brush.
    void RegisterChain()
    {
        // Each row is a class and its parent, with parents listed ahead of their children so that
        // they are registered first.
        const char* chain[][2] = {{"Core::Object", ""},
                                  {"Engine::Actor", "Core::Object"},
                                  {"Engine::Brush", "Engine::Actor"},
                                  {"Engine::Mover", "Engine::Actor"}};
        // A failed ASSERT leaves only this helper, not the calling test.
        for (auto& c : chain)
            ASSERT_TRUE(ClassRegistry::Get()->AddClass(new ClassDesc(c[0], c[1], 64, 4, 0)));
    }
    ClassDesc* Class(const char* name) { return ClassRegistry::Get()->FindClass(Name(name)); }

    StructDesc* RecordScope()
    {
        // The sample object dies on return; later tests apply the described properties to other
        // Record objects.
        Record r;
        StructDesc* scope = new StructDesc("Test::Record", "", sizeof(Record), alignof(Record), nullptr);
        // AddProperty returns the scope, which allows the chain. Describing corners, values and
        // target also adds their composite types, and a placeholder for the pointer's class.
        scope->AddProperty(&r, &r.count, "count", 1, "how many")
            .AddProperty(&r, &r.mask, "mask", 0, nullptr)
            .AddProperty(&r, &r.enabled, "enabled", 0, nullptr)
            .AddProperty(&r, &r.scale, "scale", 0, nullptr)
            .AddProperty(&r, &r.shape, "shape", 0, nullptr)
            .AddProperty(&r, &r.label, "label", 0, nullptr)
            .AddProperty(&r, &r.tag, "tag", 0, nullptr)
            .AddProperty(&r, &r.corners, "corners", 0, nullptr)
            .AddProperty(&r, &r.values, "values", 0, nullptr)
            .AddProperty(&r, &r.target, "target", 0, nullptr);
        // The struct becomes a type of the root scope, while the composite types made for its
        // fields are looked up through the returned scope.
        root_->AddType(TypeDesc::FromStruct(scope, Name("Test::Record"), TypeKind::kStruct, 0));
        return scope;
    }
    PropertyDesc* Prop(StructDesc* scope, const char* name) { return scope->FindProperty(Name(name), true); }

    StructDesc* root_ = nullptr;

private:
    bool ownsTable_ = false;
};

TEST_F(ReflectTest, BasicTypesAreFlatAndInKindOrder)
{
    // The order is part of the test: root type i must have kind i + 1, so Bool is kind 1 and
    // String kind 13.
    const char* names[] = {"Bool", "Byte", "SByte", "UShort", "Short", "UInt", "Int",
                           "ULong", "Long", "Float", "Double", "Name", "String"};
    // Name takes four bytes, and String the size of one pointer, which differs between 32-bit and
    // 64-bit builds.
    const int32_t sizes[] = {1, 1, 1, 2, 2, 4, 4, 8, 8, 4, 8, 4, int32_t(sizeof(void*))};
    for (int32_t i = 0; i < 13; ++i) {
        TypeDesc* t = root_->GetType(i);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->name, Name(names[i]));
        EXPECT_EQ(t->kind, i + 1);
        EXPECT_EQ(t->size, sizes[i]) << names[i];
        EXPECT_EQ(t->flags, TypeFlags::kFlat);
    }
}

TEST_F(ReflectTest, NestedStructFindsRootTypes)
{
    RegisterChain();
    ClassDesc* actor = Class("Engine::Actor");
    StructDesc* timer = new StructDesc("Engine::Actor::TimerInfo", "", 8, 4, actor);
    actor->AddType(TypeDesc::FromStruct(timer, Name("Engine::Actor::TimerInfo"), TypeKind::kStruct, 0));
    // The outer scope is the root although actor was passed in. The root does not know TimerInfo,
    // as checked below, so finding it from timer has to involve the enclosing class.
    EXPECT_EQ(timer->outer, root_);
    EXPECT_EQ(timer->FindType(Name("Int")), root_->FindType(Name("Int")));
    EXPECT_NE(timer->FindType(Name("Int")), nullptr);
    // A type declared in the enclosing class is found from inside the nested struct,
    // and from classes below it through their outer chain.
    EXPECT_NE(timer->FindType(Name("Engine::Actor::TimerInfo")), nullptr);
    EXPECT_NE(Class("Engine::Brush")->FindType(Name("Engine::Actor::TimerInfo")), nullptr);
    EXPECT_EQ(root_->FindType(Name("Engine::Actor::TimerInfo")), nullptr);
    EXPECT_EQ(timer->FindType(Name("NoSuchType")), nullptr);
}

TEST_F(ReflectTest, PointerToUnknownClassAddsPlaceholder)
{
    StructDesc* scope = RecordScope();
    TypeDesc* placeholder = scope->FindType(Name("Test::Unknown"));
    ASSERT_NE(placeholder, nullptr);
    EXPECT_EQ(placeholder->kind, TypeKind::kClass);
    // Nothing is known about the class beyond its name, so the placeholder has no size.
    EXPECT_EQ(placeholder->size, 0);
    // The namespace is the part of the name in front of the last separator here, Test out of
    // Test::Unknown.
    EXPECT_EQ(placeholder->nameSpace, Name("Test"));
    PropertyDesc* target = Prop(scope, "target");
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->type->name, Name("Ptr<Test::Unknown>"));
    EXPECT_EQ(target->type->kind, TypeKind::kPointer);
    EXPECT_EQ(target->type->flags, 0u);
    EXPECT_EQ(target->type->element, placeholder);
    EXPECT_EQ(target->offset, int32_t(offsetof(Record, target)));

    // A strong reference is a "Ptr<>" too, strong-flagged: it gets a record
    // of its own beside the raw pointer's, with the same placeholder. A weak
    // reference is a weak-flagged "RefPtr<>".
    struct Holder {
        Ref<Unknown> ref;
        WeakRef<Unknown> weak;
        Unknown* raw = nullptr;
    } h;
    // These offsets belong to Holder and not to Record; the checks below look only at the types.
    scope->AddProperty(&h, &h.ref, "ref", 0, nullptr)
        .AddProperty(&h, &h.weak, "weak", 0, nullptr)
        .AddProperty(&h, &h.raw, "raw", 0, nullptr);
    TypeDesc* refType = Prop(scope, "ref")->type;
    EXPECT_EQ(refType->name, Name("Ptr<Test::Unknown>"));
    EXPECT_EQ(refType->flags, TypeFlags::kStrongRef);
    EXPECT_EQ(refType->element, placeholder);
    EXPECT_NE(refType, target->type);
    TypeDesc* weakType = Prop(scope, "weak")->type;
    EXPECT_EQ(weakType->name, Name("RefPtr<Test::Unknown>"));
    EXPECT_EQ(weakType->flags, TypeFlags::kWeakRef);
    EXPECT_EQ(weakType->element, placeholder);
    // Both records are named Ptr<Test::Unknown>, so a lookup by name alone could return the strong
    // one. The flags have to be part of the match.
    EXPECT_EQ(Prop(scope, "raw")->type->flags, 0u) << "a raw pointer never takes the strong record";
}

TEST_F(ReflectTest, CompositeTypesAreCreatedOnceAndShared)
{
    StructDesc* scope = RecordScope();
    TypeDesc* corners = Prop(scope, "corners")->type;
    // A fixed array is named after its element type and length; its size is 3 elements of 12 bytes
    // each.
    EXPECT_EQ(corners->name, Name("Test::Float3[3]"));
    EXPECT_EQ(corners->kind, TypeKind::kFixedArray);
    EXPECT_EQ(corners->size, 36);
    EXPECT_EQ(corners->element, root_->FindType(Name("Test::Float3")));
    TypeDesc* values = Prop(scope, "values")->type;
    EXPECT_EQ(values->name, Name("Array<Int>"));
    EXPECT_EQ(values->size, 12);
    EXPECT_EQ(values->element, root_->FindType(Name("Int")));
    // Taken after the first registration, so a repeated values field must find Array<Int> and
    // leave the count alone.
    int32_t typeCount = scope->types.count;
    Record r;
    scope->AddProperty(&r, &r.values, "values", 0, nullptr);
    EXPECT_EQ(scope->types.count, typeCount);
    // Two records in the list, the index leads to the newer.
    EXPECT_EQ(scope->properties.count, 11);
    // The ten fields of RecordScope plus the repeated one make 11 entries, and a lookup must give
    // the one added last.
    EXPECT_EQ(scope->FindProperty(Name("values"), false), scope->properties.Last());
}

TEST_F(ReflectTest, IsAFollowsTheParentChain)
{
    RegisterChain();
    ClassDesc* brush = Class("Engine::Brush");
    ASSERT_NE(brush, nullptr);
    // The class itself counts as well: Object, Actor and Brush.
    EXPECT_EQ(brush->ancestors.count, 3);
    EXPECT_EQ(brush->parent, Class("Engine::Actor"));
    // For a derived class the outer scope is its parent class, so type lookups climb the
    // inheritance chain and end at the root scope.
    EXPECT_EQ(brush->outer, Class("Engine::Actor"));
    EXPECT_EQ(brush->nameSpace, Name("Engine"));
    EXPECT_TRUE(brush->IsA(Class("Engine::Actor")));
    EXPECT_TRUE(brush->IsA(Class("Core::Object")));
    EXPECT_TRUE(brush->IsA(brush));
    // A shared parent does not make siblings related, and the next check shows that the relation
    // runs only from child to parent.
    EXPECT_FALSE(brush->IsA(Class("Engine::Mover")));
    EXPECT_FALSE(Class("Engine::Actor")->IsA(brush));
    EXPECT_FALSE(brush->IsA(nullptr));
    EXPECT_EQ(Class("Core::Object")->outer, root_);
}

// A withdrawn descriptor lives on outside the registry: a new class takes
// its name, and deleting the old one leaves the new one registered.
TEST_F(ReflectTest, AWithdrawnClassLeavesItsNameToANewOne)
{
    RegisterChain();
    ClassDesc* old = Class("Engine::Brush");
    EXPECT_TRUE(old->Withdraw());
    EXPECT_EQ(Class("Engine::Brush"), nullptr);
    // A second call reports that there was nothing to take out, so the result tells whether the
    // class was registered.
    EXPECT_FALSE(old->Withdraw()) << "no longer registered";
    // The different alignment, 8 instead of 4, makes this a distinct description under the same
    // name.
    ClassDesc* replacement = new ClassDesc("Engine::Brush", "Engine::Actor", 64, 8, 0);
    ASSERT_TRUE(ClassRegistry::Get()->AddClass(replacement));
    // Removal by name alone would take the replacement out here, since both descriptors carry the
    // same name.
    delete old;
    EXPECT_EQ(Class("Engine::Brush"), replacement);

    ClassDesc* unregistered = new ClassDesc("Engine::Spare", "Engine::Actor", 8, 4, 0);
    // The call still has an effect when it returns false: it marks the descriptor as withdrawn,
    // which the delete below relies on.
    EXPECT_FALSE(unregistered->Withdraw());
    delete unregistered;                                     // not fatal once withdrawn
}

TEST_F(ReflectTest, RegistryRejectsTakenNamesAndSortsByDepth)
{
    RegisterChain();
    ClassDesc* duplicate = new ClassDesc("Engine::Actor", "Core::Object", 8, 4, 0);
    // A rejected class stays with the caller, who can still add it later or delete it.
    EXPECT_FALSE(ClassRegistry::Get()->AddClass(duplicate));
    EXPECT_FALSE(ClassRegistry::Get()->AddClass(nullptr));
    ClassDesc* original = Class("Engine::Actor");
    EXPECT_EQ(original->GetSelfType()->kind, TypeKind::kClass);
    // Repeated calls must give the same type object, because types are compared by pointer.
    EXPECT_EQ(original->GetSelfType(), original->GetSelfType());
    Array<ClassDesc*> sorted = ClassRegistry::Get()->GetSortedClasses();
    // Depth decides the order: Object, then Actor, then the two classes at the third level.
    const char* expected[] = {"Core::Object", "Engine::Actor", "Engine::Brush", "Engine::Mover"};
    ASSERT_EQ(sorted.count, 4);
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(sorted[i]->className, Name(expected[i]));
    // Removal does not delete the descriptor, so the pointer kept in sorted is still good for
    // adding it again.
    EXPECT_TRUE(ClassRegistry::Get()->RemoveClass(Name("Engine::Mover")));
    EXPECT_FALSE(ClassRegistry::Get()->RemoveClass(Name("Engine::Mover")));
    // A class leaves the registry in its destructor, so the duplicate is
    // deleted while it stands in for the original.
    ClassDesc* mover = sorted[3];
    ASSERT_TRUE(ClassRegistry::Get()->AddClass(mover));
    // The original has to leave first, as its name would block the duplicate.
    ASSERT_TRUE(ClassRegistry::Get()->RemoveClass(Name("Engine::Actor")));
    ASSERT_TRUE(ClassRegistry::Get()->AddClass(duplicate));
    delete duplicate;
    // Puts the original back after the duplicate's destructor has cleared the name, so four
    // classes are registered again.
    ASSERT_TRUE(ClassRegistry::Get()->AddClass(original));
    EXPECT_GT(ClassRegistry::Get()->GetMemoryUsage(), sizeof(ClassDesc) * 4);
}

TEST_F(ReflectTest, ToStringOfArraysWithAndWithoutExpansion)
{
    StructDesc* scope = RecordScope();
    Record r;
    r.corners[0] = {1, 2, 3};
    r.corners[1] = {4, 5, 6};
    r.corners[2] = {7, 8, 9};
    PropertyDesc* corners = Prop(scope, "corners");
    // Without expansion an array prints as three dots whatever it holds; with it, elements are
    // printed in brackets and structs in braces.
    EXPECT_STREQ(corners->type->ToString(corners->FieldOf(&r), false).CStr(), "...");
    EXPECT_STREQ(corners->type->ToString(corners->FieldOf(&r), true).CStr(), "[{1, 2, 3}, {4, 5, 6}, {7, 8, 9}]");
    r.values.Add(5);
    r.values.Add(-6);
    PropertyDesc* values = Prop(scope, "values");
    EXPECT_STREQ(values->type->ToString(values->FieldOf(&r), true).CStr(), "[5, -6]");
    // A null pointer is printed as a word and needs no expansion.
    EXPECT_STREQ(Prop(scope, "target")->type->ToString(&r.target, false).CStr(), "null");
}

TEST_F(ReflectTest, ToStringOfBasicValuesAndEnums)
{
    StructDesc* scope = RecordScope();
    Record r;
    r.count = -12;
    // Above the largest int32_t, so a signed reading would print -294967296 instead.
    r.mask = 4000000000u;
    r.enabled = true;
    r.scale = 0.5f;
    r.label = "hello";
    r.tag = Name("Tag7");
    r.shape = Shape::Sphere;
    struct Case {
        const char* property;
        const char* text;
    } cases[] = {{"count", "-12"},  {"mask", "4000000000"}, {"enabled", "true"}, {"scale", "0.5"},
                 {"label", "hello"}, {"tag", "Tag7"},       {"shape", "Sphere"}};
    for (const Case& c : cases) {
        PropertyDesc* p = Prop(scope, c.property);
        EXPECT_STREQ(p->type->ToString(p->FieldOf(&r), false).CStr(), c.text) << c.property;
    }
    // No item has the value 2, so the text reports that instead of a number.
    r.shape = Shape(2);
    PropertyDesc* shape = Prop(scope, "shape");
    EXPECT_STREQ(shape->type->ToString(shape->FieldOf(&r), false).CStr(), "<invalid>");
}

TEST_F(ReflectTest, SetFromTextParsesByKind)
{
    StructDesc* scope = RecordScope();
    struct Case {
        const char* property;
        const char* text;
        bool ok;
        // For a rejected text this is the field's initial value: count stays 0, mask 7 and shape
        // Box.
        const char* after;     // ToString of the field afterwards
    } cases[] = {
        {"count", "-3", true, "-3"},       {"count", "42", true, "42"},        {"count", "abc", false, "0"},
        {"mask", "-3", false, "7"},        {"mask", "12", true, "12"},         {"enabled", "yes", true, "true"},
        {"enabled", "false", true, "false"}, {"enabled", "maybe", false, "false"}, {"scale", "-2.5", true, "-2.5"},
        {"scale", "3", true, "3"},         {"shape", "Sphere", true, "Sphere"}, {"shape", "Cone", false, "Box"},
        {"label", "two words", true, "two words"}, {"tag", "Alpha", true, "Alpha"}, {"corners", "1", false, "..."},
    };
    for (const Case& c : cases) {
        // A new record for each row keeps one parse from hiding the failure of the next.
        Record r;
        PropertyDesc* p = Prop(scope, c.property);
        EXPECT_EQ(p->SetFromText(&r, c.text), c.ok) << c.property << " <- " << c.text;
        EXPECT_STREQ(p->type->ToString(p->FieldOf(&r), false).CStr(), c.after) << c.property << " <- " << c.text;
    }
}

// An item is the one whose value, stored with the type's size, gives the
// field's bytes: unsigned underlying types of 1 and 2 bytes included.
TEST_F(ReflectTest, EnumItemsAreFoundAtTheTypesWidth)
{
    struct Row {
        // Values from 128 to 255 in one byte, and from 32768 to 65535 in two, come back negative
        // if read as signed. Item 200 is stored as 0xC8, which reads as -56 in a signed byte, and
        // must still be matched to 200.
        int32_t size;
        int32_t itemValue;
    } rows[] = {{1, 5}, {1, -7}, {1, 200}, {1, 255}, {2, 300}, {2, -300}, {2, 40000}, {2, 65535}, {4, -70000}, {4, 70000}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.size << " bytes, item " << row.itemValue);
        TypeDesc type(TypeKind::kEnum, Name("Test::Sized"), row.size, row.size);
        // The extra item comes first, so a lookup that simply returns the first entry fails.
        type.AddEnumItem("Other", 1)->AddEnumItem("Item", row.itemValue);
        uint8_t field[4] = {};
        type.WriteEnumValue(field, row.itemValue);
        EXPECT_STREQ(type.ToString(field, false).CStr(), "Item");
        // Reading and searching must agree on the width; the item found has to carry its declared
        // value, not the narrowed one.
        const EnumItem* item = type.FindEnumItem(type.ReadEnumValue(field));
        EXPECT_TRUE(item && item->value == row.itemValue);
    }
}

TEST_F(ReflectTest, EqualsComparesByKind)
{
    // Called for its registration of Test::Record, which the next line looks up in the root scope.
    StructDesc* scope = RecordScope();
    TypeDesc* recordType = root_->FindType(Name("Test::Record"));
    Record a, b;
    EXPECT_TRUE(TypeDesc::Equals(recordType, &a, &b));
    // The very last component is changed, so the comparison has to go through the whole array and
    // into each struct.
    b.corners[2].z = 1;
    EXPECT_FALSE(TypeDesc::Equals(recordType, &a, &b));
    b.corners[2].z = 0;
    // Now the element counts differ, 1 against 0; the matching Add below makes the records equal
    // again by content, though each array has its own storage.
    b.values.Add(1);
    EXPECT_FALSE(TypeDesc::Equals(recordType, &a, &b));
    a.values.Add(1);
    EXPECT_TRUE(TypeDesc::Equals(recordType, &a, &b));
    b.label = "x";
    EXPECT_FALSE(TypeDesc::Equals(recordType, &a, &b));
    TypeDesc* floatType = root_->FindType(Name("Float"));
    // Floats are compared as numbers, not as bytes. A NaN differs from itself even at the same
    // address, while the two zeros are equal despite different sign bits.
    float nan = std::nanf(""), zero = 0.0f, minusZero = -0.0f;
    EXPECT_FALSE(TypeDesc::Equals(floatType, &nan, &nan));
    EXPECT_TRUE(TypeDesc::Equals(floatType, &zero, &minusZero));
    (void)scope;
}

TEST_F(ReflectTest, ArrayAccessorOperations)
{
    StructDesc* scope = RecordScope();
    TypeDesc* type = Prop(scope, "values")->type;
    Array<int32_t> values;
    EXPECT_EQ(type->arrayOps.Invoke(ArrayOp::kSetCount, &values, nullptr, 3), 0);
    // Fatal on failure, because the lines below write three elements into the storage.
    ASSERT_EQ(values.count, 3);
    int32_t* storage = nullptr;
    // The storage address is written through the third argument, so that argument is a pointer to
    // a pointer here.
    type->arrayOps.Invoke(ArrayOp::kStorage, &values, &storage, 0);
    EXPECT_EQ(storage, values.items);
    storage[0] = 10, storage[1] = 11, storage[2] = 12;
    int32_t value = 9;
    // Append answers the index of the new element: the array held 3, so the 9 lands at index 3.
    EXPECT_EQ(type->arrayOps.Invoke(ArrayOp::kAppend, &values, &value, 0), 3);
    // Insertion moves the later elements up: 10, 11, 12, 9 becomes 10, 9, 11, 12, 9.
    type->arrayOps.Invoke(ArrayOp::kInsert, &values, &value, 1);
    EXPECT_EQ(type->arrayOps.Invoke(ArrayOp::kCount, &values, nullptr, 0), 5);
    EXPECT_STREQ(type->ToString(&values, true).CStr(), "[10, 9, 11, 12, 9]");
    // The last element fills the hole, so the 9 from the end replaces the 10 at index 0 and order
    // is not kept.
    type->arrayOps.Invoke(ArrayOp::kRemoveSwap, &values, nullptr, 0);
    EXPECT_STREQ(type->ToString(&values, true).CStr(), "[9, 9, 11, 12]");
    // This removal keeps the order: 9, 9, 11, 12 becomes 9, 11, 12, and dropping the last leaves
    // 9, 11.
    type->arrayOps.Invoke(ArrayOp::kRemove, &values, nullptr, 1);
    type->arrayOps.Invoke(ArrayOp::kRemoveLast, &values, nullptr, 0);
    EXPECT_STREQ(type->ToString(&values, true).CStr(), "[9, 11]");
    // Get copies the element out into value, overwriting the 9 used for the insertions.
    type->arrayOps.Invoke(ArrayOp::kGet, &values, &value, 1);
    EXPECT_EQ(value, 11);
    type->arrayOps.Invoke(ArrayOp::kClear, &values, nullptr, 0);
    EXPECT_EQ(values.count, 0);
    // Types other than dynamic arrays answer 0.
    EXPECT_EQ(root_->FindType(Name("Int"))->arrayOps.Invoke(ArrayOp::kCount, &values, nullptr, 0), 0);
}

}  // namespace
