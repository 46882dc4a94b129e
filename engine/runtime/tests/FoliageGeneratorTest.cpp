// The foliage sample pattern: its file (round trip, hostile headers), the
// tiled query against a brute-force walk over every tile, density against
// spacing, the tile limit, and the pattern the renderer's content ships.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/io/MemoryStream.h"
#include "core/random/Random.h"
#include "core/system/Core.h"
#include "core/tests/LogCapture.h"
#include "core/tests/TestFolder.h"
#include "engine/render/tests/RendererTestSupport.h"
#include "engine/runtime/FoliageGenerator.h"

namespace {

// Checks the foliage generator end to end: sample files built in memory or in a temporary folder
// are loaded, triangles are queried, and the points that come back are compared with an
// independent answer. The helpers build file bytes and repeatable random samples, the fixture
// feeds them through the generator's own load, and the brute-force walk supplies the expected
// points. Both point lists are sorted before comparing, so the order in which a query emits points
// does not matter. A load has to come before a query, since loading the samples from a stream
// alone builds no search tree.
constexpr char kLoadError[] = "Error: cannot load foliage generator samples!";

// The count is passed apart from the samples so that a test can write a header that disagrees with
// the data behind it.
std::string SamplesFile(float spacing, uint32_t count, const std::vector<Geom::Vec2>& samples)
{
    // The layout is 4 bytes of spacing, 4 of count, then two floats per sample: two samples give 8
    // + 16 = 24 bytes.
    std::string bytes(8 + samples.size() * 8, '\0');
    memcpy(bytes.data(), &spacing, 4);
    memcpy(bytes.data() + 4, &count, 4);
    if (!samples.empty())
        memcpy(bytes.data() + 8, samples.data(), samples.size() * 8);
    return bytes;
}

// The same seed gives the same samples, so a failing case can be repeated. The divisor is 2^24: a
// 32-bit unsigned draw shifted right by 8 has at most 24 bits, which a float holds exactly, so
// each coordinate stays below 1 and never rounds up to it.
std::vector<Geom::Vec2> RandomSamples(int32_t count, int64_t seed)
{
    Random random;
    random.Seed(seed);
    std::vector<Geom::Vec2> samples;
    for (int32_t i = 0; i < count; ++i)
        samples.emplace_back(float(random.Next() >> 8) / 16777216.0f, float(random.Next() >> 8) / 16777216.0f);
    return samples;
}

// Runs the generator's own file load from a folder holding the given
// "Foliage/samples.bin" (none when bytes is null).
class FoliageGeneratorTest : public ::testing::Test {
protected:
    void SetUp() override { Core::Init(nullptr); }
    void TearDown() override { Core::Shutdown(); }

