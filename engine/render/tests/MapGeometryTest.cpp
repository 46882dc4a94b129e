// The map's vertex and index buffers on the recording device: the packing,
// the 48-byte vertex, the indices per buffer and poly, which buffers are
// dynamic, the log, a buffer the device refuses, the maps the buffers
// cannot serve, and the rewrite of a moving group.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "app/render/VertexFormat.h"
#include "core/system/Log.h"
#include "core/tests/LogLineRecorder.h"
#include "engine/render/MapRenderer.h"
#include "engine/render/tests/MapGeometryTestSupport.h"
#include "engine/runtime/host/HostModules.h"

using namespace MapGeometryTestSupport;

namespace {

// Builds small maps, or loads the "mover" fixture, runs MapRenderer over them and compares what
// reached a capturing device and the log with hand-worked values. MapGeometryTest owns the device,
// the map and the renderer that joins them, and the later fixtures extend it. A test shapes the
// map and chooses any refused creation first, because SetupMapVertexBuffers reads both, and only
// then looks at records, uploads and log lines. The dynamic and breach suites repeat this over
// tables of cases, while MapRegionTest runs the set-up beforehand, so that its tests see just the
// work of UpdateRegionGeometry.
struct PackingRow {
    float value;
    int16_t packed;
};

// 0.49999997 units is just below a half: the half added in float rounds the
// sum up to 1, where the nearest short would be 0.
const PackingRow kPackingRows[] = {
    {1.0f, 32767},     {-1.0f, -32768},        {0.5f, 16384},         {-0.5f, -16384},
    {0.0f, 0},         {-0.0f, 0},             {2.0f, 32767},         {-3.0f, -32768},
    {0.6f, 19661},     {-0.8f, -26214},        {0.49999997f / 32768.0f, 1},
    {std::numeric_limits<float>::quiet_NaN(), 0},
};

// Both directions use a scale of 32768: 0.6 gives 19660.8 and so 19661. Positive full scale does
// not fit a short and stops at 32767, so 1.0 comes back as 32767/32768, while -1.0 survives the
// round trip exactly. Values beyond the range clamp, and NaN packs to 0.
TEST(MapVertexPacking, PacksByTheSignBitAndUnpacksByScale)
{
    for (const PackingRow& row : kPackingRows)
        EXPECT_EQ(PackMapShort(row.value), row.packed) << row.value;
    EXPECT_EQ(UnpackMapShort(-32768), -1.0f);
    EXPECT_EQ(UnpackMapShort(16384), 0.5f);
    EXPECT_EQ(UnpackMapShort(32767), 32767.0f / 32768.0f);
}

// The last number of each row is the byte offset. The normal starts at 40 and declares three
// components, yet the stride is 48, because MapVertex keeps a fourth short there; tangent and
// normal take 8 bytes each.
TEST(MapVertexPacking, FormatHasTheSixAttributesAtTheirOffsets)
{
    struct Row {
        const char* name;
        VertexAttribute attribute;
    };
    const Row rows[] = {
        {"pos", {4, 3, 0}}, {"color", {6, 4, 12}}, {"uv", {4, 2, 16}},
        {"uv2", {4, 2, 24}}, {"tang", {7, 4, 32}}, {"norm", {7, 3, 40}},
    };
    VertexFormat format;
    BuildMapVertexFormat(format);
    EXPECT_EQ(format.GetStride(), 48);
    EXPECT_EQ(format.Attributes().Count(), 6);
    for (const Row& row : rows)
        EXPECT_EQ(format.Find(String(row.name)), row.attribute) << row.name;
}

}  // namespace

