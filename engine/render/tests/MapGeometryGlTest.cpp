// The map's buffers on the headless host's GL device: a moving brush's
// update reaching its group through the runtime, and the maps the buffers
// cannot serve drawing nothing without a GL error.
#include <gtest/gtest.h>

#include <string>

#include "app/bench/CountedGlCalls.h"
#include "core/object/Package.h"
#include "core/system/Log.h"
#include "core/tests/LogLineRecorder.h"
#include "core/tests/TestFolder.h"
#include "engine/objects/Brush.h"
#include "engine/render/MapRenderer.h"
#include "engine/render/tests/MapGeometryTestSupport.h"
#include "engine/runtime/host/FixtureMaps.h"
#include "engine/runtime/host/tests/HeadlessHostTestSupport.h"

using namespace MapGeometryTestSupport;

class MapGeometryGlTest : public HeadlessHostTest {
protected:
    // The callback writes into the member log, which dies with the fixture, so it has to leave the
    // logger here, before the base class tears down the host.
    void TearDown() override
    {
        if (Log::Get())
            Log::Get()->RemoveCallback(callback_);
        HeadlessHostTest::TearDown();
    }

    // "mover", altered when asked, loaded by the host; the runtime's map
    // renderer works on the host's device and the loaded map. False
    // without GL (the test is skipped).
    bool LoadMover(void (*alter)(MapFile&))
    {
        StartHost();
        if (!host)
            return false;
        // Added before the load, so lines logged while the map loads are counted as well.
        Log::Get()->AddCallback(callback_);
        FixtureMapBuilder builder;
        EXPECT_TRUE(FixtureMaps::Describe(String("mover"), builder));
        EXPECT_TRUE(builder.Build());
        // Altered after Build and before Save, so the change goes through the file and reaches the
        // host by the ordinary load.
        if (alter)
            alter(builder.GetMap());
        const String path = folder.Path("mover.cmap");
        EXPECT_TRUE(builder.Save(path));
        EXPECT_TRUE(host->LoadMap(path));
        runtime = host->GetRuntime();
        mapRenderer = &runtime->renderer.mapRenderer;
        mapRenderer->device = host->GetDevice();
        mapRenderer->mapFile = &runtime->mapFile;
        return true;
    }
    // A reading of the device's counter; the tests compare two readings, so whatever the load
    // uploaded drops out.
    uint64_t BytesUploaded() const
    {
        RenderStats stats;
        return host->GetDevice()->GetStats(stats).bytesUploaded;
    }

    TestFolder folder;
    LogLineRecorder log;
    Runtime* runtime = nullptr;
    MapRenderer* mapRenderer = nullptr;

private:
    LogCallback callback_ = LogCallback::FromMethod(&log, &LogLineRecorder::Record);
};

