#include "geom/TangentFrames.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>

#include "core/containers/Array.h"
#include "core/system/Core.h"
#include "core/threads/JobSystem.h"
#include "core/random/Random.h"

using namespace Geom;

namespace {

// Triangles with their own corner records; corners listed in shared record
// the same position (and so share the pointer).
struct Mesh {
    Array<Vec3> positions;
    Array<Vec3> normals;
    Array<Vec2> uvs;
    Array<int32_t> corners;          // position index per corner
    Array<uint32_t> groups;
    Array<Vec3> tangents, bitangents;

    void Run(float angle = 60.0f)
    {
        Array<const Vec3*> p, n;
        Array<const Vec2*> t;
        for (int32_t i = 0; i < corners.count; ++i) {
            p.Add(&positions[corners[i]]);
            n.Add(&normals[i]);
            t.Add(&uvs[i]);
        }
        tangents.Resize(corners.count);
        bitangents.Resize(corners.count);
        ComputeTangentFrames({corners.count / 3, p.items, n.items, t.items, groups.items, tangents.items,
                              bitangents.items, angle});
    }
};

Mesh OneTriangle(Vec2 t1, Vec2 t2)
{
    Mesh mesh;
    mesh.positions.Add({0, 0, 0});
    mesh.positions.Add({1, 0, 0});
    mesh.positions.Add({0, 1, 0});
    const Vec2 uv[3] = {{0, 0}, t1, t2};
    for (int32_t i = 0; i < 3; ++i) {
        mesh.corners.Add(i);
        mesh.normals.Add({0, 0, 1});
        mesh.uvs.Add(uv[i]);
    }
    mesh.groups.Add(0);
    return mesh;
}

// A bumpy grid with shared positions and a texture mapping that wobbles.
Mesh Grid(uint32_t seed)
{
    Random random;
    random.Seed(seed);
    Mesh mesh;
    const int32_t size = 12;
    for (int32_t y = 0; y <= size; ++y)
        for (int32_t x = 0; x <= size; ++x)
            mesh.positions.Add({float(x), float(y), float(random.Next() % 100) * 0.003f});
    for (int32_t y = 0; y < size; ++y) {
        for (int32_t x = 0; x < size; ++x) {
            const int32_t a = y * (size + 1) + x, b = a + 1, c = a + size + 1, d = c + 1;
            for (int32_t corner : {a, b, d, a, d, c}) {
                mesh.corners.Add(corner);
                mesh.normals.Add(Vec3(0.01f * float(random.Next() % 5), 0, 1));
                const Vec3& p = mesh.positions[corner];
                mesh.uvs.Add({p.x * 0.25f + p.z, p.y * 0.25f});
            }
            mesh.groups.Add(x < size / 2 ? 1 : 2);
            mesh.groups.Add(x < size / 2 ? 1 : 2);
        }
    }
    return mesh;
}

bool SameBits(const Array<Vec3>& a, const Array<Vec3>& b)
{
    return a.count == b.count && std::memcmp(a.items, b.items, sizeof(Vec3) * size_t(a.count)) == 0;
}

}  // namespace

TEST(TangentFramesTest, SingleTriangleCases)
{
    struct Case {
        const char* name;
        Vec2 t1, t2;
        Vec3 tangent, bitangent;
    } cases[] = {
        {"identity mapping", {1, 0}, {0, 1}, {1, 0, 0}, {0, 1, 0}},
        {"u mirrored", {-1, 0}, {0, 1}, {-1, 0, 0}, {0, 1, 0}},
        // Collinear texture coordinates: the axis fallback, y for a normal along z.
        {"degenerate mapping", {1, 1}, {2, 2}, {0, 1, 0}, {-1, 0, 0}},
    };
    for (const Case& c : cases) {
        Mesh mesh = OneTriangle(c.t1, c.t2);
        mesh.Run();
        for (int32_t i = 0; i < 3; ++i) {
            EXPECT_EQ(mesh.tangents[i], c.tangent) << c.name;
            EXPECT_EQ(mesh.bitangents[i], c.bitangent) << c.name;
        }
    }
}

TEST(TangentFramesTest, ZeroNormalsKeepTheFrameFinite)
{
    // Nothing to project against: the smoothed tangent (or the axis fallback
    // of a zero normal, z) stays, and B = N x T.
    struct Case {
        const char* name;
        Vec3 normal;
        Vec2 t1, t2;
        Vec3 tangent, bitangent;
    } cases[] = {
        {"zero normal", {0, 0, 0}, {1, 0}, {0, 1}, {1, 0, 0}, {0, 0, 0}},
        {"zero normal, degenerate mapping", {0, 0, 0}, {1, 1}, {2, 2}, {0, 0, 1}, {0, 0, 0}},
        {"normal whose square underflows", {0, 0, 1e-30f}, {1, 0}, {0, 1}, {1, 0, 0}, {0, 1e-30f, 0}},
    };
    for (const Case& c : cases) {
        Mesh mesh = OneTriangle(c.t1, c.t2);
        for (Vec3& normal : mesh.normals)
            normal = c.normal;
        mesh.Run();
        for (int32_t i = 0; i < 3; ++i) {
            EXPECT_EQ(mesh.tangents[i], c.tangent) << c.name;
            EXPECT_EQ(mesh.bitangents[i], c.bitangent) << c.name;
        }
    }
}