// Common ground of the geometry tests: a fresh host, device, empty map and renderer for each test,
// with the log recorded from before the renderer exists.
class MapGeometryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The host modules start before the log is used, and TearDown stops them last, after the
        // callback is gone.
        HostModules::Start(1);
        Log::Get()->AddCallback(callback_);
        device = std::make_unique<CapturingDevice>();
        map = std::make_unique<MapFile>();
        renderer = std::make_unique<MapRenderer>();
        // The renderer gets plain pointers; the fixture keeps ownership of the device and the map.
        renderer->device = device.get();
        renderer->mapFile = map.get();
    }
    void TearDown() override
    {
        // The renderer goes first: it points at the map and the device, and its records hold
        // buffers that the device made.
        renderer.reset();
        map.reset();
        device.reset();
        Log::Get()->RemoveCallback(callback_);
        HostModules::Stop();
    }

    std::vector<std::string> LinesStartingWith(const char* prefix) const
    {
        // Searching backwards from position 0 can match only at the start of a line, so this is a
        // prefix test that doesn't scan the rest. Lines come back in the order they were logged.
        std::vector<std::string> found;
        for (const std::string& line : log.lines)
            if (line.rfind(prefix, 0) == 0)
                found.push_back(line);
        return found;
    }
    // Buffers of 3, 4 and 5 vertices from 0, 3 and 7, with one triangle each.
    void AddThreeBuffersWithAPolyEach()
    {
        AddBuffer(*map, 3);
        AddBuffer(*map, 4);
        AddBuffer(*map, 5);
        // Triangles name vertices by their number in the whole map. Less the buffer's first
        // vertex, {3, 4, 6} becomes {0, 1, 3} and {7, 9, 11} becomes {0, 2, 4}.
        AddPoly(*map, 0, {{0, 1, 2}});
        AddPoly(*map, 1, {{3, 4, 6}});
        AddPoly(*map, 2, {{7, 9, 11}});
    }
    // The bytes that went to the device for vertex buffer k at set-up.
    std::vector<uint8_t> SetupBytes(int32_t k) const
    {
        // Takes the first upload into the buffer, so a later rewrite of a part of it does not hide
        // the set-up bytes. The result is empty when nothing was uploaded, as for a buffer without
        // vertices.
        for (const CapturingDevice::Upload& upload : device->vertexUploads)
            if (upload.buffer == renderer->mapBuffers[k].vertexBuffer.Get())
                return upload.bytes;
        return {};
    }

    LogLineRecorder log;
    std::unique_ptr<CapturingDevice> device;
    std::unique_ptr<MapFile> map;
    std::unique_ptr<MapRenderer> renderer;
    TestFolder folder;

private:
    // Kept as a member because TearDown has to remove the same callback that SetUp added. It
    // points at log, which must stay alive while it is registered.
    LogCallback callback_ = LogCallback::FromMethod(&log, &LogLineRecorder::Record);
};

TEST_F(MapGeometryTest, VertexReachesTheDeviceAsItsFortyEightBytes)
{
    map->positions.Add(Geom::Vec3(1.5f, -2.0f, 3.0f));
    map->normals.Add(Geom::Vec3(0.6f, -0.8f, 0.0f));
    map->tangents.Add(Geom::Vec4(1.0f, 0.0f, -0.5f, -1.0f));
    map->uvs.Add(Geom::Vec2(0.25f, 0.75f));
    map->uvs.Add(Geom::Vec2(0.5f, 0.125f));
    // The 1 picks the second entry of uvs for the vertex's uv2; the zeros before it pick the first
    // entry of the other arrays.
    map->packedVertices.Add(MapPackedVertex{0, 0, 0, 0, 1, 0x44332211u, -1, 0});
    map->vertexBufferSizes.Add(1u);

    renderer->SetupMapVertexBuffers();

    uint8_t expected[48] = {};
    const float floats[] = {1.5f, -2.0f, 3.0f};
    std::memcpy(expected, floats, 12);
    // The colour 0x44332211 lies in memory with its lowest byte first.
    const uint8_t colour[] = {0x11, 0x22, 0x33, 0x44};
    std::memcpy(expected + 12, colour, 4);
    const float uvs[] = {0.25f, 0.75f, 0.5f, 0.125f};
    std::memcpy(expected + 16, uvs, 16);
    // Tangent first, then normal: -0.5 packs to -16384, and the normal's unused fourth short must
    // be a written 0, since the comparison covers all 48 bytes.
    const int16_t shorts[] = {32767, 0, -16384, -32768, 19661, -26214, 0, 0};
    std::memcpy(expected + 32, shorts, 16);
    ASSERT_EQ(device->vertexUploads.size(), 1u);
    EXPECT_EQ(device->vertexUploads[0].first, 0);
    EXPECT_EQ(device->vertexUploads[0].bytes, std::vector<uint8_t>(expected, expected + 48));

    // The same vertex built straight into an uninitialised struct: a byte that BuildMapVertex left
    // unset could show up in the memcmp.
    MapVertex direct;
    renderer->BuildMapVertex(0, direct);
    EXPECT_EQ(std::memcmp(&direct, expected, 48), 0);
}