    // The load runs while both locals are alive. They go in reverse order on return, the content
    // directory first and then the folder it points to, so the generator must have read all it
    // needs by then.
    bool Init(FoliageGenerator& generator, const std::string* bytes)
    {
        TestFolder folder;
        if (bytes)
            folder.Write("Foliage/samples.bin", *bytes);
        ContentDirectory inFolder(folder.Root().string());
        return generator.InitPrecomputed();
    }
    bool Init(FoliageGenerator& generator, float spacing, const std::vector<Geom::Vec2>& samples)
    {
        const std::string bytes = SamplesFile(spacing, uint32_t(samples.size()), samples);
        return Init(generator, &bytes);
    }
};

// Every tiled copy of every sample inside the triangle, decided in double by
// barycentric coordinates; copies within margin of an edge (either answer is
// right there) are reported apart.
struct BruteForce {
    // Sorted by x, then y, so it can be compared directly with SortedPoints. The near-edge list
    // stays in walking order and is only searched.
    std::vector<std::pair<float, float>> inside;
    std::vector<std::pair<float, float>> nearEdge;
};

BruteForce TiledCopiesInside(const FoliageGenerator& generator, const Geom::Vec3& a, const Geom::Vec3& b, const Geom::Vec3& c,
                    float distance)
{
    BruteForce result;
    // The pattern is stored in tile units, so this scale turns a gap of spacing into a gap of
    // distance: spacing 0.05 at distance 1 gives tiles 20 wide.
    const float tile = distance / generator.spacing;
    const double minX = std::min({a.x, b.x, c.x}), maxX = std::max({a.x, b.x, c.x});
    const double minY = std::min({a.y, b.y, c.y}), maxY = std::max({a.y, b.y, c.y});
    // Twice the signed area. Dividing each edge value by it cancels the sign of the winding, so
    // inside means three positive weights for clockwise and counter-clockwise triangles alike.
    const double area = (double(b.x) - a.x) * (double(c.y) - a.y) - (double(c.x) - a.x) * (double(b.y) - a.y);
    // The walk goes one tile beyond the bounding box on each side, so rounding in the division
    // cannot drop a tile that still touches the triangle.
    for (int32_t i = int32_t(std::floor(minY / tile)) - 1; i <= int32_t(std::ceil(maxY / tile)) + 1; ++i)
        for (int32_t j = int32_t(std::floor(minX / tile)) - 1; j <= int32_t(std::ceil(maxX / tile)) + 1; ++j)
            for (const Geom::Vec2& s : generator.samples) {
                // Computed in float on purpose: the tests compare coordinates for exact equality,
                // so these must come out bit for bit as the query's do. Only the inside decision
                // uses double.
                const float qx = (s.x + float(j)) * tile;
                const float qy = (s.y + float(i)) * tile;
                auto edge = [&](const Geom::Vec3& p, const Geom::Vec3& q) {
                    return ((double(q.x) - p.x) * (qy - p.y) - (double(q.y) - p.y) * (qx - p.x)) / area;
                };
                const double w[3] = {edge(b, c), edge(c, a), edge(a, b)};
                // The three weights sum to 1, so the smallest alone decides: positive is inside,
                // negative outside, and close to zero lies on an edge or its extension.
                const double lowest = std::min({w[0], w[1], w[2]});
                // The margin is a share of the triangle's area, not a length, so it scales with
                // the triangle.
                if (std::fabs(lowest) < 1e-4)
                    result.nearEdge.emplace_back(qx, qy);
                else if (lowest > 0.0)
                    result.inside.emplace_back(qx, qy);
            }
    std::sort(result.inside.begin(), result.inside.end());
    return result;
}

std::vector<std::pair<float, float>> SortedPoints(const Array<Geom::Vec2>& points)
{
    std::vector<std::pair<float, float>> sorted;
    for (const Geom::Vec2& p : points)
        sorted.emplace_back(p.x, p.y);
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

TEST_F(FoliageGeneratorTest, SavedSamplesLoadBackByteForByte)
{
    FoliageGenerator written;
    written.spacing = 0.0625f;
    for (const Geom::Vec2& s : RandomSamples(37, 3))
        written.samples.Add(s);
    MemoryStream first;
    ASSERT_TRUE(written.SaveSamples(first));
    // 37 samples of 8 bytes behind the 8-byte header make 304 bytes.
    EXPECT_EQ(first.GetSize(), 8 + 37 * 8);

    MemoryStream reading = MemoryStream::FromBuffer(first.GetData(), first.GetSize());
    FoliageGenerator read;
    ASSERT_TRUE(read.LoadSamples(reading));
    EXPECT_EQ(read.sampleTree.root, -1);            // loading alone builds no tree
    MemoryStream second;
    ASSERT_TRUE(read.SaveSamples(second));
    ASSERT_EQ(second.GetSize(), first.GetSize());
    EXPECT_EQ(memcmp(first.GetData(), second.GetData(), size_t(first.GetSize())), 0);
}

TEST_F(FoliageGeneratorTest, HostileOrShortFilesFailWithTheLine)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<Geom::Vec2> two = {{0.25f, 0.5f}, {0.75f, 0.5f}};
    struct Row {
        const char* what;
        std::string bytes;
    };
    const std::string whole = SamplesFile(0.5f, 2, two);
    // The cuts leave 6 of the 8 header bytes, and 23 of 24 bytes in all. In the last row the count
    // times 8 is 0x100000008, which wraps to 8 in 32 bits, just the size of the one sample
    // present, so a size check done in 32 bits would accept it.
    const Row rows[] = {
        {"empty file", ""},
        {"header cut", whole.substr(0, 6)},
        {"samples cut", whole.substr(0, whole.size() - 1)},
        {"spacing 0", SamplesFile(0.0f, 2, two)},
        {"spacing -1", SamplesFile(-1.0f, 2, two)},
        {"spacing NaN", SamplesFile(nan, 2, two)},
        {"spacing infinite", SamplesFile(inf, 2, two)},
        {"count wraps 32-bit sizes", SamplesFile(0.5f, 0x20000001u, {{0.5f, 0.5f}})},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        LogCapture log;
        FoliageGenerator generator;
        EXPECT_FALSE(Init(generator, &row.bytes));
        EXPECT_EQ(log.lines, std::vector<std::string>{kLoadError});
        EXPECT_EQ(generator.sampleTree.root, -1);
        Array<Geom::Vec2> points;
        // A query after a failed load must find nothing, even for a triangle that covers many
        // tiles.
        generator.Query({0, 0, 0}, {100, 0, 0}, {0, 100, 0}, points, 1.0f);
        EXPECT_EQ(points.count, 0);
    }
    LogCapture log;
    FoliageGenerator generator;
    EXPECT_FALSE(Init(generator, nullptr));
    // The file system may note the missing file first.
    ASSERT_FALSE(log.lines.empty());
    EXPECT_EQ(log.lines.back(), kLoadError);
    EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), kLoadError), 1);
}

