/*
 * Checks that the image module counts its users, starts Core once beneath itself, and registers
 * its colour types with the right layout. The tests compare absolute user counts, so each has to
 * begin with Core at zero users and end there. The last test fixes the byte order of a packed
 * colour.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/reflect/ClassRegistry.h"
#include "core/reflect/PropertyDesc.h"
#include "core/reflect/StructDesc.h"
#include "core/reflect/TypeDesc.h"
#include "core/system/Core.h"
#include "core/system/Log.h"
#include "core/tests/LogLineRecorder.h"
#include "image/Color.h"
#include "image/Image.h"

namespace {

struct ColorPropertyRow {
    const char* name;
    const char* type;
    int32_t offset;
};

struct ColorTypeRow {
    const char* name;
    uint32_t flags;
    std::vector<ColorPropertyRow> properties;
};

// Color is four single bytes in the order r, g, b, a, while PackedColor is one 32-bit word; both
// take 4 bytes aligned to 4.
const ColorTypeRow kExpectedColorTypes[] = {
    {"Image::Color", TypeFlags::kFlat, {{"r", "Byte", 0}, {"g", "Byte", 1}, {"b", "Byte", 2}, {"a", "Byte", 3}}},
    {"Image::PackedColor", 0, {{"packed", "UInt", 0}}},
};

TypeDesc* FindRootType(const char* name) { return ClassRegistry::Get()->GetRootScope()->FindType(Name(name)); }

}  // namespace

// Core runs underneath the whole test so the log sees both module lines.
TEST(ImageModule, StartsOnceStopsOnceAndRegistersTheColourTypes)
{
    ASSERT_EQ(Core::UserCount(), 0);
    Core::Init(nullptr);
    LogLineRecorder recorder;
    // The callback refers to the recorder on this stack, so it must be removed before the test
    // returns.
    const LogCallback callback = LogCallback::FromMethod(&recorder, &LogLineRecorder::Record);
    ASSERT_TRUE(Log::Get()->AddCallback(callback));

    Image::Init();
    EXPECT_EQ(recorder.Count("Image initialized"), 1);
    // One user is the test's own Init, the other is Image's.
    EXPECT_EQ(Core::UserCount(), 2) << "Image starts Core once underneath";
    Image::Init();
    EXPECT_EQ(recorder.Count("Image initialized"), 1);
    // The second Init counts one more Image user but takes no further Core user, so it needs a
    // Shutdown of its own and Core stays at 2.
    EXPECT_EQ(Image::UserCount(), 2);
    EXPECT_EQ(Core::UserCount(), 2);

    for (const ColorTypeRow& row : kExpectedColorTypes) {
        SCOPED_TRACE(row.name);
        const TypeDesc* type = FindRootType(row.name);
        ASSERT_NE(type, nullptr);
        EXPECT_EQ(type->kind, 15);
        EXPECT_EQ(type->size, 4);
        EXPECT_EQ(type->alignment, 4);
        EXPECT_EQ(type->flags, row.flags);
        ASSERT_NE(type->structDesc, nullptr);
        const StructDesc* scope = type->structDesc;
        EXPECT_EQ(scope->size, 4);
        EXPECT_EQ(scope->alignment, 4);
        EXPECT_EQ(scope->parentName, Name()) << "no parent";
        ASSERT_EQ(scope->properties.count, int32_t(row.properties.size()));
        for (size_t i = 0; i < row.properties.size(); ++i) {
            const PropertyDesc* property = scope->GetProperty(int32_t(i));
            EXPECT_EQ(property->name.ToString(), String(row.properties[i].name));
            EXPECT_EQ(property->type->name.ToString(), String(row.properties[i].type));
            EXPECT_EQ(property->offset, row.properties[i].offset);
        }
    }

    Image::Shutdown();
    EXPECT_EQ(recorder.Count("shutting down Image"), 0) << "still one user";
    Image::Shutdown();
    EXPECT_EQ(recorder.Count("shutting down Image"), 1);
    EXPECT_EQ(Core::UserCount(), 1) << "Image's own Core user is released";
    // The line order: started after the first Init, stopped after the last Shutdown.
    EXPECT_EQ(recorder.lines.back(), "shutting down Image");

    // Done while Core is still up, since the next call gives up its last user.
    Log::Get()->RemoveCallback(callback);
    Core::Shutdown();
    EXPECT_EQ(Core::UserCount(), 0);
}

TEST(ImageModule, ShutdownWithoutInitIsIgnored)
{
    ASSERT_EQ(Core::UserCount(), 0);
    // A Shutdown too many must not push the count below zero, or the Init that follows would not
    // see itself as the first.
    Image::Shutdown();
    EXPECT_EQ(Image::UserCount(), 0);
    EXPECT_EQ(Core::UserCount(), 0) << "Core is not released for Image";
    Image::Init();
    EXPECT_EQ(Image::UserCount(), 1) << "the next start-up still starts the module";
    EXPECT_EQ(Core::UserCount(), 1);
    EXPECT_NE(FindRootType("Image::Color"), nullptr);
    Image::Shutdown();
    EXPECT_EQ(Core::UserCount(), 0) << "the last Image user ends Core";
}

TEST(ImageModule, PackedColorIsTheBitmapPixelWord)
{
    // Alpha is the top byte, then red, green and blue: 4 << 24 | 1 << 16 | 2 << 8 | 3. That
    // differs from Color's own byte order, so copying the four bytes would not give this word on a
    // little-endian machine.
    EXPECT_EQ(Image::PackedColor(Image::Color(1, 2, 3, 4)).packed, 0x04010203u);
    EXPECT_EQ(Image::PackedColor(Image::Color(0xFF, 0, 0, 0x80)).packed, 0x80FF0000u);
}