TEST_F(MapGeometryTest, MissingAttributesReadAsZeros)
{
    AddBuffer(*map, 1);
    MapVertex vertex;
    // AddBuffer gives its vertices -1 for the normal, tangent and uv indices. Filling the struct
    // with a non-zero pattern first makes a field that was merely skipped differ from one set to
    // zero.
    std::memset(&vertex, 0x5A, sizeof(vertex));
    renderer->BuildMapVertex(0, vertex);
    EXPECT_EQ(vertex.uv.x, 0.0f);
    EXPECT_EQ(vertex.uv2.y, 0.0f);
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(vertex.normal[i], 0);
        EXPECT_EQ(vertex.tangent[i], 0);
    }
}

// Buffer 1 starts at map vertex 1000; its two polys follow each other.
TEST_F(MapGeometryTest, IndicesAreRelativeToTheBufferAndEachPolyIsOneRange)
{
    AddBuffer(*map, 1000);
    AddBuffer(*map, 4);
    AddPoly(*map, 0, {{0, 1, 2}});
    AddPoly(*map, 1, {{1000, 1001, 1002}, {1000, 1002, 1003}});
    AddPoly(*map, 1, {{1001, 1002, 1003}});
    // The world is poly 0 alone, which lies in buffer 0, so buffer 1 is the one logged as dynamic
    // below.
    AddGroup(*map, 0, 1);

    renderer->SetupMapVertexBuffers();

    ASSERT_EQ(renderer->mapBuffers.count, 2);
    EXPECT_EQ(renderer->mapBuffers[1].firstVertex, 1000);
    EXPECT_EQ(device->IndicesOf(renderer->mapBuffers[0].indexBuffer.Get()), (std::vector<uint16_t>{0, 1, 2}));
    // Map vertices 1000 to 1003 become 0 to 3. Without the subtraction, 16-bit indices could not
    // reach vertices far into a large map.
    EXPECT_EQ(device->IndicesOf(renderer->mapBuffers[1].indexBuffer.Get()),
              (std::vector<uint16_t>{0, 1, 2, 0, 2, 3, 1, 2, 3}));
    ASSERT_EQ(renderer->polyFirstIndex.count, 3);
    // The first index counts within the poly's own index buffer: poly 1 starts at 0 although
    // buffer 0 already holds three indices, and poly 2 starts at 6, after two triangles of three.
    EXPECT_EQ(renderer->polyFirstIndex[1], 0);
    EXPECT_EQ(renderer->polyFirstIndex[2], 6);

    // One upload of each kind per buffer, nothing left bound.
    EXPECT_EQ(device->vertexUploads.size(), 2u);
    EXPECT_EQ(device->indexUploads.size(), 2u);
    // The device keeps the pointer of the last bind call, so null after the uploads means that
    // set-up unbound both kinds again.
    EXPECT_EQ(device->boundVertices, nullptr);
    EXPECT_EQ(device->boundIndices, nullptr);
    EXPECT_EQ(renderer->mapBuffers[1].vertexBuffer->GetName(), String("*map"));
    EXPECT_EQ(renderer->mapBuffers[1].indexBuffer->GetName(), String("*map"));
    EXPECT_EQ(LinesStartingWith("vbuff"),
              (std::vector<std::string>{"vbuff 0 vertices 1000 dynamic 0", "vbuff 1 vertices 4 dynamic 1"}));
    EXPECT_EQ(LinesStartingWith("ibuff"), (std::vector<std::string>{"ibuff 0 indices 3", "ibuff 1 indices 9"}));
}

