// The compiled map's builder: the deduplicating inserts, the vertex-buffer
// breaks, and an export-like sequence against an independent model.
#include <bit>
#include <functional>

#include "engine/resources/tests/MapBuilderSequence.h"
#include "engine/resources/tests/MapTestSupport.h"

// Checks a map's builder calls by the values they return and by the arrays, counts and buffer
// sizes they leave behind. The small cases each run on a fresh map and compare a list of results
// with literal numbers, while two further tests fill the string table to its limit and look at
// what ResetBuilder keeps. The last test feeds one generated call list to both the real map and
// the model, compares every returned value and then the finished arrays. It then saves and loads
// the map and compares the loaded copy with the same model, which therefore has to be run first.
class MapBuilderTest : public MapFileTestBase {};

namespace {

// Only the first index varies, so equal n give equal bytes and different n give distinct vertices.
// The cases here never add a position n; the index serves purely as a label.
MapPackedVertex PackedVertexNumber(int32_t n)
{
    return MapPackedVertex{n, -1, -1, -1, -1, 0xFF000000u, -1, 0};
}

// Numbering restarts at 0 on each call, so a second call appends new vertices only if a buffer
// break came between; otherwise the same numbers would be found again.
void AddPackedVertices(MapFile& map, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        map.AddPackedVertex(PackedVertexNumber(i));
}

struct BuilderCase {
    const char* name;
    // The lambdas return braced lists, whose elements are evaluated left to right, so builder
    // calls and the counts read after them happen in the order written.
    std::function<std::vector<int32_t>(MapFile&)> run;   // the results that matter, in order
    std::vector<int32_t> expected;
};

}  // namespace

