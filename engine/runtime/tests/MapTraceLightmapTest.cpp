// Lighting at ray hits on the trace tests' world with lightmap pages of known
// texels: misses, polys without a page, the tangent-frame direction from the
// two alphas, the colours with and without the directional part, the
// half-texel shift, a turned brush, and job workers against a serial run.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/threads/JobSystem.h"
#include "engine/runtime/tests/TraceFixture.h"

namespace {

using namespace TraceTest;

constexpr int32_t kLitCellX = 12;   // clear of the ramp and stairs above the terrain
constexpr int32_t kLitCellY = 4;
constexpr int32_t kGradientRed[4] = {0, 80, 160, 240};
constexpr uint8_t kLayer1Bgr[3] = {20, 40, 60};   // stored blue, green, red

struct LitCellLighting {
    double direction[3];
    double directional[3];
    double ambient[3];
};

class MapTraceLightmapTest : public TraceWorldTest {
protected:
    void SetUp() override
    {
        TraceWorldTest::SetUp();
        // Page 0: four texels in a row; layer 0 a red gradient, layer 1 one colour.
        AddPage(4, 1);
        for (int32_t k = 0; k < 4; ++k) {
            SetTexel(0, 0, k, {0, 0, uint8_t(kGradientRed[k]), 128});
            SetTexel(0, 1, k, {kLayer1Bgr[0], kLayer1Bgr[1], kLayer1Bgr[2], 128});
        }
        // Page 1: one texel, both alphas at the middle: the light along the normal.
        AddPage(1, 1);
        SetTexel(1, 0, 0, {10, 20, 30, 128});
        SetTexel(1, 1, 0, {5, 5, 5, 128});

        // The lit terrain cell: u along x, v along y over the cell; tangent +x, handedness -1.
        const int32_t cell = kLitCellY * kTerrainCells + kLitCellX;
        Paint(cell, 0, Geom::Vec4(1.0f, 0.0f, 0.0f, -1.0f));
        for (int32_t p = map->groups[1].firstPoly; p < map->groups[1].firstPoly + map->groups[1].polyCount; ++p)
            Paint(p, 1, Geom::Vec4(0.0f, 0.0f, 0.0f, 0.0f));
        trace->Setup();
    }

    void AddPage(int32_t width, int32_t height)
    {
        MapLightmapPage& page = map->lightmapPages[map->lightmapPages.Add(MapLightmapPage())];
        page.width = width;
        page.height = height;
        page.kind = kMapLightmapPageStored;
        page.offset = map->lightmapData.count;
        page.layer0Size = page.layer1Size = width * height * 4;
        map->lightmapData.SetCount(page.offset + 2 * page.layer0Size);
        memset(map->lightmapData.items + page.offset, 0, size_t(2 * page.layer0Size));
    }
    void SetTexel(int32_t pageIndex, int32_t layer, int32_t texel, std::array<uint8_t, 4> bgra)
    {
        const MapLightmapPage& page = map->lightmapPages[pageIndex];
        memcpy(map->lightmapData.items + page.offset + layer * page.layer0Size + texel * 4, bgra.data(), 4);
    }
    void SetAlphas(int32_t pageIndex, uint8_t alpha0, uint8_t alpha1)
    {
        const MapLightmapPage& page = map->lightmapPages[pageIndex];
        for (int32_t texel = 0; texel < page.width * page.height; ++texel) {
            map->lightmapData[page.offset + texel * 4 + 3] = alpha0;
            map->lightmapData[page.offset + page.layer0Size + texel * 4 + 3] = alpha1;
        }
    }
    // The poly's corners get lightmap coordinates spanning the page over
    // their xy extent and the given tangent (w zero: none).
    void Paint(int32_t polyIndex, int16_t page, const Geom::Vec4& tangent)
    {
        MapPoly& poly = map->polys[polyIndex];
        poly.lightmapPage = page;
        const int32_t tangentIndex = tangent.w != 0.0f ? map->AddTangent(tangent) : -1;
        for (int32_t t = poly.firstTriangle; t < poly.firstTriangle + poly.numTriangles; ++t)
            for (int32_t vertex : map->triangles[t].vertices) {
                MapPackedVertex& packed = map->packedVertices[vertex];
                const Geom::Vec3& p = map->positions[packed.position];
                const float u = (p.x - poly.bounds.minv.x) / std::max(poly.bounds.maxv.x - poly.bounds.minv.x, 1e-6f);
                const float v = (p.y - poly.bounds.minv.y) / std::max(poly.bounds.maxv.y - poly.bounds.minv.y, 1e-6f);
                packed.lightmapUv = map->AddUV(Geom::Vec2(u, v));
                packed.tangent = tangentIndex;
            }
    }

