// Script types as reflection types: the mapping, the type cache and scope,
// and script fields as properties with their flags.
#include <gtest/gtest.h>

#include <string>

#include "core/io/MemoryStream.h"
#include "core/memory/Memory.h"
#include "core/reflect/ClassRegistry.h"
#include "core/reflect/PropertyDesc.h"
#include "core/reflect/StructDesc.h"
#include "core/reflect/TypeDesc.h"
#include "core/tests/CoreLogTest.h"
#include "script/compiler/DataType.h"
#include "script/compiler/ScriptCompiler.h"
#include "script/vm/VmDynamicArray.h"
#include "script/module/ScriptClassBinding.h"
#include "script/module/ScriptModule.h"

namespace {

// Compiles a script program whose Holder class has a field for each kind of type the binding must
// handle, then turns those script types into reflection types. MakeScriptTypeDesc maps one type,
// and BindScriptProperties does the same for a whole class and adds a property per field. Both
// work on a StructDesc acting as the scope, where new types are registered, and on a cache that
// remembers the types made. The tests compare the resulting kinds, flags, offsets and counts with
// the declarations in this text, so a change to a field here affects the expectations below.
constexpr const char kFieldsProgram[] =
    "enum Color { Red, Green = 5, Blue }\n"
    "struct Base { int a; float b; }\n"
    "struct Derived : Base { double c; }\n"
    "class Target { int t; }\n"
    "class Holder {\n"
    "  bool f0; byte f1; sbyte f2; short f3; ushort f4; int f5; uint f6; long f7; ulong f8;\n"
    "  float f9; double f10; string f11; name f12;\n"
    "  Color color; Target strongTarget; weak Target weakTarget; raw Target rawTarget;\n"
    "  void delegate() onDone; Derived derived; int fixed[4]; array<Base> bases;\n"
    "  char letter; transient editable int tuned; transient int scratch; editable int knob;\n"
    "}\n";

// Compiles the program anew for each test and provides an empty scope and cache, so counts of
// types start at zero.
class ScriptTypeBindingTest : public CoreLogTest {
protected:
    void SetUp() override
    {
        CoreLogTest::SetUp();
        ScriptModule::Create()->Init();
        engine = ScriptModule::Get()->engine.Get();
        MemoryStream source = MemoryStream::FromCString(kFieldsProgram);
        ASSERT_TRUE(engine->CompileStream(source, String("Fields.script"))) << LastLines();
        ASSERT_TRUE(engine->Build(0)) << LastLines();
        // A bare descriptor receives the types and properties in place of a registered class. It
        // is given size 0, so offsets are checked against the compiler's members and not against
        // this descriptor.
        scope = new StructDesc("Holder", "", 0, 4, nullptr);
    }
    void TearDown() override
    {
        delete scope;
        cache.Free();
        ScriptModule::Destroy();
        CoreLogTest::TearDown();
    }
    std::string LastLines() const
    {
        std::string all;
        for (const std::string& line : log.lines)
            all += line + "\n";
        return all;
    }
    // Searches the compiler's types by name and answers null for an unknown one. FieldType uses
    // the result unchecked, so its field must exist in Holder.
    const DataType* Type(const char* typeName) const
    {
        for (const DataType* type : engine->compiler->types)
            if (type->name == typeName)
                return type;
        return nullptr;
    }
    const DataType* FieldType(const char* field) const { return Type("Holder")->FindMember(String(field))->type.type; }
    const PropertyDesc* Property(const char* field) const { return scope->FindProperty(Name(field), false); }

