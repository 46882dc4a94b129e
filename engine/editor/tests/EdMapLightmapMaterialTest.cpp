// The materials of the editor map's lightmap scene: reflection images and
// their mean colour, and the trace masks of alpha-tested materials.
#include "engine/editor/tests/EdMapTestSupport.h"

#include <cstdio>
#include <string>

#include "core/io/AppPaths.h"
#include "core/io/MemoryStream.h"
#include "core/tests/TestFolder.h"
#include "engine/lightmap/LightmapColor.h"
#include "engine/lightmap/Lightmapper.h"
#include "engine/resources/Material.h"
#include "image/png/PngWrite.h"

namespace {

using EdMapTest::Fill;
using EdMapTest::Square;

// A 4 x 4 image: the left two columns left, the right two right, so that
// twice halved it is their exact mean; a pixel of the given position may be
// made fully transparent and black.
Bitmap TwoTone(uint32_t left, uint32_t right, int32_t clearPixel = -1, int32_t size = 4)
{
    Bitmap image(size, size);
    for (int32_t y = 0; y < size; ++y)
        for (int32_t x = 0; x < size; ++x)
            image.Row(y)[x] = y * size + x == clearPixel ? 0u : (x < size / 2 ? left : right);
    return image;
}

// Reflection images of a material as the gathering enters them: bled, twice
// halved, normalised on request, their mean colour the reflection colour;
// and the trace mask of an alpha-tested material, with or without lighting
// values of its own.
class EdMapLightmapMaterialImages : public EdMapTest::MapTest {
protected:
    void SetUp() override
    {
        MapTest::SetUp();
        savedAppFolder_ = AppPaths::GetAppFolder();
        AppPaths::SetAppFolder(folder_.Path("."));
    }
    void TearDown() override
    {
        AppPaths::SetAppFolder(savedAppFolder_);
        MapTest::TearDown();
    }
    void WriteTexture(const std::string& name, const Bitmap& image)
    {
        MemoryStream png;
        ASSERT_TRUE(PngWrite(6).Write(png, image, 0));
        folder_.Write("Textures/" + name, std::string(reinterpret_cast<const char*>(png.GetData()),
                                                      size_t(png.GetSize())));
    }
    // The lightmapper's record of a material of the cache used by one square.
    const LightmapMaterial& Gather(Lightmapper& lightmapper, const Material& material)
    {
        Fill(*map, 0, {Square(0, 0, 0, map->FindOrAddMaterial(material.name))});
        map->GatherLightmapScene(lightmapper);
        const int32_t* entry = lightmapper.materialMap.FindValue(material.name);
        EXPECT_NE(entry, nullptr);
        return lightmapper.materials[entry ? *entry : 0];
    }

