// Whole builds of random soups (floors, walls and loose triangles, with and
// without an area box) under the default hull and under hulls with zero,
// negative and huge values: the output always holds together, its record
// reads back to the same bytes, and damaged copies of the record either fail
// to read or read as a mesh that holds together.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "core/io/MemoryStream.h"
#include "engine/compiler/tests/NavMeshTestSupport.h"
#include "engine/editor/NavMeshBuilder.h"

namespace {

using Geom::Vec3;
using NavTest::Hull;

using NavMeshRandomSoup = NavTest::NavMeshLogTest;

float PickOne(std::mt19937& random, std::initializer_list<float> values)
{
    return values.begin()[random() % values.size()];
}

// The default hull on a coarser grid, each other setting replaced by an
// unusual value when its bit of mode is set.
Hull RandomHull(std::mt19937& random, uint32_t mode)
{
    Hull hull;
    hull.voxelSize = 0.5f;
    if (mode & 1)
        hull.agentRadius = PickOne(random, {0.0f, -1.0f, 3.0f, 1e-7f});
    if (mode & 2)
        hull.agentStepHeight = PickOne(random, {0.0f, -1.0f, 5.0f, 100.0f});
    if (mode & 4)
        hull.agentHeight = PickOne(random, {0.0f, -3.0f, 0.1f, 50.0f});
    if (mode & 8)
        hull.minRegionSurface = PickOne(random, {0.0f, -1.0f, 1e30f});
    if (mode & 16)
        hull.cellSize = PickOne(random, {0.0f, 0.5f, 1.0f, 2.0f, -5.0f});
    if (mode & 32)
        hull.simplifyThreshold = PickOne(random, {0.0f, -1.0f, 1e30f, 0.01f});
    if (mode & 64)
        hull.maxSlope = PickOne(random, {90.0f, 0.0f, 180.0f, -45.0f});
    if (mode & 128)
        hull.voxelHeight = PickOne(random, {0.01f, 1.0f, 10.0f});
    return hull;
}

// Floors on a half-unit lattice (so that many edges lie on cell borders),
// walls 3 units high, loose triangles, and sometimes an area box.
void AddRandomSoup(NavMeshBuilder& b, std::mt19937& random)
{
    std::uniform_int_distribution<int32_t> step(0, 12);
    std::uniform_real_distribution<float> anywhere(0.0f, 12.0f);
    auto lattice = [&] { return float(step(random)) * 0.5f; };
    for (uint32_t i = 0, floors = 1 + random() % 5; i < floors; ++i) {
        const float x0 = lattice(), y0 = lattice();
        NavTest::AddFloor(b, x0, y0, x0 + 1.0f + 2.0f * lattice(), y0 + 1.0f + 2.0f * lattice(),
                          float(random() % 4) * 0.25f);
    }
    const Vec3 up(0.0f, 0.0f, 3.0f);
    for (uint32_t i = 0, walls = random() % 6; i < walls; ++i) {
        const Vec3 a(lattice(), lattice(), 0.0f), c(lattice(), lattice(), 0.0f);
        b.AddTriangle(NavTest::Tri(a, c, c + up));
        b.AddTriangle(NavTest::Tri(a, c + up, a + up));
    }
    auto loose = [&] { return Vec3(anywhere(random), anywhere(random), anywhere(random) * 0.25f); };
    for (uint32_t i = 0, count = random() % 4; i < count; ++i)
        b.AddTriangle(NavTest::Tri(loose(), loose(), loose()));
    if (random() % 3 == 0) {
        const Vec3 corner = loose();
        b.AddArea(Geom::Box3(Vec3(corner.x, corner.y, -1.0f), Vec3(corner.x + 2.0f, corner.y + 2.0f, 2.0f)));
    }
}

// Indices within the lists, three distinct corners, and neighbours that
// share the edge and name each other across it; an edge of exactly two
// triangles links them.
void ExpectMeshHoldsTogether(const NavMeshBuilder& b)
{
    std::map<std::pair<int32_t, int32_t>, std::vector<int32_t>> edgeTriangles;
    auto edgeOf = [&b](int32_t t, int32_t k) {
        const int32_t* corners = &b.triangles[t].vert0;
        return std::minmax(corners[k], corners[(k + 1) % 3]);
    };
    for (int32_t j = 0; j < b.triangles.count; ++j) {
        const NavTriangle& t = b.triangles[j];
        for (int32_t v : {t.vert0, t.vert1, t.vert2})
            ASSERT_TRUE(v >= 0 && v < b.vertices.count) << "triangle " << j;
        ASSERT_TRUE(t.vert0 != t.vert1 && t.vert1 != t.vert2 && t.vert2 != t.vert0) << "triangle " << j;
        ASSERT_TRUE(t.region >= 0 && t.region < b.regions.count) << "triangle " << j;
        for (int32_t k = 0; k < 3; ++k)
            edgeTriangles[edgeOf(j, k)].push_back(j);
    }
    for (int32_t j = 0; j < b.triangles.count; ++j) {
        for (int32_t k = 0; k < 3; ++k) {
            const std::vector<int32_t>& sharing = edgeTriangles[edgeOf(j, k)];
            const int32_t across = (&b.triangles[j].adj0)[k];
            if (sharing.size() == 2) {
                ASSERT_EQ(across, sharing[0] == j ? sharing[1] : sharing[0]) << "triangle " << j << " edge " << k;
            } else if (across != -1) {
                ASSERT_NE(across, j) << "triangle " << j << " edge " << k;
                ASSERT_TRUE(std::count(sharing.begin(), sharing.end(), across) == 1) << "triangle " << j;
            }
        }
    }
}

// The record's indices only: damaged positions may be anything.
void ExpectIndicesWithinLists(const NavMeshBuilder& b)
{
    for (const NavTriangle& t : b.triangles) {
        for (int32_t v : {t.vert0, t.vert1, t.vert2})
            ASSERT_TRUE(v >= 0 && v < b.vertices.count);
        for (int32_t a : {t.adj0, t.adj1, t.adj2})
            ASSERT_TRUE(a >= -1 && a < b.triangles.count);
        ASSERT_TRUE(t.region >= 0 && t.region < b.regions.count);
    }
}

std::vector<uint8_t> RecordOf(const NavMeshBuilder& b)
{
    MemoryStream stream;
    EXPECT_TRUE(b.Write(stream));
    return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.GetSize());
}

