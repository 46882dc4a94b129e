// A whole bake with every stage that fans out over the job workers, seam
// stitching included: its pages and triangle coordinates are the same bytes
// with one, two and all workers.
#include <cstring>
#include <string>
#include <vector>

#include "core/threads/JobSystem.h"
#include "engine/lightmap/tests/LightmapperPlanesFixture.h"
#include "image/Image.h"

class LightmapperWorkersTest : public LightmapperPlanesTest {
protected:
    void SetUp() override
    {
        LightmapperPlanesTest::SetUp();
        Image::Init();
    }
    void TearDown() override
    {
        JobSystem::Global()->Start(1);
        Image::Shutdown();
        LightmapperPlanesTest::TearDown();
    }

    // The room's walls smooth across their 90-degree corners, so every
    // corner is a seam; boxes of clutter, a glowing panel, two static lights
    // and a dynamic one.
    static void AddClutteredRoom(Lightmapper& lightmapper)
    {
        const int32_t smoothCorners = 3 << kLightmapSmoothingShift;
        const int32_t faceFlags[6] = {smoothCorners, smoothCorners, smoothCorners,
                                      smoothCorners, smoothCorners, smoothCorners};
        AddRoom(lightmapper, faceFlags);
        AddClutter(lightmapper, 6);
        AddClutteredRoomLights(lightmapper);
    }

    struct Result {
        std::vector<uint32_t> pixels;       // per basis and page: width, height, then the rows
        std::vector<int32_t> pages;
        std::vector<Geom::Vec2> coords;
    };
    static Result ResultOf(Lightmapper& lightmapper)
    {
        Result result;
        for (int32_t b = 0; b < lightmapper.basisCount; ++b) {
            for (int32_t p = 0; p < lightmapper.atlases[b].GetPageCount(); ++p) {
                const Bitmap& page = lightmapper.atlases[b].GetPage(p)->GetBitmap();
                result.pixels.push_back(uint32_t(page.Width()));
                result.pixels.push_back(uint32_t(page.Height()));
                for (int32_t y = 0; y < page.Height(); ++y)
                    result.pixels.insert(result.pixels.end(), page.Row(y), page.Row(y) + page.Width());
            }
        }
        for (const LightmapTriangle& t : lightmapper.triangles) {
            result.pages.push_back(t.page);
            result.coords.insert(result.coords.end(), t.lightmapCoords, t.lightmapCoords + 3);
        }
        return result;
    }
};

TEST_F(LightmapperWorkersTest, PagesAndCoordinatesDoNotDependOnTheWorkers)
{
    std::vector<Result> results;
    for (int32_t workers : {1, 2, 0}) {
        JobSystem::Global()->Start(workers);
        LightmapperSettings settings = RoomSettings();
        settings.texelSize = 0.5f;
        settings.gatherRays = 16;
        settings.flags = LM_FILTER_INDIRECT | LM_EXTEND_POW2 | LM_FIX_SEAMS;
        Lightmapper lightmapper(settings);
        AddClutteredRoom(lightmapper);
        log.lines.clear();
        ASSERT_TRUE(lightmapper.Rebuild(false, false));
        const int fixing = LineIndex("LM: fix seams");
        ASSERT_GE(fixing, 0);
        EXPECT_GT(std::stoi(log.lines[fixing + 1]), 0) << "the corners are seams";
        results.push_back(ResultOf(lightmapper));
    }
    for (size_t i = 1; i < results.size(); ++i) {
        ASSERT_EQ(results[i].pixels.size(), results[0].pixels.size()) << i;
        ASSERT_EQ(results[i].coords.size(), results[0].coords.size()) << i;
        EXPECT_EQ(results[i].pixels, results[0].pixels) << i;
        EXPECT_EQ(results[i].pages, results[0].pages) << i;
        EXPECT_EQ(std::memcmp(results[i].coords.data(), results[0].coords.data(),
                              results[0].coords.size() * sizeof(Geom::Vec2)),
                  0)
            << i;
    }
}