// One map shape with the usage expected of its buffers, in creation order. With four world polys
// in buffers 0 to 3, the last world poly is in buffer 3, so usage 1 starts at buffer 4; without
// groups or world polys it starts at buffer 0.
struct DynamicCase {
    const char* name;
    int32_t buffers;
    int32_t worldPolys;                              // -1: no groups; world polys are in buffers 0, 1, ...
    std::vector<int32_t> usages;
};

// Buffers from the one after the world's last poly on are dynamic (usage 1).
static const DynamicCase kDynamicCases[] = {
    {"NoGroups", 2, -1, {1, 1}},
    {"WorldEndsInBuffer3", 6, 4, {0, 0, 0, 0, 1, 1}},
    {"EmptyWorld", 2, 0, {1, 1}},
};

class MapGeometryDynamicTest : public MapGeometryTest, public ::testing::WithParamInterface<DynamicCase> {};

TEST_P(MapGeometryDynamicTest, BuffersAfterTheWorldAreDynamic)
{
    const DynamicCase& c = GetParam();
    for (int32_t k = 0; k < c.buffers; ++k) {
        AddBuffer(*map, 3);
        // Poly k is the one triangle of buffer k, so a count of world polys is also a count of
        // world buffers.
        AddPoly(*map, k, {{3 * k, 3 * k + 1, 3 * k + 2}});
    }
    if (c.worldPolys >= 0)
        AddGroup(*map, 0, c.worldPolys);
    renderer->SetupMapVertexBuffers();
    EXPECT_EQ(device->vertexUsages, c.usages);
    const std::vector<std::string> lines = LinesStartingWith("vbuff");
    ASSERT_EQ(lines.size(), c.usages.size());
    for (size_t k = 0; k < lines.size(); ++k)
        EXPECT_EQ(lines[k], "vbuff " + std::to_string(k) + " vertices 3 dynamic " + std::to_string(c.usages[k]));
}

// The case name becomes part of the test name, so gtest needs it to be unique and free of spaces
// and punctuation.
INSTANTIATE_TEST_SUITE_P(Maps, MapGeometryDynamicTest, ::testing::ValuesIn(kDynamicCases),
                         [](const ::testing::TestParamInfo<DynamicCase>& info) { return std::string(info.param.name); });

TEST_F(MapGeometryTest, RefusedVertexBufferLeavesItsRecordEmptyAndTheRestRight)
{
    AddThreeBuffersWithAPolyEach();
    // Creations count from 0, so this refuses the second buffer, the one with four vertices.
    device->refusedVertexBuffer = 1;

    renderer->SetupMapVertexBuffers();

    EXPECT_EQ(log.Count("failed to create lightmap vertex buffer (4 elems)"), 1);
    ASSERT_EQ(renderer->mapBuffers.count, 3);
    EXPECT_TRUE(renderer->mapBuffers[0].vertexBuffer);
    EXPECT_FALSE(renderer->mapBuffers[1].vertexBuffer);
    EXPECT_TRUE(renderer->mapBuffers[2].vertexBuffer);
    // The refused buffer still takes its place in the numbering: buffer 2 starts at 3 + 4 = 7, and
    // its indices come out as if nothing had failed. The records stay in step with the buffer
    // numbers in the polys.
    EXPECT_EQ(renderer->mapBuffers[1].firstVertex, 3);
    EXPECT_EQ(renderer->mapBuffers[2].firstVertex, 7);
    EXPECT_EQ(device->IndicesOf(renderer->mapBuffers[2].indexBuffer.Get()), (std::vector<uint16_t>{0, 2, 4}));
    EXPECT_EQ(device->vertexUploads.size(), 2u);
    EXPECT_EQ(LinesStartingWith("vbuff").size(), 3u);
    EXPECT_EQ(LinesStartingWith("ibuff").size(), 3u);
}