    // Straight down onto the lit cell at lightmap u.
    static Geom::Ray3 DownAtU(float u) { return Geom::Ray3({kLitCellX + u, kLitCellY + 0.5f, 5.0f}, {0, 0, -1}); }

    // The lit cell's lighting, computed in double from the stored texels,
    // the cell's flat normal and its tangent.
    LitCellLighting ExpectedOnLitCell(int32_t texel, uint8_t alpha0, uint8_t alpha1, bool noDirectional) const
    {
        const Geom::Vec3 stored = map->normals[map->triangles[map->polys[kLitCellY * kTerrainCells + kLitCellX]
                                                                  .firstTriangle].normal];
        const double n[3] = {stored.x, stored.y, stored.z};
        const double tIn[3] = {1, 0, 0};
        const double w = -1;
        const double along = n[0] * tIn[0] + n[1] * tIn[1] + n[2] * tIn[2];
        double t[3] = {tIn[0] - n[0] * along, tIn[1] - n[1] * along, tIn[2] - n[2] * along};
        const double tLength = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
        for (double& c : t)
            c /= tLength;
        const double b[3] = {(n[1] * t[2] - n[2] * t[1]) * w, (n[2] * t[0] - n[0] * t[2]) * w,
                             (n[0] * t[1] - n[1] * t[0]) * w};
        const double x = alpha0 / 255.0 * 2 - 1;
        const double y = alpha1 / 255.0 * 2 - 1;
        const double z = std::sqrt(std::max(0.0, 1 - x * x - y * y));
        LitCellLighting e{};
        double length = 0;
        for (int32_t i = 0; i < 3; ++i) {
            e.direction[i] = x * t[i] + y * b[i] + z * n[i];
            length += e.direction[i] * e.direction[i];
        }
        for (double& c : e.direction)
            c /= std::sqrt(length);
        const double layer0[3] = {kGradientRed[texel] / 255.0, 0, 0};
        const double layer1[3] = {kLayer1Bgr[2] / 255.0, kLayer1Bgr[1] / 255.0, kLayer1Bgr[0] / 255.0};
        for (int32_t i = 0; i < 3; ++i) {
            e.directional[i] = noDirectional ? 0.0 : layer1[i];
            e.ambient[i] = std::max(0.0, noDirectional ? layer0[i] : layer0[i] - layer1[i] * z);
        }
        return e;
    }

