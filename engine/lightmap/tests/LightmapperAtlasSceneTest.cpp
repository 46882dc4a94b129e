// The atlas stage on baked scenes: the room's page through the size searches
// under each flag, and the placement invariants on a generated scene of
// hundreds of charts over several pages.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/lightmap/tests/LightmapperRoomFixture.h"

class LightmapperAtlasSceneTest : public LightmapperRoomTest {
protected:
    static LightmapperSettings FastSettings(int32_t flags, int32_t basisCount)
    {
        LightmapperSettings settings;
        settings.supersample = false;
        settings.gatherRays = 0;
        settings.flags = flags;
        settings.basisCount = basisCount;
        return settings;
    }
    // The two sizes of the first line starting with prefix, else (0, 0).
    std::pair<int32_t, int32_t> LoggedSize(const char* prefix) const
    {
        for (const std::string& line : log.lines) {
            int32_t w = 0, h = 0;
            if (line.rfind(prefix, 0) == 0 && std::sscanf(line.c_str() + strlen(prefix), "%d x %d", &w, &h) == 2)
                return {w, h};
        }
        return {0, 0};
    }
    // Chart pages, coordinates, coverage and free areas of a generated scene
    // baked under flags.
    void CheckPlacementInvariants(int32_t flags);
};

// Six 33 x 33 charts, tiles of 35 x 35, steps of 8: the square search
// succeeds at 120 and fails at 104 (the bisection never tries 112), the
// height search then finds 80 (72 is never tried) and the width search 112;
// the default flags extend 112 x 80 to 128 x 128.
TEST_F(LightmapperAtlasSceneTest, TheRoomsPageUnderEachFlagTable)
{
    struct Case {
        const char* name;
        int32_t flags;
        int32_t basisCount;
        bool shrinks;
        bool extends;
    };
    const Case cases[] = {
        {"default flags", LightmapperSettings().flags, 3, true, true},
        {"no page shrink", LightmapperSettings().flags | LM_NO_PAGE_SHRINK, 3, false, false},
        {"shrink without extension", LM_FILTER_INDIRECT, 3, true, false},
        {"one basis", LightmapperSettings().flags, 1, true, true},
    };
    for (const Case& c : cases) {
        Lightmapper lightmapper(FastSettings(c.flags, c.basisCount));
        AddRoom(lightmapper);
        lightmapper.AddLight(PointLight(Geom::Vec3(4, 4, 4)));
        log.lines.clear();
        ASSERT_TRUE(lightmapper.Rebuild(false, false)) << c.name;
        ASSERT_EQ(lightmapper.atlases[0].GetPageCount(), 1) << c.name;
        const std::pair<int32_t, int32_t> rebaked = LoggedSize("Re-baking last atlas to ");
        const std::pair<int32_t, int32_t> extended = LoggedSize("Extending last atlas to ");
        EXPECT_EQ(rebaked, c.shrinks ? std::make_pair(112, 80) : std::make_pair(0, 0)) << c.name;
        EXPECT_EQ(extended, c.extends ? std::make_pair(128, 128) : std::make_pair(0, 0)) << c.name;
        const std::pair<int32_t, int32_t> expected = c.extends ? extended : c.shrinks ? rebaked : std::make_pair(2048, 2048);
        for (int32_t b = 0; b < c.basisCount; ++b) {
            const Bitmap& page = lightmapper.atlases[b].GetPage(0)->GetBitmap();
            EXPECT_EQ(std::make_pair(page.Width(), page.Height()), expected) << c.name << " basis " << b;
        }
        const std::string atlases = "Number of atlases: 1 (num_bases=" + std::to_string(c.basisCount) + ")";
        EXPECT_GE(LineIndex(atlases), 0) << c.name;
        EXPECT_TRUE(LoggedPrefix("build atlas took ")) << c.name;

        // Three bases: atlas 0's alpha is atlas 2's red byte, atlas 1's its
        // green byte. One basis: alphas stay the coverage's 0 or 255.
        const Bitmap& first = lightmapper.atlases[0].GetPage(0)->GetBitmap();
        int32_t mismatches = 0, packed = 0;
        for (int32_t y = 0; y < first.Height(); ++y) {
            for (int32_t x = 0; x < first.Width(); ++x) {
                const uint32_t alpha = first.Row(y)[x] >> 24;
                if (c.basisCount == 3) {
                    const uint32_t second = lightmapper.atlases[1].GetPage(0)->GetBitmap().Row(y)[x];
                    const uint32_t third = lightmapper.atlases[2].GetPage(0)->GetBitmap().Row(y)[x];
                    mismatches += (alpha != (third >> 16 & 0xFFu)) + (second >> 24 != (third >> 8 & 0xFFu));
                    packed += alpha != 0 && alpha != 0xFFu;
                } else {
                    mismatches += alpha != 0 && alpha != 0xFFu;
                }
            }
        }
        EXPECT_EQ(mismatches, 0) << c.name;
        if (c.basisCount == 3) {
            EXPECT_GT(packed, 0) << c.name << ": alphas that only the packing explains";
        }
    }
}