// A stream that cannot tell its size gets a forged count read in pieces: it
// fails at the end of the bytes instead of sizing for the count.
TEST_F(FoliageGeneratorTest, UnsizedStreamWithForgedCountFailsAtItsEnd)
{
    // Reports only the open and read capabilities. A read past the end still returns true, so the
    // end shows only in a transferred count smaller than the size asked for.
    class UnsizedStream : public Stream {
    public:
        explicit UnsizedStream(std::string bytes) : bytes_(std::move(bytes)) {}
        bool Read(void* buffer, int32_t size, int32_t& transferred) override
        {
            transferred = std::min(size, int32_t(bytes_.size()) - position_);
            memcpy(buffer, bytes_.data() + position_, size_t(std::max(transferred, 0)));
            position_ += std::max(transferred, 0);
            return true;
        }
        uint32_t GetCaps() const override { return CapOpen | CapRead; }

    private:
        std::string bytes_;
        int32_t position_ = 0;
    };
    const std::vector<Geom::Vec2> samples = RandomSamples(5000, 9);
    // The header claims 0x7fffffff samples, nearly 16 GiB, while 40000 bytes of samples follow.
    UnsizedStream forged(SamplesFile(0.5f, 0x7fffffffu, samples));
    FoliageGenerator generator;
    EXPECT_FALSE(generator.LoadSamples(forged));
    EXPECT_EQ(generator.samples.count, 0);

    // The same generator is used again, so the failed load must not leave anything that spoils the
    // next one.
    UnsizedStream honest(SamplesFile(0.5f, uint32_t(samples.size()), samples));
    ASSERT_TRUE(generator.LoadSamples(honest));
    ASSERT_EQ(generator.samples.count, 5000);
    // The last sample shows that the pieces were joined without a gap or a shift.
    EXPECT_EQ(generator.samples[4999].x, samples[4999].x);
}

TEST_F(FoliageGeneratorTest, CountZeroLoadsAndFindsNothing)
{
    LogCapture log;
    FoliageGenerator generator;
    // The file is the bare 8-byte header. No samples is a valid pattern, so the load succeeds and
    // logs nothing.
    ASSERT_TRUE(Init(generator, 0.5f, {}));
    EXPECT_TRUE(log.lines.empty());
    Array<Geom::Vec2> points;
    generator.Query({-50, -50, 0}, {50, -50, 0}, {0, 50, 0}, points, 1.0f);
    EXPECT_EQ(points.count, 0);
}

