/*
 * Checks what Geom::Init puts into the class registry and how Geom counts its users on top of
 * Core. The fixture starts Core and hooks a recorder into the log, so the tests can look up
 * descriptors by name and count start and stop messages. Expected type layouts sit in one table
 * that a single test walks. Geom and Core keep process-wide counts, so the tests balance their
 * Init and Shutdown calls; a leftover user would upset the next test. The last test skips the
 * fixture because it needs Core to be down at the start.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/reflect/ClassDesc.h"
#include "core/reflect/ClassRegistry.h"
#include "core/system/Core.h"
#include "core/system/Log.h"
#include "core/tests/LogLineRecorder.h"
#include "core/object/Object.h"
#include "core/reflect/PropertyDesc.h"
#include "core/reflect/StructDesc.h"
#include "core/reflect/TypeDesc.h"
#include "geom/Geom.h"
#include "geom/Morton.h"
#include "geom/TreeItem.h"

namespace {

// Both strings are compared with registered names, so a matrix row property needs the array's full
// name, such as "Geom::Vec3[3]".
struct PropertyRow {
    const char* name;
    const char* type;
};

// Size and alignment are in bytes. The flags are compared as a whole value, not bit by bit.
struct TypeRow {
    const char* name;
    int32_t size;
    int32_t alignment;
    uint32_t flags;
    std::vector<PropertyRow> properties;
};

// The properties of a row must stand in registration order, because the test matches them by index
// and adds up their sizes to get the offsets.
const std::vector<TypeRow>& ExpectedTypes()
{
    static const std::vector<TypeRow> kTypes = {
        {"Geom::Angle", 4, 4, 4, {{"angle", "Float"}}},
        {"Geom::Vec2", 8, 4, 4, {{"x", "Float"}, {"y", "Float"}}},
        {"Geom::Vec3", 12, 4, 4, {{"x", "Float"}, {"y", "Float"}, {"z", "Float"}}},
        {"Geom::Vec4", 16, 4, 4, {{"x", "Float"}, {"y", "Float"}, {"z", "Float"}, {"w", "Float"}}},
        {"Geom::Box2", 16, 4, 4, {{"minv", "Geom::Vec2"}, {"maxv", "Geom::Vec2"}}},
        {"Geom::Box3", 24, 4, 4, {{"minv", "Geom::Vec3"}, {"maxv", "Geom::Vec3"}}},
        {"Geom::Quat", 16, 4, 4, {{"x", "Float"}, {"y", "Float"}, {"z", "Float"}, {"w", "Float"}}},
        {"Geom::Mat2", 16, 4, 4, {{"rows", "Geom::Vec2[2]"}}},
        {"Geom::Mat3", 36, 4, 4, {{"rows", "Geom::Vec3[3]"}}},
        {"Geom::Mat4", 64, 4, 4, {{"rows", "Geom::Vec4[4]"}}},
        {"Geom::Plane2", 12, 4, 4, {{"n", "Geom::Vec2"}, {"d", "Float"}}},
        {"Geom::Plane3", 16, 4, 4, {{"n", "Geom::Vec3"}, {"d", "Float"}}},
        {"Geom::Ray2", 16, 4, 0, {{"c", "Geom::Vec2"}, {"d", "Geom::Vec2"}}},
        {"Geom::Ray3", 24, 4, 0, {{"c", "Geom::Vec3"}, {"d", "Geom::Vec3"}}},
        {"Geom::DVec2", 16, 8, 4, {{"x", "Double"}, {"y", "Double"}}},
        {"Geom::DVec3", 24, 8, 4, {{"x", "Double"}, {"y", "Double"}, {"z", "Double"}}},
        {"Geom::DVec4", 32, 8, 4, {{"x", "Double"}, {"y", "Double"}, {"z", "Double"}, {"w", "Double"}}},
        {"Geom::DQuat", 32, 8, 4, {{"x", "Double"}, {"y", "Double"}, {"z", "Double"}, {"w", "Double"}}},
        {"Geom::DMat2", 32, 8, 4, {{"rows", "Geom::DVec2[2]"}}},
        {"Geom::DMat3", 72, 8, 4, {{"rows", "Geom::DVec3[3]"}}},
        {"Geom::DMat4", 128, 8, 4, {{"rows", "Geom::DVec4[4]"}}},
        {"Geom::DPlane2", 24, 8, 4, {{"n", "Geom::DVec2"}, {"d", "Double"}}},
        {"Geom::DPlane3", 32, 8, 4, {{"n", "Geom::DVec3"}, {"d", "Double"}}},
    };
    return kTypes;
}

// Core runs for the whole test so that the log exists before Geom starts.
class GeomModuleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The tests compare absolute counts, so they need to start from zero Geom users.
        ASSERT_EQ(Geom::UserCount(), 0);
        Core::Init(nullptr);
        ASSERT_TRUE(Log::Get()->AddCallback(LogCallback::FromMethod(&recorder_, &LogLineRecorder::Record)));
    }
    void TearDown() override
    {
        // Builds the callback from the same object and method as SetUp to name the one to remove.
        // This has to happen while Core still runs and before recorder_ is destroyed with the
        // fixture.
        Log::Get()->RemoveCallback(LogCallback::FromMethod(&recorder_, &LogLineRecorder::Record));
        Core::Shutdown();
    }

    // Looks in the root scope alone and needs a running Core. A null result is meaningful: tests
    // use it to show that a type was registered in a nested scope instead.
    static TypeDesc* FindRootType(const char* name)
    {
        return ClassRegistry::Get()->GetRootScope()->FindType(Name(name));
    }

    LogLineRecorder recorder_;
};

TEST_F(GeomModuleTest, RegistersTheTwentyThreeTypes)
{
    Geom::Init();
    for (const TypeRow& row : ExpectedTypes()) {
        SCOPED_TRACE(row.name);
        TypeDesc* type = FindRootType(row.name);
        ASSERT_NE(type, nullptr);
        EXPECT_EQ(type->kind, TypeKind::kStruct);
        EXPECT_EQ(type->size, row.size);
        EXPECT_EQ(type->alignment, row.alignment);
        EXPECT_EQ(type->flags, row.flags);
        ASSERT_NE(type->structDesc, nullptr);
        const StructDesc* scope = type->structDesc;
        // Size and alignment are stored in both the type and its struct descriptor, and the two
        // copies must agree.
        EXPECT_EQ(scope->size, row.size);
        EXPECT_EQ(scope->alignment, row.alignment);
        // Stops on a wrong count, since the loop below indexes the registered properties by the
        // table's length.
        ASSERT_EQ(scope->properties.count, int32_t(row.properties.size()));
        // For Geom::Plane3 this runs 0 for n, then 12 for d, and ends at 16.
        int32_t expectedOffset = 0;
        for (size_t i = 0; i < row.properties.size(); ++i) {
            const PropertyDesc* property = scope->GetProperty(int32_t(i));
            EXPECT_EQ(property->name.ToString(), String(row.properties[i].name));
            ASSERT_NE(property->type, nullptr);
            EXPECT_EQ(property->type->name.ToString(), String(row.properties[i].type));
            EXPECT_EQ(property->flags, 0u);
            // Members are packed in order: each starts where the previous ends.
            EXPECT_EQ(property->offset, expectedOffset);
            expectedOffset += property->type->size;
        }
        // Ending exactly at the struct size shows that there is no padding after the last member
        // either.
        EXPECT_EQ(expectedOffset, row.size);
    }
    Geom::Shutdown();
}

TEST_F(GeomModuleTest, MatrixRowsAreFixedArraysInTheMatrixScope)
{
    Geom::Init();
    const struct {
        const char* matrix;
        const char* array;
        const char* element;
        int32_t size;
        int32_t alignment;
    } kRows[] = {
        {"Geom::Mat2", "Geom::Vec2[2]", "Geom::Vec2", 16, 4},   {"Geom::Mat3", "Geom::Vec3[3]", "Geom::Vec3", 36, 4},
        {"Geom::Mat4", "Geom::Vec4[4]", "Geom::Vec4", 64, 4},   {"Geom::DMat2", "Geom::DVec2[2]", "Geom::DVec2", 32, 8},
        {"Geom::DMat3", "Geom::DVec3[3]", "Geom::DVec3", 72, 8}, {"Geom::DMat4", "Geom::DVec4[4]", "Geom::DVec4", 128, 8},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.matrix);
        StructDesc* matrix = FindRootType(row.matrix)->structDesc;
        const PropertyDesc* rows = matrix->FindProperty(Name("rows"), false);
        ASSERT_NE(rows, nullptr);
        TypeDesc* array = rows->type;
        EXPECT_EQ(array->kind, TypeKind::kFixedArray);
        EXPECT_EQ(array->name.ToString(), String(row.array));
        // The array spans the whole matrix: three 12-byte Vec3 rows make 36 for Mat3, with the
        // alignment of one element.
        EXPECT_EQ(array->size, row.size);
        EXPECT_EQ(array->alignment, row.alignment);
        // Compares pointers: the array must refer to the registered row type itself, not to an
        // equal copy.
        EXPECT_EQ(array->element, FindRootType(row.element));
        EXPECT_EQ(matrix->FindType(Name(row.array)), array) << "made in the matrix's own scope";
        EXPECT_EQ(FindRootType(row.array), nullptr) << "not in the root scope";
    }
    Geom::Shutdown();
}

TEST_F(GeomModuleTest, TreeItemClass)
{
    Geom::Init();
    ClassDesc* desc = ClassRegistry::Get()->FindClass(Name("Geom::TreeItem"));
    ASSERT_NE(desc, nullptr);
    // The lookup by name and the static accessor must give the same descriptor; both are null
    // again after the last Shutdown.
    EXPECT_EQ(desc, Geom::TreeItem::StaticClass());
    EXPECT_EQ(desc->size, 72);
    EXPECT_EQ(desc->alignment, 4);
    EXPECT_EQ(desc->parent, Core::Object::StaticClass());
    EXPECT_TRUE(desc->IsAName(Name("Core::Object")));

    TypeDesc* nested = desc->FindType(Name("Geom::TreeItem::TestStruct"));
    ASSERT_NE(nested, nullptr);
    EXPECT_EQ(nested->kind, TypeKind::kStruct);
    EXPECT_EQ(nested->size, 12);
    EXPECT_FALSE(nested->IsFlat());
    EXPECT_EQ(nested->structDesc->properties.count, 3);
    EXPECT_EQ(FindRootType("Geom::TreeItem::TestStruct"), nullptr) << "nested in the class";

    Core::Object* object = ClassRegistry::Get()->CreateObject(Name("Geom::TreeItem"));
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->classDesc, desc);
    EXPECT_TRUE(object->IsA(Core::Object::StaticClass()));
    auto* item = static_cast<Geom::TreeItem*>(object);
    EXPECT_EQ(item->origin, Geom::Vec2(0, 0));
    // The OR is zero exactly when all three integers are zero, so one check covers the whole
    // struct.
    EXPECT_EQ(item->testStruct.x | item->testStruct.y | item->testStruct.z, 0);
    const PropertyDesc* origin = desc->FindProperty(Name("origin"), false);
    const PropertyDesc* testStruct = desc->FindProperty(Name("testStruct"), false);
    ASSERT_NE(origin, nullptr);
    ASSERT_NE(testStruct, nullptr);
    EXPECT_EQ(origin->type, FindRootType("Geom::Vec2"));
    EXPECT_EQ(testStruct->type, nested);
    // FieldOf must land on the real member address, which makes the casts and writes by name below
    // valid.
    EXPECT_EQ(origin->FieldOf(object), static_cast<void*>(&item->origin));
    EXPECT_EQ(testStruct->FieldOf(object), static_cast<void*>(&item->testStruct));
    // Written by name, read as members and back.
    static_cast<Geom::Vec2*>(origin->FieldOf(object))->y = 2.5f;
    static_cast<Geom::TreeItem::TestStruct*>(testStruct->FieldOf(object))->z = 7;
    EXPECT_EQ(item->origin.y, 2.5f);
    EXPECT_EQ(item->testStruct.z, 7);
    const PropertyDesc* z = nested->structDesc->FindProperty(Name("z"), false);
    // Goes down in two steps: the first FieldOf finds testStruct inside the object, the second
    // finds z inside that struct. The offset of z therefore counts from the struct, not from the
    // object.
    EXPECT_EQ(*static_cast<int32_t*>(z->FieldOf(testStruct->FieldOf(object))), 7);
    // The object is finished with before Geom::Shutdown, which takes the class behind its
    // classDesc out of the registry.
    object->AddRef();
    object->Release();
    Geom::Shutdown();
    EXPECT_EQ(ClassRegistry::Get()->FindClass(Name("Geom::TreeItem")), nullptr);
    EXPECT_EQ(Geom::TreeItem::StaticClass(), nullptr);
}

// The user count goes 1, 2, 1, 0. Start-up work belongs to the step from 0 to 1 and shutdown work
// to the step from 1 to 0; the calls in between change just the count.
TEST_F(GeomModuleTest, StartsOnceAndStopsOnce)
{
    Geom::Init();
    Geom::Init();
    EXPECT_EQ(Geom::UserCount(), 2);
    EXPECT_EQ(recorder_.Count("Geom initialized"), 1);
    // The lowest bit of 2047 is set and is expected in the entry too, so an entry still at zero
    // would fail.
    EXPECT_EQ(Geom::MortonTableEntry(2047) & 1u, 1u) << "the Morton table is filled";
    Geom::Shutdown();
    EXPECT_EQ(recorder_.Count("shutting down Geom"), 0);
    EXPECT_NE(ClassRegistry::Get()->FindClass(Name("Geom::TreeItem")), nullptr) << "still counted";
    Geom::Shutdown();
    EXPECT_EQ(recorder_.Count("shutting down Geom"), 1);
    EXPECT_EQ(ClassRegistry::Get()->FindClass(Name("Geom::TreeItem")), nullptr);
    EXPECT_NE(FindRootType("Geom::Mat3"), nullptr) << "the struct types stay until Core ends";
    // The remaining user is the one the fixture added in SetUp.
    EXPECT_EQ(Core::UserCount(), 1) << "Geom's own Core user is gone";

    // A second start after a full stop registers the class again.
    Geom::Init();
    // The recorder keeps the line from the first start, so the total is 2.
    EXPECT_EQ(recorder_.Count("Geom initialized"), 2);
    EXPECT_NE(ClassRegistry::Get()->FindClass(Name("Geom::TreeItem")), nullptr);
    Geom::Shutdown();
    EXPECT_EQ(Geom::UserCount(), 0);
}

TEST_F(GeomModuleTest, ShutdownWithoutInitIsIgnored)
{
    Geom::Shutdown();
    // The count must stay at 0. If it slipped to -1, the Init further down would raise it to 0
    // instead of 1 and miss the first-user step.
    EXPECT_EQ(Geom::UserCount(), 0);
    EXPECT_EQ(recorder_.Count("shutting down Geom"), 0);
    EXPECT_EQ(Core::UserCount(), 1) << "Core is not shut down for Geom";
    // The next start-up still starts the module.
    Geom::Init();
    EXPECT_EQ(Geom::UserCount(), 1);
    EXPECT_EQ(recorder_.Count("Geom initialized"), 1);
    Geom::Shutdown();
    EXPECT_EQ(Geom::UserCount(), 0);
}

// Without the fixture, Geom::Init is what brings Core up, and the matching Shutdown must take it
// down again.
TEST(GeomModule, RunsCoreItselfAndEndsItWithTheLastShutdown)
{
    ASSERT_EQ(Core::UserCount(), 0);
    Geom::Init();
    EXPECT_EQ(Core::UserCount(), 1);
    ASSERT_NE(ClassRegistry::Get(), nullptr);
    EXPECT_NE(ClassRegistry::Get()->GetRootScope()->FindType(Name("Geom::DPlane3")), nullptr);
    Geom::Shutdown();
    EXPECT_EQ(Core::UserCount(), 0);
    // The registry goes away with Core, so nothing may be looked up past this point.
    EXPECT_EQ(ClassRegistry::Get(), nullptr);
}

}  // namespace