// The halving search on the same room: the square halves from 2048 while
// the six tiles fit (128 does, 64 holds one) and stops at its first failure;
// the height and width searches each fail at once at 64. Seven trials.
TEST_F(LightmapperAtlasSceneTest, TheHalvingSearchStopsAtItsFirstMiss)
{
    Lightmapper lightmapper(FastSettings(LM_FILTER_INDIRECT | LM_POW2_SEARCH, 1));
    AddRoom(lightmapper);
    lightmapper.AddLight(PointLight(Geom::Vec3(4, 4, 4)));
    Record(lightmapper);
    log.lines.clear();
    ASSERT_TRUE(lightmapper.Rebuild(false, false));
    ASSERT_EQ(lightmapper.atlases[0].GetPageCount(), 1);
    EXPECT_EQ(LoggedSize("Re-baking last atlas to "), std::make_pair(128, 128));
    EXPECT_EQ(LoggedSize("Extending last atlas to "), std::make_pair(0, 0));
    const Bitmap& page = lightmapper.atlases[0].GetPage(0)->GetBitmap();
    EXPECT_EQ(std::make_pair(page.Width(), page.Height()), std::make_pair(128, 128));
    int32_t trials = 0;
    for (const LightmapProgressReport& report : reports)
        if (report.caption.rfind("Optimizing atlas, pass ", 0) == 0) {
            EXPECT_EQ(report.caption, "Optimizing atlas, pass " + std::to_string(++trials));
        }
    EXPECT_EQ(trials, 7);
}

// Three hundred separate quads and triangles of 3 to 41 texels a side, facing
// along every axis, on 256 x 256 pages; the last page shrunk, and with the
// default flags extended back to powers of two.
TEST_F(LightmapperAtlasSceneTest, PlacementInvariantsOnAGeneratedScene)
{
    for (int32_t flags : {LightmapperSettings().flags, int32_t(LM_FILTER_INDIRECT)}) {
        SCOPED_TRACE(flags);
        CheckPlacementInvariants(flags | LM_KEEP_CHARTS);
    }
}