    TestFolder folder_;
    String savedAppFolder_;
};

TEST_F(EdMapLightmapMaterialImages, ReflectionImagesGiveTheirMeanColour)
{
    WriteTexture("two.png", TwoTone(0xFFC82800u, 0xFF645000u));          // (200, 40, 0) and (100, 80, 0)
    WriteTexture("blue.png", TwoTone(0xFF00005Au, 0xFF00005Au));         // (0, 0, 90)
    WriteTexture("large.png", TwoTone(0xFF00005Au, 0xFF00005Au, -1, 8));
    WriteTexture("holed.png", TwoTone(0xFFC82800u, 0xFFC82800u, 5));      // (200, 40, 0), one pixel clear
    struct Case {
        const char* name;
        const char* second;                          // null: no second unit
        bool normalized;
        uint32_t mean[3];                            // of the images' pixels after the halving
        bool secondKept;
    };
    const Case cases[] = {
        {"plain", nullptr, false, {150, 60, 0}, false},
        {"normalized", nullptr, true, {255, 102, 0}, false},
        {"paired", "blue.png", false, {75, 30, 45}, true},
        {"mismatched", "large.png", false, {150, 60, 0}, false},
        {"holed", nullptr, false, {200, 40, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Material* material = cache.GetMaterial(String(c.name));
        ASSERT_NE(material, nullptr);
        material->flags = MaterialFlags::kEmissiveOrReflect | (c.normalized ? MaterialFlags::kReflectNormalized : 0);
        material->unitNames[2] = String(std::string(c.name) == "holed" ? "holed.png" : "two.png");
        material->reflectUnit = 2;
        if (c.second) {
            material->unitNames[3] = String(c.second);
            material->reflectUnit2 = 3;
        }
        material->reflectColor = Geom::Vec3(0.5f, 0.5f, 0.5f);
        material->reflectScale = 2.0f;
        material->emissiveColor = Geom::Vec3(0.25f, 0.5f, 1.0f);
        material->emissiveScale = 0.5f;
        Lightmapper lightmapper(false, false);
        const LightmapMaterial& record = Gather(lightmapper, *material);

        const Geom::Vec3 mean(float(c.mean[0] / 255.0), float(c.mean[1] / 255.0), float(c.mean[2] / 255.0));
        EXPECT_EQ(record.reflectance, NormalizeColor(mean * 2.0f, lightmapper.gamma));
        EXPECT_EQ(record.emissive, NormalizeColor(Geom::Vec3(0.125f, 0.25f, 0.5f), lightmapper.gamma));
        char line[200];
        std::snprintf(line, sizeof(line), "reflect texture average color %g %g %g; material %s", double(mean.x),
                      double(mean.y), double(mean.z), c.name);
        EXPECT_TRUE(Logged(line)) << line;
        const bool dropped = c.second && !c.secondKept;
        EXPECT_EQ(Logged("secondardy reflect bitmap has wrong dimensions (large.png)"), dropped);
        // Both pairs hold the prepared images, one pixel each.
        for (int32_t pair = 0; pair < 2; ++pair) {
            ASSERT_TRUE(record.images[pair][0]);
            ASSERT_EQ(record.images[pair][0]->Width(), 1);
            EXPECT_EQ(bool(record.images[pair][1]), c.secondKept);
        }
        if (!c.second) {
            const uint32_t pixel = record.images[0][0]->Row(0)[0];
            EXPECT_EQ(pixel & 0xFFFFFFu, c.mean[0] << 16 | c.mean[1] << 8 | c.mean[2]);
        }
        lines.clear();
        map->groups[0]->polys.Clear();
    }
}

TEST_F(EdMapLightmapMaterialImages, AlphaTestedMaterialsEnterTheirTraceMask)
{
    WriteTexture("fence.png", TwoTone(0xFF808080u, 0x10808080u));        // opaque left, clear right
    struct Case {
        const char* name;
        uint32_t flags;
        const char* texture;
        bool masked;
    };
    const Case cases[] = {
        {"fence", MaterialFlags::kTraceAlpha, "fence.png", true},
        {"glowing_fence", MaterialFlags::kTraceAlpha | MaterialFlags::kEmissiveOrReflect, "fence.png", true},
        {"missing_fence", MaterialFlags::kTraceAlpha, "no_fence.png", false},
        {"wall", 0, "fence.png", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Material* material = cache.GetMaterial(String(c.name));
        ASSERT_NE(material, nullptr);
        material->flags = c.flags;
        material->unitNames[0] = String(c.texture);
        Lightmapper lightmapper(false, false);
        const LightmapMaterial& record = Gather(lightmapper, *material);
        ASSERT_EQ(bool(record.mask), c.masked);
        if (c.masked) {
            ASSERT_EQ(record.mask->Width(), 4);
            for (int32_t x = 0; x < 4; ++x)
                EXPECT_EQ(record.mask->Test(x, 1), x < 2) << x;
        }
        EXPECT_EQ(Logged(std::string("Failed to load trace bitmap from Textures/") + c.texture),
                  std::string(c.texture) == "no_fence.png");
        lines.clear();
        map->groups[0]->polys.Clear();
    }
}

}  // namespace