TEST_F(FoliageGeneratorTest, OneSampleRepeatsAtEveryTileWhoseCopyIsInside)
{
    FoliageGenerator generator;
    ASSERT_TRUE(Init(generator, 0.5f, {{0.25f, 0.5f}}));
    // The corners differ in z, but the expected points use x and y alone, so height must not
    // affect the result.
    const Geom::Vec3 a(-3.1f, -2.2f, 7.0f), b(6.3f, -1.7f, -4.0f), c(1.2f, 5.9f, 0.0f);
    Array<Geom::Vec2> points;
    generator.Query(a, b, c, points, 0.5f);          // distance = spacing: tiles of size 1
    const BruteForce expected = TiledCopiesInside(generator, a, b, c, 0.5f);
    // With no copy near an edge, nothing has to be excused and the lists must match in full.
    ASSERT_TRUE(expected.nearEdge.empty());
    EXPECT_EQ(SortedPoints(points), expected.inside);
    for (const Geom::Vec2& p : points) {
        // Exact equality holds because 0.25 and 0.5 are exact in binary and tiles are 1 wide: a
        // copy at x = -2.75 has floor -3 and leaves 0.25.
        EXPECT_EQ(p.x - std::floor(p.x), 0.25f);
        EXPECT_EQ(p.y - std::floor(p.y), 0.5f);
    }
    // Nothing without a positive distance.
    for (float distance : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()}) {
        // The array still holds the earlier result, so a count of 0 also requires the query to
        // empty it.
        generator.Query(a, b, c, points, distance);
        EXPECT_EQ(points.count, 0);
    }
}

// The crossing test agrees with a barycentric one off the edges, for any
// winding and for triangles spanning many tiles or lying within one.
TEST_F(FoliageGeneratorTest, QueryMatchesBruteForceOverEveryTile)
{
    FoliageGenerator generator;
    const std::vector<Geom::Vec2> samples = RandomSamples(300, 17);
    ASSERT_TRUE(Init(generator, 0.05f, samples));
    Random random;
    random.Seed(23);
    // Gives values from -range/2 up to range/2, so triangles also reach into tiles with negative
    // indices.
    auto coordinate = [&](float range) { return (float(random.Next() >> 8) / 16777216.0f - 0.5f) * range; };
    for (int32_t round = 0; round < 40; ++round) {
        const float range = round % 2 ? 40.0f : 3.0f;
        const Geom::Vec3 a(coordinate(range), coordinate(range), 0.0f);
        const Geom::Vec3 b(coordinate(range), coordinate(range), 1.0f);
        const Geom::Vec3 c(coordinate(range), coordinate(range), 2.0f);
        // Range alternates every 2 rounds and distance every 3, so all four pairings occur within
        // 6 rounds. Tiles are 20 wide at distance 1 and 7.4 at 0.37.
        const float distance = round % 3 ? 1.0f : 0.37f;
        Array<Geom::Vec2> points;
        generator.Query(a, b, c, points, distance);
        const BruteForce expected = TiledCopiesInside(generator, a, b, c, distance);
        std::vector<std::pair<float, float>> found = SortedPoints(points);
        // Copies on an edge may fall either way: drop them from what was found.
        std::erase_if(found, [&](const std::pair<float, float>& p) {
            return std::find(expected.nearEdge.begin(), expected.nearEdge.end(), p) != expected.nearEdge.end();
        });
        EXPECT_EQ(found, expected.inside) << "round " << round;
    }
}