void LightmapperAtlasSceneTest::CheckPlacementInvariants(int32_t flags)
{
    LightmapperSettings settings = FastSettings(flags, 1);
    settings.pageSize = 256;
    Lightmapper lightmapper(settings);
    log.lines.clear();
    std::mt19937 random(7);
    std::uniform_real_distribution<float> side(0.5f, 10.0f);
    for (int32_t i = 0; i < 300; ++i) {
        const float a = side(random);
        const float b = side(random);
        const float o = float(i) * 12.0f;
        Geom::Vec3 c[4] = {{o, 0, 0}, {o + a, 0, 0}, {o + a, b, 0}, {o, b, 0}};
        for (Geom::Vec3& corner : c) {
            if (i % 3 == 1)
                corner = Geom::Vec3(corner.x, 0, corner.y);
            else if (i % 3 == 2)
                corner = Geom::Vec3(0, corner.y, corner.x);
        }
        if (i % 4 == 3) {
            LightmapInputTriangle input = Triangle(c[0], c[1], c[2], "mat");
            input.normals[0] = input.normals[1] = input.normals[2] = Cross(c[1] - c[0], c[2] - c[0]).Normalized();
            input.id = i;
            ASSERT_GE(lightmapper.AddTriangle(input), 0);
        } else {
            AddQuad(lightmapper, c[0], c[1], c[2], c[3], i);
        }
    }
    ASSERT_TRUE(lightmapper.Rebuild(false, false));
    const Atlas& atlas = lightmapper.atlases[0];
    ASSERT_GE(atlas.GetPageCount(), 3);
    EXPECT_TRUE(LoggedPrefix("Re-baking last atlas to "));
    const Bitmap& lastPage = atlas.GetPage(atlas.GetPageCount() - 1)->GetBitmap();
    if (!(flags & LM_EXTEND_POW2)) {
        EXPECT_LT(lastPage.Width() * lastPage.Height(), 256 * 256) << "a shrunk last page";
    }

    // Per page, the chart that covers each texel (-1: none).
    std::vector<std::vector<int32_t>> owners(size_t(atlas.GetPageCount()));
    for (int32_t p = 0; p < atlas.GetPageCount(); ++p) {
        const Bitmap& page = atlas.GetPage(p)->GetBitmap();
        owners[size_t(p)].assign(size_t(page.Width() * page.Height()), -1);
    }
    int32_t placed = 0, freeAreas = 0, rotated = 0;
    Bitmap image;
    Array<Rect> areas;
    for (int32_t index = 0; index < lightmapper.charts.count; ++index) {
        const LightmapGroup& chart = *lightmapper.charts[index];
        if (chart.parent)
            continue;
        ++placed;
        rotated += chart.rotated ? 1 : 0;
        ASSERT_TRUE(chart.page >= 0 && chart.page < atlas.GetPageCount()) << index;
        const Bitmap& page = atlas.GetPage(chart.page)->GetBitmap();
        const int32_t pw = page.Width(), ph = page.Height();
        lightmapper.ChartToImage(chart, image, 0);

        // The triangles' page and coordinates: corner texels inside the image
        // placed at (x, y), half a texel in from the page's texel edges.
        for (int32_t t : chart.triangles) {
            const LightmapTriangle& triangle = lightmapper.triangles[t];
            EXPECT_EQ(triangle.page, chart.page) << index;
            for (const Geom::Vec2& uv : triangle.lightmapCoords) {
                const float tx = (uv.x - 0.5f / float(pw)) * float(pw) - float(chart.x);
                const float ty = (uv.y - 0.5f / float(ph)) * float(ph) - float(chart.y);
                EXPECT_TRUE(tx >= -1e-3f && tx <= float(image.Width() - 1) + 1e-3f) << index << " u " << tx;
                EXPECT_TRUE(ty >= -1e-3f && ty <= float(image.Height() - 1) + 1e-3f) << index << " v " << ty;
            }
        }

        // Covered texels on the page, each owned once.
        for (int32_t j = 0; j < image.Height(); ++j) {
            for (int32_t i = 0; i < image.Width(); ++i) {
                if ((image.Row(j)[i] >> 24) == 0)
                    continue;
                const int32_t x = chart.x + i, y = chart.y + j;
                ASSERT_TRUE(x >= 0 && y >= 0 && x < pw && y < ph) << index;
                int32_t& owner = owners[size_t(chart.page)][size_t(y * pw + x)];
                EXPECT_EQ(owner, -1) << index << " overlaps chart " << owner << " at " << x << " " << y;
                owner = index;
            }
        }

        // The free areas handed back: inside the tile, and no texel of one
        // touches a covered texel, diagonals included.
        const int32_t tw = std::min(pw, image.Width() + 2), th = std::min(ph, image.Height() + 2);
        const int32_t bx = tw >= image.Width() + 2 ? 1 : 0, by = th >= image.Height() + 2 ? 1 : 0;
        Lightmapper::FindTileFreeAreas(image, Rect(0, 0, image.Width(), image.Height()), bx, by, tw, th, areas);
        freeAreas += areas.count;
        for (const Rect& area : areas) {
            EXPECT_TRUE(area.w > 0 && area.h > 0 && area.x >= 0 && area.y >= 0 && area.Right() <= tw &&
                        area.Bottom() <= th)
                << index;
            for (int32_t y = area.y - 1; y <= area.Bottom(); ++y) {
                for (int32_t x = area.x - 1; x <= area.Right(); ++x) {
                    const int32_t i = x - bx, j = y - by;
                    if (i >= 0 && j >= 0 && i < image.Width() && j < image.Height()) {
                        ASSERT_EQ(image.Row(j)[i] >> 24, 0u) << index << " free area next to coverage";
                    }
                }
            }
        }
    }
    EXPECT_GT(placed, 250);
    EXPECT_GT(rotated, 0);
    EXPECT_GT(freeAreas, 0) << "the triangles leave free space";

    // Charts keep a clear texel between them: no covered texel touches
    // another chart's, diagonals included.
    for (int32_t p = 0; p < atlas.GetPageCount(); ++p) {
        const Bitmap& page = atlas.GetPage(p)->GetBitmap();
        const std::vector<int32_t>& owner = owners[size_t(p)];
        int32_t touching = 0;
        for (int32_t y = 0; y < page.Height(); ++y)
            for (int32_t x = 0; x < page.Width(); ++x)
                for (int32_t dy = 0; dy <= 1; ++dy)
                    for (int32_t dx = -1; dx <= 1; ++dx) {
                        const int32_t nx = x + dx, ny = y + dy;
                        if ((dy == 0 && dx <= 0) || nx < 0 || nx >= page.Width() || ny >= page.Height())
                            continue;
                        const int32_t a = owner[size_t(y * page.Width() + x)];
                        const int32_t b = owner[size_t(ny * page.Width() + nx)];
                        touching += a >= 0 && b >= 0 && a != b;
                    }
        EXPECT_EQ(touching, 0) << "page " << p;
    }
}