TEST_F(MapGeometryTest, RefusedIndexBufferLeavesItsRecordWithoutIndicesAndUploadsNone)
{
    AddThreeBuffersWithAPolyEach();
    device->refusedIndexBuffer = 1;

    renderer->SetupMapVertexBuffers();

    // The two kinds fail separately: record 1 keeps its filled vertex buffer, and the loss costs
    // one index upload but no vertex upload.
    ASSERT_EQ(renderer->mapBuffers.count, 3);
    EXPECT_TRUE(renderer->mapBuffers[0].indexBuffer);
    EXPECT_FALSE(renderer->mapBuffers[1].indexBuffer);
    EXPECT_TRUE(renderer->mapBuffers[1].vertexBuffer);
    EXPECT_EQ(device->IndicesOf(renderer->mapBuffers[0].indexBuffer.Get()), (std::vector<uint16_t>{0, 1, 2}));
    EXPECT_EQ(device->IndicesOf(renderer->mapBuffers[2].indexBuffer.Get()), (std::vector<uint16_t>{0, 2, 4}));
    EXPECT_EQ(device->indexUploads.size(), 2u);
    EXPECT_EQ(device->vertexUploads.size(), 3u);
}

// A map may close an empty buffer: it is made, and nothing is uploaded to it.
TEST_F(MapGeometryTest, EmptyBufferGetsNoUpload)
{
    AddBuffer(*map, 3);
    AddBuffer(*map, 0);
    AddBuffer(*map, 3);
    AddPoly(*map, 0, {{0, 1, 2}});
    AddPoly(*map, 2, {{3, 4, 5}});
    renderer->SetupMapVertexBuffers();
    EXPECT_EQ(device->vertexUsages.size(), 3u);
    ASSERT_EQ(device->vertexUploads.size(), 2u);
    EXPECT_EQ(device->vertexUploads[1].buffer, renderer->mapBuffers[2].vertexBuffer.Get());
    EXPECT_EQ(renderer->mapBuffers[2].firstVertex, 3);
    EXPECT_EQ(LinesStartingWith("vbuff")[1], "vbuff 1 vertices 0 dynamic 1");
    // A buffer without polys gets no index line, and the lines that follow keep the buffer's own
    // number, 2 here, instead of closing up.
    EXPECT_EQ(LinesStartingWith("ibuff"), (std::vector<std::string>{"ibuff 0 indices 3", "ibuff 2 indices 3"}));
}

// Without a map, set-up returns before it touches the device.
TEST_F(MapGeometryTest, NoMapMakesNoRecords)
{
    renderer->mapFile = nullptr;
    renderer->SetupMapVertexBuffers();
    EXPECT_EQ(renderer->mapBuffers.count, 0);
    EXPECT_TRUE(device->calls.empty());
}


// Runs the set-up on maps altered after loading, so that the renderer's own checks, not the
// loader's, have to turn them down.
class MapGeometryBreachTest : public MapGeometryTest, public ::testing::WithParamInterface<BreachCase> {};