TEST_F(FoliageGeneratorTest, TileCoveredWholeGivesAllItsSamplesAndDensityFollowsDistance)
{
    FoliageGenerator generator;
    const std::vector<Geom::Vec2> samples = RandomSamples(200, 5);
    ASSERT_TRUE(Init(generator, 0.25f, samples));
    // Tile (0, 0) at distance 0.25 is the unit square; the triangle holds it with room.
    Array<Geom::Vec2> points;
    // The long side is the line x + y = 3, while the unit square's far corner sums to 2, so the
    // whole tile lies inside.
    generator.Query({-0.5f, -0.5f, 0}, {3.5f, -0.5f, 0}, {-0.5f, 3.5f, 0}, points, 0.25f);
    int32_t inUnitTile = 0;
    for (const Geom::Vec2& p : points)
        inUnitTile += p.x >= 0.0f && p.x < 1.0f && p.y >= 0.0f && p.y < 1.0f;
    EXPECT_EQ(inUnitTile, 200);

    const Geom::Vec3 a(-50, -40, 0), b(60, -45, 0), c(5, 70, 0);
    generator.Query(a, b, c, points, 2.0f);
    ASSERT_GT(points.count, 10000);
    const double atTwo = points.count;
    generator.Query(a, b, c, points, 4.0f);
    const double atFour = points.count;
    // Doubling the distance doubles the tile side from 8 to 16, so a quarter as many tiles cover
    // the same triangle. The tolerance allows for tiles cut by the edges.
    EXPECT_NEAR(atFour / atTwo, 0.25, 0.01);
}

TEST_F(FoliageGeneratorTest, TriangleOfTooManyTilesIsRefusedOnceLogged)
{
    FoliageGenerator generator;
    ASSERT_TRUE(Init(generator, 0.5f, {{0.25f, 0.5f}}));
    LogCapture log;
    Array<Geom::Vec2> points;
    // Tiles of 0.001: a triangle of 1 x 1 spans 10^6 of them.
    generator.Query({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, points, 0.0005f);
    EXPECT_EQ(points.count, 0);
    generator.Query({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, points, 0.0005f);
    // At this size a tile index would not fit in 32 bits. The query must still refuse it, without
    // a second log line.
    generator.Query({0, 0, 0}, {1e30f, 0, 0}, {0, 1e30f, 0}, points, 1.0f);
    EXPECT_EQ(points.count, 0);
    // One unit over tiles of 0.001 counts as 1001 per axis, and 1001 x 1001 = 1002001.
    EXPECT_EQ(log.lines, std::vector<std::string>{"foliage: triangle needs 1002001 sample tiles, skipped"});
    // Just under the limit still walks.
    generator.Query({0, 0, 0}, {127, 0, 0}, {0, 127, 0}, points, 0.5f);
    EXPECT_GT(points.count, 0);
}

// The pattern the renderer ships: a tileable Poisson disk whose spacing is its
// smallest distance, wrap-around included.
TEST_F(FoliageGeneratorTest, ShippedPatternKeepsItsSpacingAcrossTileEdges)
{
    FoliageGenerator generator;
    {
        // The content directory is needed only during the load; the generator keeps its samples
        // after this scope.
        ContentDirectory content;
        ASSERT_TRUE(generator.InitPrecomputed());
    }
    ASSERT_GT(generator.samples.count, 100);
    // Starts above any possible result: with wrap-around, each axis differs by at most 0.5, so no
    // pair is farther apart than about 0.71.
    float closest = 2.0f;
    for (int32_t i = 0; i < generator.samples.count; ++i) {
        const Geom::Vec2& p = generator.samples[i];
        EXPECT_TRUE(p.x >= 0.0f && p.x < 1.0f && p.y >= 0.0f && p.y < 1.0f);
        for (int32_t j = i + 1; j < generator.samples.count; ++j) {
            float dx = std::fabs(p.x - generator.samples[j].x);
            float dy = std::fabs(p.y - generator.samples[j].y);
            // Takes the shorter way round the tile: 0.95 and 0.05 differ by 0.9 directly but by
            // 0.1 across the edge. This relies on coordinates lying in [0, 1), as checked above.
            dx = std::fmin(dx, 1.0f - dx);
            dy = std::fmin(dy, 1.0f - dy);
            closest = std::fmin(closest, std::sqrt(dx * dx + dy * dy));
        }
    }
    EXPECT_GE(closest, generator.spacing);
    // The upper bound catches a header whose spacing is well below the real gap, which would make
    // placed points sparser than the distance asked for.
    EXPECT_LT(closest, generator.spacing * 1.1f);
}

}  // namespace