    ScriptEngine* engine = nullptr;
    StructDesc* scope = nullptr;
    ScriptTypeCache cache;
};

TEST_F(ScriptTypeBindingTest, BuiltinsAreTheRootScopeTypes)
{
    // The order must match the fields f0 to f12, as the index links the two: f0 is Bool and f12 is
    // Name.
    const char* builtins[] = {"Bool", "Byte", "SByte", "Short", "UShort", "Int", "UInt",
                              "Long", "ULong", "Float", "Double", "String", "Name"};
    for (int i = 0; i < 13; ++i) {
        const std::string field = "f" + std::to_string(i);
        TypeDesc* type = MakeScriptTypeDesc(scope, FieldType(field.c_str()), cache);
        EXPECT_EQ(type, ClassRegistry::Get()->GetRootScope()->FindType(Name(builtins[i]))) << builtins[i];
    }
    // Builtin types are reused from the root scope, so mapping them adds nothing to either place.
    EXPECT_EQ(scope->types.count, 0);
    EXPECT_EQ(cache.Count(), 0);
}

TEST_F(ScriptTypeBindingTest, FieldsBecomePropertiesAndACharIsSkipped)
{
    log.lines.clear();
    // One field that can't be bound makes the answer false but doesn't stop the rest: `knob` is
    // declared after `letter` and still gets its property.
    EXPECT_FALSE(BindScriptProperties(scope, scope, Type("Holder"), cache));
    EXPECT_TRUE(Logged("cannot bind char to native RTTI")) << LastLines();
    EXPECT_EQ(Property("letter"), nullptr);
    ASSERT_NE(Property("knob"), nullptr);
    // The flags are bits, with editable as 1 and transient as 4, so `tuned` with both has 1 + 4 =
    // 5.
    EXPECT_EQ(Property("tuned")->flags, 5u);
    EXPECT_EQ(Property("scratch")->flags, 4u);
    EXPECT_EQ(Property("knob")->flags, 1u);
    EXPECT_EQ(Property("f5")->flags, 0u);
    EXPECT_EQ(Property("f5")->offset, Type("Holder")->FindMember(String("f5"))->offset);

    const TypeDesc* color = Property("color")->type;
    EXPECT_EQ(color->kind, TypeKind::kEnum);
    ASSERT_EQ(color->enumItems.count, 3);
    EXPECT_EQ(color->enumItems[1].name, Name("Green"));
    EXPECT_EQ(color->enumItems[1].value, 5);
    // Blue has no value of its own and continues from Green: 5 + 1 = 6.
    EXPECT_EQ(color->enumItems[2].value, 6);

    // The way of holding the target is kept in the pointer type's flags, not in those of the
    // property.
    const struct {
        const char* field;
        uint32_t flags;
    } pointers[] = {{"rawTarget", 0}, {"strongTarget", 1}, {"weakTarget", 2}};
    for (const auto& row : pointers) {
        EXPECT_EQ(Property(row.field)->type->kind, TypeKind::kPointer) << row.field;
        EXPECT_EQ(Property(row.field)->type->flags, row.flags) << row.field;
    }
    EXPECT_EQ(Property("onDone")->type->kind, TypeKind::kHooked8);
    EXPECT_EQ(Property("onDone")->type->size, 8);

    const TypeDesc* derived = Property("derived")->type;
    EXPECT_EQ(derived->kind, TypeKind::kStruct);
    // The fields of Base are included ahead of Derived's own, so the list is a, b, c and index 2
    // is `c`.
    ASSERT_EQ(derived->structDesc->properties.count, 3);
    EXPECT_EQ(derived->structDesc->properties[0]->name, Name("a"));
    EXPECT_EQ(derived->structDesc->properties[2]->name, Name("c"));

    const TypeDesc* fixed = Property("fixed")->type;
    EXPECT_EQ(fixed->kind, TypeKind::kFixedArray);
    // Four ints of 4 bytes each.
    EXPECT_EQ(fixed->size, 16);
    EXPECT_EQ(fixed->elementName, Name("Int"));

    const TypeDesc* bases = Property("bases")->type;
    EXPECT_EQ(bases->kind, TypeKind::kDynamicArray);
    EXPECT_EQ(bases->element->name, Name("Base"));
}

TEST_F(ScriptTypeBindingTest, EachTypeIsMadeOnceAndFoundTypesStayOutOfTheCache)
{
    const DataType* color = FieldType("color");
    TypeDesc* first = MakeScriptTypeDesc(scope, color, cache);
    // The second request must return the same descriptor, since a duplicate would raise the
    // scope's count to 2.
    EXPECT_EQ(MakeScriptTypeDesc(scope, color, cache), first);
    EXPECT_EQ(scope->types.count, 1);

    ScriptTypeCache otherCache;
    // With an empty cache the type is still found by the scope, so no second one is made, and the
    // cache doesn't take in a type it didn't create.
    EXPECT_EQ(MakeScriptTypeDesc(scope, color, otherCache), first);     // found in the scope
    EXPECT_EQ(otherCache.Count(), 0);
    otherCache.Free();
}

TEST_F(ScriptTypeBindingTest, TheDynamicArrayAccessorGrowsThroughTheVm)
{
    BindScriptProperties(scope, scope, Type("Holder"), cache);
    const TypeDesc* bases = Property("bases")->type;
    // Zeroed bytes serve as an empty array for the accessor, aligned to 8 because they are later
    // read as a DynamicArray.
    alignas(8) uint8_t storage[12] = {};
    EXPECT_EQ(bases->arrayOps.Invoke(ArrayOp::kSetCount, storage, nullptr, 3), 0) << "the count after growing";
    // The new count is asked for separately, since the call that sets it answers 0.
    EXPECT_EQ(bases->arrayOps.Invoke(ArrayOp::kCount, storage, nullptr, 0), 3);
    bases->arrayOps.Invoke(ArrayOp::kClear, storage, nullptr, 0);
    EXPECT_EQ(bases->arrayOps.Invoke(ArrayOp::kCount, storage, nullptr, 0), 0);
    // Clearing keeps the capacity; the array's owner frees the block.
    Memory::FreeAligned(reinterpret_cast<DynamicArray*>(storage)->items);
}

}  // namespace