TEST_P(MapGeometryBreachTest, UnusableMapGetsNoBufferAndMovesNothingOnTheDevice)
{
    const BreachCase& c = GetParam();
    ASSERT_TRUE(LoadFixture("mover", folder, *map));
    // The expected log lines name buffer 1 and vertex 24, so they hold only while the fixture has
    // two buffers and 24 vertices in the first.
    ASSERT_EQ(map->vertexBufferSizes.count, 2);
    ASSERT_EQ(map->vertexBufferSizes[0], 24u);
    c.alter(*map);

    renderer->SetupMapVertexBuffers();
    EXPECT_EQ(log.Count(c.line), 1) << (log.lines.empty() ? "" : log.lines.back());
    EXPECT_TRUE(device->calls.empty());
    // The tables keep their full size with empty entries, so an index taken from the map still
    // finds a record.
    ASSERT_EQ(renderer->mapBuffers.count, 2);
    for (const MapBufferRecord& record : renderer->mapBuffers) {
        EXPECT_FALSE(record.vertexBuffer);
        EXPECT_FALSE(record.indexBuffer);
    }
    EXPECT_EQ(renderer->polyFirstIndex.count, map->polys.count);

    // The mover's group still has its range here; the update must stop because the record behind
    // it has no vertex buffer.
    renderer->UpdateRegionGeometry(Geom::Mat4::Identity, 1);
    EXPECT_TRUE(device->calls.empty());
}

INSTANTIATE_TEST_SUITE_P(Maps, MapGeometryBreachTest, ::testing::ValuesIn(kBreachCases),
                         [](const ::testing::TestParamInfo<BreachCase>& info) { return std::string(info.param.name); });

namespace {

// The group's vertices as BuildMapVertex gives them, in range order.
std::vector<MapVertex> BuiltVertices(const MapRenderer& renderer, const MapBufferRange& range)
{
    // Ranges number their vertices across the whole map, as BuildMapVertex expects, not from the
    // start of the buffer.
    std::vector<MapVertex> vertices(size_t(range.count));
    for (int32_t i = 0; i < range.count; ++i)
        renderer.BuildMapVertex(range.firstVertex + i, vertices[size_t(i)]);
    return vertices;
}

// Copies the bytes into real MapVertex objects, because a byte array need not be aligned for
// reading them in place. An upload holds whole vertices, so the division leaves nothing over.
std::vector<MapVertex> UploadedVertices(const CapturingDevice::Upload& upload)
{
    std::vector<MapVertex> vertices(upload.bytes.size() / sizeof(MapVertex));
    std::memcpy(vertices.data(), upload.bytes.data(), upload.bytes.size());
    return vertices;
}

void ExpectBox(const Geom::Box3& box, const Geom::Box3& expected, const char* what)
{
    EXPECT_EQ(box.minv, expected.minv) << what;
    EXPECT_EQ(box.maxv, expected.maxv) << what;
}

// The distance gets the wider tolerance, since it grows with the coordinates while the normal's
// parts stay within 1. The plane's number i is printed on failure.
void ExpectPlane(const Geom::Plane3& plane, const Geom::Vec3& n, float d, int32_t i)
{
    EXPECT_NEAR(plane.n.x, n.x, 1e-5f) << i;
    EXPECT_NEAR(plane.n.y, n.y, 1e-5f) << i;
    EXPECT_NEAR(plane.n.z, n.z, 1e-5f) << i;
    EXPECT_NEAR(plane.d, d, 1e-3f) << i;
}

}  // namespace