TEST_F(NavMeshRandomSoup, OutputsAndTheirRecordsHoldTogether)
{
    int32_t triangles = 0, damagedReads = 0;
    for (uint32_t round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        std::mt19937 random{round};
        NavMeshBuilder b;
        AddRandomSoup(b, random);
        const Hull hull = RandomHull(random, round < 40 ? 0u : random() % 256);
        b.Build(hull, random() % 2 == 0);
        ExpectMeshHoldsTogether(b);
        triangles += b.triangles.count;

        const std::vector<uint8_t> record = RecordOf(b);
        NavMeshBuilder back;
        MemoryStream stream = MemoryStream::FromBuffer(record.data(), int32_t(record.size()));
        ASSERT_TRUE(back.Read(stream));
        ASSERT_EQ(RecordOf(back), record);

        for (int32_t copy = 0; copy < 20; ++copy) {
            std::vector<uint8_t> damaged = record;
            if (copy % 2 == 1)
                damaged.resize(random() % damaged.size());
            for (int32_t k = 0; k < 4 && !damaged.empty(); ++k)
                damaged[random() % damaged.size()] = uint8_t(random() % 4 == 0 ? 0xFF : random());
            NavMeshBuilder read;
            MemoryStream bytes = MemoryStream::FromBuffer(damaged.data(), int32_t(damaged.size()));
            if (read.Read(bytes)) {
                ExpectIndicesWithinLists(read);
                ++damagedReads;
            }
        }
        if (HasFatalFailure())
            return;
    }
    EXPECT_GT(triangles, 3000);
    EXPECT_GT(damagedReads, 300);
}

}  // namespace