// A damaged model file can carry a position that is not a number: it is
// listed under no position (NaN equals nothing), and the triangle's frame is
// NaN, so every corner takes the axis fallback instead of failing.
TEST(TangentFramesTest, APositionThatIsNotANumberGivesTheFallback)
{
    Mesh mesh = OneTriangle({1, 0}, {0, 1});
    mesh.positions[2] = Vec3(std::nanf(""), 1, 0);
    mesh.Run();
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(mesh.tangents[i], Vec3(0, 1, 0)) << i;
        EXPECT_EQ(mesh.bitangents[i], Vec3(-1, 0, 0)) << i;
    }
}

TEST(TangentFramesTest, TriangleFrameRejectsDegenerateMappings)
{
    Vec3 t(9, 9, 9), b(9, 9, 9);
    const Vec3 p[3] = {{0, 0, 0}, {2, 0, 0}, {0, 4, 0}};
    const Vec2 flat[3] = {{0, 0}, {1, 1}, {2, 2}};
    EXPECT_FALSE(TriangleTangentFrameFromArrays(p, flat, t, b));
    EXPECT_EQ(t, Vec3(9, 9, 9));
    const Vec2 uv[3] = {{0, 0}, {1, 0}, {0, 1}};
    EXPECT_TRUE(TriangleTangentFrameFromArrays(p, uv, t, b));
    EXPECT_EQ(t, Vec3(2, 0, 0));  // not normalised
    EXPECT_EQ(b, Vec3(0, 4, 0));
}

TEST(TangentFramesTest, SmoothingGroupsNeverBlend)
{
    // Two triangles sharing an edge; the second's tangent is (1, 1, 0).
    for (uint32_t secondGroup : {0u, 1u}) {
        Mesh mesh;
        mesh.positions.Add({0, 0, 0});
        mesh.positions.Add({1, 0, 0});
        mesh.positions.Add({0, 1, 0});
        mesh.positions.Add({1, 1, 0});
        const int32_t corners[6] = {0, 1, 2, 1, 3, 2};
        const Vec2 uvs[6] = {{0, 0}, {1, 0}, {0, 1}, {1, -1}, {1, 0}, {0, 1}};  // second: u runs along x + y
        for (int32_t i = 0; i < 6; ++i) {
            mesh.corners.Add(corners[i]);
            mesh.normals.Add({0, 0, 1});
            mesh.uvs.Add(uvs[i]);
        }
        mesh.groups.Add(0);
        mesh.groups.Add(secondGroup);
        mesh.Run(89.0f);
        // Corner 1 of the first triangle shares its position with the second.
        if (secondGroup == 0)
            EXPECT_NE(mesh.tangents[1], Vec3(1, 0, 0));
        else
            EXPECT_EQ(mesh.tangents[1], Vec3(1, 0, 0));
    }
}

TEST(TangentFramesTest, SameBitsWithOneAndWithAllWorkers)
{
    Mesh inlineRun = Grid(3);
    inlineRun.Run();
    Mesh again = Grid(3);
    again.Run();
    EXPECT_TRUE(SameBits(inlineRun.tangents, again.tangents));
    EXPECT_TRUE(SameBits(inlineRun.bitangents, again.bitangents));

    Core::Init(nullptr);
    const bool ownSystem = JobSystem::Global() == nullptr;
    if (ownSystem)
        JobSystem::CreateGlobal();
    for (int32_t i = 0; i < 3; ++i) {
        Mesh parallel = Grid(3);
        parallel.Run();
        EXPECT_TRUE(SameBits(inlineRun.tangents, parallel.tangents));
        EXPECT_TRUE(SameBits(inlineRun.bitangents, parallel.bitangents));
    }
    if (ownSystem)
        JobSystem::DestroyGlobal();
    Core::Shutdown();
}

TEST(TangentFramesTest, NearlyEqualFramesComeOutBitIdentical)
{
    Mesh mesh = Grid(5);
    mesh.Run();
    for (int32_t i = 0; i < mesh.tangents.count; ++i)
        for (int32_t j = i + 1; j < mesh.tangents.count; ++j) {
            const Vec3 d = mesh.tangents[i] - mesh.tangents[j];
            if (d.LengthSq() > 0.0f) {
                EXPECT_GT(d.LengthSq(), 0.001f * 0.001f) << i << " " << j;
            }
        }
}

TEST(TangentFramesTest, ManyTrianglesAtOnePositionAreSummedInLinearTime)
{
    // kTriangles copies of one triangle, mapped with u along +x or -x and in
    // two smoothing groups: each corner sums the kTriangles triangles at its
    // position. Summed again for every corner, that takes minutes under the
    // emulator; corners alike in position, group and frame share one sum.
    constexpr int32_t kTriangles = 15000;
    Mesh hub;
    hub.positions.Add({0, 0, 0});
    hub.positions.Add({1, 0, 0});
    hub.positions.Add({0, 1, 0});
    for (int32_t t = 0; t < kTriangles; ++t) {
        const float u = t % 2 == 0 ? 1.0f : -1.0f;
        const Vec2 uvs[3] = {{0, 0}, {u, 0}, {0, 1}};
        for (int32_t c = 0; c < 3; ++c) {
            hub.corners.Add(c);
            hub.normals.Add({0, 0, 1});
            hub.uvs.Add(uvs[c]);
        }
        hub.groups.Add(uint32_t(t / 2 % 2));
    }
    const auto start = std::chrono::steady_clock::now();
    hub.Run();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    for (int32_t i = 0; i < hub.tangents.count; ++i) {
        const float u = i / 3 % 2 == 0 ? 1.0f : -1.0f;
        ASSERT_NEAR(hub.tangents[i].x, u, 1e-6f) << i;
        ASSERT_NEAR(hub.tangents[i].y, 0.0f, 1e-6f) << i;
        ASSERT_NEAR(hub.bitangents[i].y, 1.0f, 1e-6f) << i;
    }
}