// Starts from a mover whose buffers are already filled, and keeps what the updates are compared
// with: the group's range, its planes and its set-up bytes.
class MapRegionTest : public MapGeometryTest {
protected:
    void SetUp() override
    {
        MapGeometryTest::SetUp();
        // A failed assertion in SetUp makes gtest skip the test body, so the tests can rely on the
        // range and planes below.
        ASSERT_TRUE(LoadFixture("mover", folder, *map));
        renderer->SetupMapVertexBuffers();
        ASSERT_EQ(map->groups.count, 2);
        ASSERT_EQ(map->groups[1].bufferRanges.count, 1);
        range = map->groups[1].bufferRanges[0];
        localPlanes.assign(map->groups[1].planes.items, map->groups[1].planes.items + map->groups[1].planes.count);
        ASSERT_FALSE(localPlanes.empty());
        // Has to come before the uploads are cleared, as SetupBytes searches them. After the two
        // clearing lines, the device shows only what the test's own update does.
        setupBytes = SetupBytes(range.vertexBuffer);
        device->TakeCalls();
        device->vertexUploads.clear();
    }
    // The device calls of one update: the buffer bound, the range written.
    std::vector<std::string> RangeCalls() const
    {
        // The device counts from the start of the buffer, the range from the start of the map: a
        // range from vertex 24 in a buffer that starts at 24 is written at offset 0.
        const int32_t offset = range.firstVertex - renderer->mapBuffers[range.vertexBuffer].firstVertex;
        return {"SetVertexBuffer(*map)",
                "SetVertexBufferData(" + std::to_string(offset) + ", " + std::to_string(range.count) + ")"};
    }
    void ExpectGroupBounds(const Geom::Box3& expected, const char* what)
    {
        const MapGroup& group = map->groups[1];
        // Every poly of the group carries the box of the whole group, not a box of its own
        // triangles.
        for (int32_t p = group.firstPoly; p < group.firstPoly + group.polyCount; ++p)
            ExpectBox(map->polys[p].bounds, expected, what);
    }

    MapBufferRange range{};
    std::vector<Geom::Plane3> localPlanes;
    std::vector<uint8_t> setupBytes;                 // of the group's buffer
};

TEST_F(MapRegionTest, IdentityKeepsVerticesAndPlanesAndBoundsTheVertices)
{
    const int32_t offset = range.firstVertex - renderer->mapBuffers[range.vertexBuffer].firstVertex;
    renderer->UpdateRegionGeometry(Geom::Mat4::Identity, 1);

    EXPECT_EQ(device->TakeCalls(), RangeCalls());
    ASSERT_EQ(device->vertexUploads.size(), 1u);
    ASSERT_GE(setupBytes.size(), size_t(offset + range.count) * 48);
    // Cuts the group's vertices out of the set-up bytes, 48 to a vertex. Byte equality also shows
    // that unpacking and packing a normal again loses nothing.
    const std::vector<uint8_t> expected(setupBytes.begin() + offset * 48,
                                        setupBytes.begin() + (offset + range.count) * 48);
    EXPECT_EQ(device->vertexUploads[0].bytes, expected);

    const MapGroup& group = map->groups[1];
    for (int32_t i = 0; i < int32_t(localPlanes.size()); ++i) {
        // The group's own planes need not have unit normals, but the update writes them
        // normalised, so the expected plane is scaled the same way.
        Geom::Plane3 unit = localPlanes[size_t(i)];
        unit.Normalize();
        ExpectPlane(map->planes[group.planeRange.first + i], unit.n, unit.d, i);
    }
    Geom::Box3 box;
    for (const MapVertex& vertex : BuiltVertices(*renderer, range))
        box.AddPoint(vertex.position);
    ASSERT_FALSE(box.IsEmpty());
    ExpectGroupBounds(box, "identity");
}