TEST_F(MapGeometryGlTest, BrushMovesItsGroupThroughTheRuntimeOnTheDeviceDirectly)
{
    if (!LoadMover(nullptr))
        return;
    mapRenderer->SetupMapVertexBuffers();
    ASSERT_EQ(mapRenderer->mapBuffers.count, 2);
    for (const MapBufferRecord& record : mapRenderer->mapBuffers) {
        EXPECT_TRUE(record.vertexBuffer);
        EXPECT_TRUE(record.indexBuffer);
    }
    EXPECT_TRUE(host->TakeGlErrors().IsEmpty());

    Engine::Brush* brush = nullptr;
    // The brush is found by its mapBrush number, 1, which is also the index of the group it moves.
    for (Core::Object* object : runtime->mapFile.mapHeap->children)
        if (object->IsA(Engine::Brush::StaticClass()) && static_cast<Engine::Brush*>(object)->mapBrush == 1)
            brush = static_cast<Engine::Brush*>(object);
    ASSERT_NE(brush, nullptr);
    MapGroup& group = runtime->mapFile.groups[1];
    // Cleared first, so that the 1 found afterwards can only come from Loaded().
    group.dirty = 0;
    const MapBufferRange range = group.bufferRanges[0];
    // The command stream must keep this length: the upload happens at once and is not recorded for
    // later.
    const int32_t stream = host->GetCommandBuffer()->Stream().count;
    const uint64_t bytes = BytesUploaded();

    brush->Loaded();

    EXPECT_EQ(group.dirty, 1);
    // The group's whole vertex range is uploaded exactly once: a range of 24 vertices would add 24
    // * sizeof(MapVertex) bytes.
    EXPECT_EQ(BytesUploaded() - bytes, uint64_t(range.count) * sizeof(MapVertex));
    EXPECT_EQ(host->GetCommandBuffer()->Stream().count, stream);
    // The expected box is worked out from the map's stored positions, which stay in the brush's
    // local space; w = 1 lets the matrix's translation take part.
    Geom::Box3 expected;
    for (int32_t i = 0; i < range.count; ++i) {
        const Geom::Vec3& p = runtime->mapFile.positions[runtime->mapFile.packedVertices[range.firstVertex + i].position];
        expected.AddPoint((Geom::Vec4(p.x, p.y, p.z, 1.0f) * brush->localToWorld).Xyz());
    }
    // An empty range would leave the box empty and the comparisons below without meaning.
    ASSERT_FALSE(expected.IsEmpty());
    // Each poly of the group carries the box of the whole group, not one of its own.
    for (int32_t p = group.firstPoly; p < group.firstPoly + group.polyCount; ++p)
        EXPECT_EQ(runtime->mapFile.polys[p].bounds, expected) << p;
    EXPECT_TRUE(host->TakeGlErrors().IsEmpty());

    // Brush numbers come from object data.
    runtime->MarkBrushForRefresh(2);
    runtime->MarkBrushForRefresh(-1);
    runtime->UpdateBrushTransform(Geom::Mat4::Identity, 2);
    // The out-of-range numbers must not fall back on group 0.
    EXPECT_EQ(runtime->mapFile.groups[0].dirty, 0);
}

class MapGeometryGlBreachTest : public MapGeometryGlTest, public ::testing::WithParamInterface<BreachCase> {};

TEST_P(MapGeometryGlBreachTest, UnusableMapMakesNoBufferAndItsFrameDrawsNothing)
{
    const BreachCase& c = GetParam();
    if (!LoadMover(c.alter))
        return;
    // The draws of a frame without any map buffer, after the first frame
    // (which draws what the load left): what the host draws itself.
    mapRenderer->mapBuffers.Clear();
    host->RunFrame(FixtureMaps::DefaultCamera(), 1.0f / 60.0f);
    int64_t hostDraws = 0;
    {
        // The inner scope ends this count before the second counter is made below.
        CountedGlCalls counted;
        host->RunFrame(FixtureMaps::DefaultCamera(), 1.0f / 60.0f);
        hostDraws = counted.DrawCount();
    }
    // Read after both frames, so only the set-up and the brush update lie between this and the
    // check.
    const uint64_t bytes = BytesUploaded();
    mapRenderer->SetupMapVertexBuffers();
    EXPECT_GE(log.Count(c.line), 1);
    // Holds for records without buffers and for no records at all.
    for (const MapBufferRecord& record : mapRenderer->mapBuffers) {
        EXPECT_FALSE(record.vertexBuffer);
        EXPECT_FALSE(record.indexBuffer);
    }
    // Row vectors: the translation stands in the last row, so (1, 2, 3) would go to (6, 2, 3).
    const Geom::Mat4 shift{{1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f},
                           {5.0f, 0.0f, 0.0f, 1.0f}};
    // Moving a brush whose group has no buffer must upload nothing.
    runtime->UpdateBrushTransform(shift, 1);
    EXPECT_EQ(BytesUploaded(), bytes);

    CountedGlCalls counted;
    host->RunFrame(FixtureMaps::DefaultCamera(), 1.0f / 60.0f);
    EXPECT_EQ(counted.DrawCount(), hostDraws);
    EXPECT_TRUE(host->TakeGlErrors().IsEmpty());
}

// The case's name becomes part of the test's name, so it must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Maps, MapGeometryGlBreachTest, ::testing::ValuesIn(kBreachCases),
                         [](const ::testing::TestParamInfo<BreachCase>& info) { return std::string(info.param.name); });