TEST_F(MapBuilderTest, InsertsAndBufferBreaks)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float one = 1.0f;
    // The next float above 1, which differs from it in the lowest bit only: a lookup with any
    // tolerance would merge the two.
    const float oneUlpMore = std::nextafter(1.0f, 2.0f);
    const BuilderCase cases[] = {
        {"-0 folds to +0",
         [](MapFile& m) { return std::vector<int32_t>{m.AddPosition({0, 0, 0}), m.AddPosition({0, -0.0f, 0}),
                                                      m.positions.count}; },
         {0, 0, 1}},
        {"-0 folds in every insert",
         [](MapFile& m) {
             // Each insert has its own table, so every pair starts again at index 0. The last
             // value takes the stored bits because -0 == 0 is true and a plain comparison could
             // not tell the signs apart.
             return std::vector<int32_t>{m.AddNormal({-0.0f, 1, 0}), m.AddNormal({0, 1, 0}),
                                         m.AddTangent({0, 0, -0.0f, 1}), m.AddTangent({0, 0, 0, 1}),
                                         m.AddUV({-0.0f, -0.0f}), m.AddUV({0, 0}),
                                         m.AddPlane(Geom::Plane3({0, 0, 1}, -0.0f)),
                                         m.AddPlane(Geom::Plane3({0, 0, 1}, 0)),
                                         int32_t(std::bit_cast<uint32_t>(m.uvs[0].x))};
         },
         {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"normals one ulp apart are two entries",
         [=](MapFile& m) { return std::vector<int32_t>{m.AddNormal({one, 0, 0}), m.AddNormal({oneUlpMore, 0, 0}),
                                                       m.AddNormal({one, 0, 0})}; },
         {0, 1, 0}},
        {"a NaN is appended every time",
         [=](MapFile& m) { return std::vector<int32_t>{m.AddPosition({nan, 0, 0}), m.AddPosition({nan, 0, 0}),
                                                       m.AddUV({0, nan}), m.AddUV({0, nan}), m.positions.count}; },
         {0, 1, 0, 1, 2}},
        {"BeginVertexRange(65536) is refused, as is a negative count",
         [](MapFile& m) { return std::vector<int32_t>{m.BeginVertexRange(65536), m.BeginVertexRange(-1),
                                                      m.vertexBufferSizes.count}; },
         {-1, -1, 0}},
        {"65535 more on a buffer of 1 keeps it",
         [](MapFile& m) {
             // A buffer holds 65536 vertices: 1 + 65535 just fits, so the index stays 0 and no
             // size is recorded.
             AddPackedVertices(m, 1);
             return std::vector<int32_t>{m.BeginVertexRange(65535), m.vertexBufferSizes.count};
         },
         {0, 0}},
        {"65535 more on a buffer of 2 starts the next",
         [](MapFile& m) {
             // 2 + 65535 = 65537 is one too many, so BeginVertexRange closes the buffer with size
             // 2, moves the start to 2, empties the packed map and returns the new index 1.
             AddPackedVertices(m, 2);
             const int32_t index = m.BeginVertexRange(65535);
             return std::vector<int32_t>{index, m.vertexBufferSizes.count, int32_t(m.vertexBufferSizes[0]),
                                         m.vertexBufferStart, m.packedVertexMap.Count()};
         },
         {1, 1, 2, 2, 0}},
        {"a packed vertex before and after a break gets two indices",
         [](MapFile& m) {
             // The break forgets the known packed vertices but not the array, so the third insert
             // appends at 1: indices run on through the whole map and do not restart per buffer.
             const int32_t before = m.AddPackedVertex(PackedVertexNumber(7));
             const int32_t again = m.AddPackedVertex(PackedVertexNumber(7));
             m.NewVertexBuffer();
             return std::vector<int32_t>{before, again, m.AddPackedVertex(PackedVertexNumber(7))};
         },
         {0, 0, 1}},
        {"after ResetBuilder components append again, strings keep their index",
         [](MapFile& m) {
             // The reset clears the lookup of components, not the components, so the same position
             // is appended at 1. The counts are read after the re-insert: one bucket for the one
             // new position, and still two strings.
             const int32_t position = m.AddPosition({1, 2, 3});
             const int32_t material = m.AddString("Materials/stone");
             m.AddString("Materials/wood");
             m.ResetBuilder();
             return std::vector<int32_t>{position, m.AddPosition({1, 2, 3}), material, m.AddString("Materials/stone"),
                                         m.positionMap.BucketCount(), m.stringMap.Count()};
         },
         {0, 1, 0, 0, 1, 2}},
        {"NewVertexBuffer with nothing added appends 0",
         [](MapFile& m) {
             // Unlike FinishVertexBuffer, this call records empty buffers too, and each call
             // advances the buffer index.
             m.NewVertexBuffer();
             m.NewVertexBuffer();
             return std::vector<int32_t>{m.vertexBufferSizes.count, int32_t(m.vertexBufferSizes[0]),
                                         int32_t(m.vertexBufferSizes[1]), m.vertexBufferIndex};
         },
         {2, 0, 0, 2}},
        {"FinishVertexBuffer closes only an open, non-empty buffer",
         [](MapFile& m) {
             // NewVertexBuffer records 5 and moves the start to 5, so the first finish finds
             // nothing open. After 3 more vertices the second finish records 3 but leaves index 1
             // and start 5 as they were.
             AddPackedVertices(m, 5);
             m.NewVertexBuffer();
             m.FinishVertexBuffer();
             const int32_t afterEmpty = m.vertexBufferSizes.count;
             AddPackedVertices(m, 3);
             m.FinishVertexBuffer();
             return std::vector<int32_t>{afterEmpty, m.vertexBufferSizes.count, int32_t(m.vertexBufferSizes[1]),
                                         m.vertexBufferIndex, m.vertexBufferStart};
         },
         {1, 2, 3, 1, 5}},
    };
    for (const BuilderCase& c : cases) {
        MapFile map;
        EXPECT_EQ(c.run(map), c.expected) << c.name;
    }
}

TEST_F(MapBuilderTest, TheStringTableStopsAt65536)
{
    MapFile map;
    // Stops at the first wrong index, since one slip would shift all later ones and report
    // thousands of failures.
    for (int32_t i = 0; i < MapFile::kMaxStrings; ++i)
        ASSERT_EQ(map.AddString(String(("s" + std::to_string(i)).c_str())), i);
    // A new string on a full table is refused with -1, and the count below shows that nothing was
    // appended.
    EXPECT_EQ(map.AddString("one more"), -1);
    EXPECT_EQ(map.strings.count, 65536);
    EXPECT_EQ(map.AddString("s65535"), 65535);     // a known one is still found
}