    static void ExpectNear(const Geom::Vec3& got, const double (&want)[3], double tolerance, const char* what)
    {
        EXPECT_NEAR(got.x, want[0], tolerance) << what;
        EXPECT_NEAR(got.y, want[1], tolerance) << what;
        EXPECT_NEAR(got.z, want[2], tolerance) << what;
    }
};

bool AllZero(const LightmapSample& sample)
{
    const LightmapSample zero{};
    return memcmp(&sample, &zero, sizeof zero) == 0;
}

TEST_F(MapTraceLightmapTest, MissesAndPolysWithoutAPage)
{
    LightmapSample sample;
    trace->RaycastLightmap(sample, Geom::Ray3({24, 24, 20}, {0, 0, 1}), 100.0f, kAllShapes);
    EXPECT_TRUE(AllZero(sample));
    trace->RaycastLightmap(sample, DownAtU(0.5f), 1.0f, kAllShapes);   // stops above the ground
    EXPECT_TRUE(AllZero(sample));

    trace->RaycastLightmap(sample, Geom::Ray3({20.5f, 20.5f, 5}, {0, 0, -1}), 10.0f, 0);
    EXPECT_EQ(sample.direction, Geom::Vec3(0, 0, 0));
    EXPECT_EQ(sample.directionalColour, Geom::Vec3(0, 0, 0));
    EXPECT_EQ(sample.ambientColour, Geom::Vec3(0.5f, 0.5f, 0.5f));

    MapTrace bare;
    bare.RaycastLightmap(sample, DownAtU(0.5f), 10.0f, kAllShapes);   // no map
    EXPECT_TRUE(AllZero(sample));
}

// Each texel's centre reads that texel alone: the coordinates are moved by
// half a texel before the bilinear read.
TEST_F(MapTraceLightmapTest, ColoursAndDirectionFollowTheTexelsAndTheTangentFrame)
{
    struct Row {
        uint8_t alpha0, alpha1;
    };
    const Row rows[] = {{128, 128}, {255, 128}, {0, 128}, {128, 255}, {200, 60}, {255, 255}};
    for (const Row& row : rows) {
        SetAlphas(0, row.alpha0, row.alpha1);
        for (int32_t texel = 0; texel < 4; ++texel) {
            SCOPED_TRACE(testing::Message() << "alphas " << int(row.alpha0) << " " << int(row.alpha1) << ", texel "
                                            << texel);
            const Geom::Ray3 ray = DownAtU((float(texel) + 0.5f) / 4.0f);
            LightmapSample sample;
            trace->RaycastLightmap(sample, ray, 10.0f, 0);
            const LitCellLighting expected = ExpectedOnLitCell(texel, row.alpha0, row.alpha1, false);
            ExpectNear(sample.direction, expected.direction, 1e-5, "direction");
            ExpectNear(sample.directionalColour, expected.directional, 1e-5, "directional colour");
            ExpectNear(sample.ambientColour, expected.ambient, 1e-4, "ambient colour");

            TraceHit hit;
            trace->Raycast(hit, ray, 10.0f, kTraceWorld, nullptr);
            ASSERT_TRUE(hit.hit);
            trace->SampleLightmapAtHit(sample, ray, hit.triangle, true);
            const LitCellLighting flat = ExpectedOnLitCell(texel, row.alpha0, row.alpha1, true);
            ExpectNear(sample.direction, flat.direction, 1e-5, "direction without the directional part");
            ExpectNear(sample.directionalColour, flat.directional, 0.0, "no directional colour");
            ExpectNear(sample.ambientColour, flat.ambient, 1e-5, "ambient is layer 0");
        }
    }
}

TEST_F(MapTraceLightmapTest, MiddleAlphasLightAlongTheInterpolatedNormal)
{
    SetAlphas(0, 128, 128);
    LightmapSample sample;
    trace->RaycastLightmap(sample, DownAtU(0.3f), 10.0f, 0);
    const Geom::Vec3 normal = map->normals[map->triangles[map->polys[kLitCellY * kTerrainCells + kLitCellX]
                                                              .firstTriangle].normal];
    EXPECT_LT((sample.direction - normal).Length(), 0.01f);
}

// The face met from -x has the world normal (-1, 0, 0) however the cube is
// turned; its light, along that normal, must come back into world space.
TEST_F(MapTraceLightmapTest, TurnedBrushGivesItsDirectionInWorldSpace)
{
    for (float yaw : {0.0f, 90.0f, 180.0f, 30.0f}) {
        SCOPED_TRACE(yaw);
        actors.clear();
        AddBrush(Geom::Vec3(30, 30, 2.5f), Geom::Vec3(yaw, 0, 0));
        BuildActorTree();
        const Geom::Ray3 ray({20, 30.2f, 2.5f}, {1, 0, 0});
        TraceHit hit;
        trace->Raycast(hit, ray, 20.0f, kTraceBrushes, nullptr);
        ASSERT_TRUE(hit.hit);
        LightmapSample sample;
        trace->RaycastLightmap(sample, ray, 20.0f, kTraceBrushes);
        EXPECT_LT((sample.direction - hit.normal).Length(), 0.01f);
        EXPECT_LT(sample.direction.x, -0.8f);
        EXPECT_NEAR(sample.directionalColour.x, 5.0f / 255.0f, 1e-6f);   // page 1's layer 1
        // Without the brush flag the ray passes the brush and meets the far wall (no page).
        trace->RaycastLightmap(sample, ray, 100.0f, 0);
        EXPECT_EQ(sample.ambientColour, Geom::Vec3(0.5f, 0.5f, 0.5f));
    }
}

TEST_F(MapTraceLightmapTest, FourWorkersGiveTheSerialSamples)
{
    SetAlphas(0, 200, 60);
    AddBrush(Geom::Vec3(30, 30, 2.5f), Geom::Vec3(45, 0, 0));
    BuildActorTree();
    std::vector<Geom::Ray3> rays;
    for (int32_t i = 0; i < 64; ++i) {
        const float f = float(i) / 64.0f;
        rays.emplace_back(Geom::Vec3(kLitCellX + f, kLitCellY + 1.0f - f, 5.0f), Geom::Vec3(0, 0, -1));
        rays.emplace_back(Geom::Vec3(20, 28.5f + 3.0f * f, 2.5f), Geom::Vec3(1, 0, 0));
    }
    std::vector<LightmapSample> serial(rays.size());
    for (size_t i = 0; i < rays.size(); ++i)
        trace->RaycastLightmap(serial[i], rays[i], 20.0f, kAllShapes);
    JobSystem::Global()->Start(4);
    trace->RegisterModelCallbacks();
    std::vector<LightmapSample> parallel(rays.size());
    JobSystem::RangeBody body;
    body.BindLambda([&](int32_t begin, int32_t end, int32_t) {
        for (int32_t i = begin; i < end; ++i)
            trace->RaycastLightmap(parallel[size_t(i)], rays[size_t(i)], 20.0f, kAllShapes);
    });
    JobSystem::ParallelForRange(body, int32_t(rays.size()), 4);
    JobSystem::Global()->Stop();
    EXPECT_EQ(memcmp(serial.data(), parallel.data(), serial.size() * sizeof(LightmapSample)), 0);
}

}  // namespace