// 90 degrees about z (x to y) and a shift: (x, y, z) -> (-y + 100, x + 50, z + 25).
TEST_F(MapRegionTest, QuarterTurnMovesVerticesNormalsPlanesAndBounds)
{
    // Points multiply from the left as rows, with the shift in the last row: (1, 2, 3) goes to
    // (98, 51, 28).
    const Geom::Mat4 turn{{0.0f, 1.0f, 0.0f, 0.0f}, {-1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f},
                          {100.0f, 50.0f, 25.0f, 1.0f}};
    const auto rotate = [](const Geom::Vec3& v) { return Geom::Vec3(-v.y, v.x, v.z); };
    const std::vector<MapVertex> before = BuiltVertices(*renderer, range);
    renderer->UpdateRegionGeometry(turn, 1);

    EXPECT_EQ(device->TakeCalls(), RangeCalls());
    ASSERT_EQ(device->vertexUploads.size(), 1u);
    const std::vector<MapVertex> after = UploadedVertices(device->vertexUploads[0]);
    ASSERT_EQ(after.size(), before.size());
    Geom::Box3 box;
    for (size_t i = 0; i < after.size(); ++i) {
        const MapVertex& was = before[i];
        const MapVertex& now = after[i];
        const Geom::Vec3 position = rotate(was.position) + Geom::Vec3(100.0f, 50.0f, 25.0f);
        EXPECT_EQ(now.position, position) << i;
        box.AddPoint(position);
        // Normals and tangents are directions, so they turn without the shift. Going through
        // unpack and pack matters at full scale: -32768 unpacks to -1, and its negation packs to
        // 32767.
        EXPECT_EQ(now.normal[0], PackMapShort(-UnpackMapShort(was.normal[1]))) << i;
        EXPECT_EQ(now.normal[1], PackMapShort(UnpackMapShort(was.normal[0]))) << i;
        EXPECT_EQ(now.normal[2], PackMapShort(UnpackMapShort(was.normal[2]))) << i;
        EXPECT_EQ(now.normal[3], 0) << i;
        EXPECT_EQ(now.tangent[0], PackMapShort(-UnpackMapShort(was.tangent[1]))) << i;
        EXPECT_EQ(now.tangent[1], PackMapShort(UnpackMapShort(was.tangent[0]))) << i;
        // The tangent's fourth part is not a direction and passes through unturned.
        EXPECT_EQ(now.tangent[3], was.tangent[3]) << i;
        EXPECT_EQ(now.color, was.color) << i;
        EXPECT_EQ(now.uv.x, was.uv.x) << i;
    }
    ExpectGroupBounds(box, "turned");

    const MapGroup& group = map->groups[1];
    for (int32_t i = 0; i < int32_t(localPlanes.size()); ++i) {
        const Geom::Plane3& local = localPlanes[size_t(i)];
        const float lengthSq = Geom::Dot(local.n, local.n);
        // Moves the plane by its point nearest the origin. For n = (0, 0, 2) and d = -8 that is
        // (0, 0, 4); it goes to (100, 50, 29), and with the unit normal (0, 0, 1) the new d is
        // -29.
        const Geom::Vec3 nearest = local.n * (-local.d / lengthSq);
        const Geom::Vec3 n = rotate(local.n) * (1.0f / std::sqrt(lengthSq));
        const Geom::Vec3 point = rotate(nearest) + Geom::Vec3(100.0f, 50.0f, 25.0f);
        ExpectPlane(map->planes[group.planeRange.first + i], n, -Geom::Dot(n, point), i);
    }
}

TEST_F(MapRegionTest, GroupWithoutRangesGetsTheEmptyBoxAndNoDeviceCall)
{
    map->groups[1].bufferRanges.Clear();
    renderer->UpdateRegionGeometry(Geom::Mat4::Identity, 1);
    EXPECT_TRUE(device->TakeCalls().empty());
    // The expected box has its minimum above its maximum on every axis, so it contains no point.
    ExpectGroupBounds(Geom::Box3(Geom::Vec3(0.0f, 0.0f, 0.0f), Geom::Vec3(-1.0f, -1.0f, -1.0f)), "no ranges");
}

TEST_F(MapRegionTest, WorldAndMissingGroupsAreLeftAlone)
{
    const Geom::Box3 worldBounds = map->polys[0].bounds;
    const Geom::Mat4 shift{{1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f},
                           {10.0f, 0.0f, 0.0f, 1.0f}};
    // Group 0 is the world, and -1 and 2 lie outside the two groups. The shift is not the
    // identity, so a world poly that was moved by mistake would show in its bounds.
    for (int32_t region : {0, -1, 2})
        renderer->UpdateRegionGeometry(shift, region);
    EXPECT_TRUE(device->TakeCalls().empty());
    ExpectBox(map->polys[0].bounds, worldBounds, "world");
}