TEST_F(MapBuilderTest, ResetBuilderKeepsTheMapsStorage)
{
    MapFile map;
    for (int32_t i = 0; i < 100; ++i)
        map.AddPosition({float(i), 0, 0});
    // Taken from the map itself before the reset, so the test does not depend on how the table
    // grows.
    const int32_t slots = map.positionMap.Entries().SlotCount();
    map.ResetBuilder();
    EXPECT_EQ(map.positionMap.Count(), 0);
    EXPECT_EQ(map.positionMap.BucketCount(), 0);
    EXPECT_EQ(map.positionMap.Entries().SlotCount(), slots);
    // The positions belong to the map's data, so only their lookup may go.
    EXPECT_EQ(map.positions.count, 100);
}

namespace {

// Compares bytes, not floats: a NaN equals itself when its bits match, and a -0 that was not
// folded shows up as a difference.
template <typename T, size_t N>
void ExpectSameValues(const Array<T>& built, const std::vector<std::array<float, N>>& model, const char* what)
{
    static_assert(sizeof(T) == N * 4);
    // ASSERT leaves only this function, which keeps memcmp from reading past the shorter array;
    // the caller goes on to the next one.
    ASSERT_EQ(size_t(built.count), model.size()) << what;
    EXPECT_EQ(std::memcmp(built.items, model.data(), model.size() * sizeof(T)), 0) << what;
}

void ExpectMapMatchesModel(const MapFile& map, const MapBuilderModel::Model& model)
{
    ExpectSameValues(map.positions, model.positions.values, "positions");
    ExpectSameValues(map.normals, model.normals.values, "normals");
    ExpectSameValues(map.tangents, model.tangents.values, "tangents");
    ExpectSameValues(map.uvs, model.uvs.values, "uvs");
    ExpectSameValues(map.planes, model.planes.values, "planes");
    // The sizes must agree before the bytes are compared; a packed vertex is eight 4-byte fields,
    // hence the 32 below.
    ASSERT_EQ(size_t(map.packedVertices.count), model.packed.size());
    EXPECT_EQ(std::memcmp(map.packedVertices.items, model.packed.data(), model.packed.size() * 32), 0);
    EXPECT_EQ(std::vector<uint32_t>(map.vertexBufferSizes.begin(), map.vertexBufferSizes.end()), model.sizes);
    ASSERT_EQ(size_t(map.strings.count), model.strings.size());
    for (int32_t i = 0; i < map.strings.count; ++i)
        EXPECT_STREQ(map.strings[i].CStr(), model.strings[size_t(i)].c_str());
}

}  // namespace

TEST_F(MapBuilderTest, AnExportLikeSequenceMatchesTheModelAndSurvivesSaveAndLoad)
{
    // Two polygons of 40000 vertices in the first group exceed 65536 together, so the second one
    // forces a break before the group ends.
    const std::vector<MapBuilderModel::Call> calls = MapBuilderModel::ExportLikeSequence(61, 50, 12, 9, true);
    MapFile map;
    const std::vector<int32_t> results = MapBuilderModel::RunOnMap(calls, map);
    MapBuilderModel::Model model;
    // Running the model here also fills its arrays, which the comparison below and the one after
    // loading need.
    EXPECT_EQ(results, model.Run(calls));
    ExpectMapMatchesModel(map, model);

    // The sequence meets every rule: shared and NaN values, a break inside a group.
    EXPECT_LT(map.positions.count, 50 * 12 * 9 + 80000);
    // Each of the 50 groups closes one buffer and the final finish finds an empty one, so more
    // than 50 sizes proves a break inside a group.
    EXPECT_GT(map.vertexBufferSizes.count, 50);
    // The sizes must add up to the whole array: no vertex is lost or counted twice at a break.
    uint64_t sum = 0;
    for (uint32_t size : map.vertexBufferSizes) {
        EXPECT_LE(size, 65536u);
        sum += size;
    }
    EXPECT_EQ(sum, uint64_t(map.packedVertices.count));
    // About one component in 1000 is NaN; without this check a sequence that had none would leave
    // the NaN rule untested.
    int32_t nanPositions = 0;
    for (const Geom::Vec3& p : map.positions)
        nanPositions += std::isnan(p.x) || std::isnan(p.y) || std::isnan(p.z);
    EXPECT_GT(nanPositions, 0);

    // Compared with the model and not with the first map, so the file must give back the same
    // order, bits and strings.
    MapFile loaded;
    ASSERT_TRUE(MapTest::LoadMap(loaded, MapTest::SaveMap(map, false)));
    ExpectMapMatchesModel(loaded, model);
}
