// The welded scene of a generated terrain, pinned by checksums: every index
// AddTriangle hands out, the welded value arrays, the edges and materials, and
// the normals SmoothNormals leaves. Faster welding must not change one bit.
#include <cmath>
#include <cstring>

#include "engine/lightmap/tests/LightmapperTestSupport.h"

namespace {

// FNV-1a over 64 bits: the bytes of every value fed in order.
struct WeldChecksum {
    uint64_t value = 0xcbf29ce484222325ull;

    void Bytes(const void* data, size_t size)
    {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < size; ++i)
            value = (value ^ bytes[i]) * 0x100000001b3ull;
    }
    void Int(int32_t x) { Bytes(&x, sizeof(x)); }
    void Ints(const int32_t* x, int32_t count) { Bytes(x, sizeof(int32_t) * size_t(count)); }
    template <typename T>
    void Values(const Array<T>& values) { Bytes(values.items, sizeof(T) * size_t(values.count)); }
};

float WeldTerrainHeight(int32_t x, int32_t y)
{
    return 3.0f * std::sin(float(x) * 0.37f) * std::cos(float(y) * 0.23f);
}

// A terrain of 2 x side x side triangles with the inputs that tell weldings
// apart: -0 beside +0, NaN normals (never equal, so never shared), repeated
// triangles (a third one on an edge), refused triangles whose values stay
// welded, four groups, eight smoothing angles and materials named by fresh
// strings as well as by one shared string.
void FillWeldTerrain(Lightmapper& lightmapper, Array<int32_t>& results)
{
    constexpr int32_t kSide = 24;
    const String shared("shared");
    // Zeros get the sign of the triangle's parity, so one point comes as -0 and +0.
    const auto corner = [](int32_t x, int32_t y, LightmapInputTriangle& input, int32_t k, bool negativeZero) {
        const float zero = negativeZero ? -0.0f : 0.0f;
        const float h = WeldTerrainHeight(x, y);
        input.positions[k] = Geom::Vec3(float(x), float(y), h == 0.0f ? zero : h);
        Geom::Vec3 n(WeldTerrainHeight(x - 1, y) - WeldTerrainHeight(x + 1, y),
                     WeldTerrainHeight(x, y - 1) - WeldTerrainHeight(x, y + 1), 2.0f);
        n.Normalize();
        input.normals[k] = (x * 7 + y) % 29 == 0 ? Geom::Vec3(NAN, 0, 1) : n;
        input.uvs[k] = Geom::Vec2(x % 4 == 0 ? zero : float(x) / 4.0f, float(y) * 0.25f);
    };
    static const int32_t kCells[2][3][2] = {{{0, 0}, {1, 0}, {1, 1}}, {{0, 0}, {1, 1}, {0, 1}}};
    LightmapInputTriangle input;
    for (int32_t y = 0; y < kSide; ++y) {
        for (int32_t x = 0; x < kSide; ++x) {
            for (const auto& face : kCells) {
                const int32_t cell = x + y * kSide;
                for (int32_t k = 0; k < 3; ++k)
                    corner(x + face[k][0], y + face[k][1], input, k, (cell + k) % 2 == 0);
                input.group = (x / 9 + y / 9) % 4;
                input.id = cell;
                input.flags = int32_t((cell % 8) << kLightmapSmoothingShift) | (cell % 5 == 0 ? 0xFF : 0);
                input.edgeFlags[0] = uint8_t(cell & 7);
                if (cell % 3 == 0)
                    input.material = shared;
                else
                    input.material = String::FromFormat("terrain%d", int((x / 4 + y / 4 * 3) % 16));
                results.Add(lightmapper.AddTriangle(input));
                if (cell % 37 == 0)
                    results.Add(lightmapper.AddTriangle(input));
            }
            if ((x + y) % 41 == 0) {
                // Collinear, then non-finite: refused, their values welded.
                for (int32_t k = 0; k < 3; ++k)
                    corner(x + k, y, input, k, false);
                input.positions[1].z = input.positions[0].z;
                input.positions[2].z = input.positions[0].z;
                results.Add(lightmapper.AddTriangle(input));
                input.positions[2].x = NAN;
                results.Add(lightmapper.AddTriangle(input));
            }
        }
    }
}

uint64_t WeldedSceneChecksum(const Lightmapper& lightmapper, const Array<int32_t>& results)
{
    WeldChecksum sum;
    sum.Values(results);
    sum.Values(lightmapper.positions);
    sum.Values(lightmapper.normals);
    sum.Values(lightmapper.uvs);
    for (const LightmapTriangle& t : lightmapper.triangles) {
        sum.Ints(t.positions, 3);
        sum.Ints(t.edges, 3);
        sum.Ints(t.normals, 3);
        sum.Ints(t.uvs, 3);
        sum.Ints(t.layoutCoords, 3);
        sum.Ints(&t.planeNormal, 11);
        sum.Ints(t.neighbours, 3);
        sum.Bytes(t.edgeFlags, 3);
    }
    for (const LightmapEdge& e : lightmapper.edges)
        sum.Ints(&e.low, 5);
    for (const LightmapMaterial& m : lightmapper.materials) {
        sum.Bytes(m.name.CStr(), size_t(m.name.Length()));
        sum.Int(m.flags);
    }
    return sum.value;
}

uint64_t SmoothedNormalsChecksum(const Lightmapper& lightmapper)
{
    WeldChecksum sum;
    sum.Values(lightmapper.normals);
    for (const LightmapTriangle& t : lightmapper.triangles)
        sum.Ints(t.normals, 3);
    return sum.value;
}

}  // namespace

TEST_F(LightmapperTest, WeldedTerrainKeepsItsChecksums)
{
    Lightmapper lightmapper(true, false);
    Array<int32_t> results;
    FillWeldTerrain(lightmapper, results);
    int32_t refused = 0;
    for (int32_t result : results)
        refused += result < 0 ? 1 : 0;
    // Calls, refusals, triangles, positions, normals (NaN ones each apart), uvs, edges, materials.
    const std::vector<int32_t> counts = {results.count,         refused,
                                         lightmapper.triangles.count, lightmapper.positions.count,
                                         lightmapper.normals.count,   lightmapper.uvs.count,
                                         lightmapper.edges.count,     lightmapper.materials.count};
    EXPECT_EQ(counts, std::vector<int32_t>({1198, 14, 1184, 646, 1862, 476, 1872, 17}));
    EXPECT_EQ(WeldedSceneChecksum(lightmapper, results), 15483585694825679787ull);
    lightmapper.SmoothNormals();
    EXPECT_EQ(SmoothedNormalsChecksum(lightmapper), 18036714406483851219ull);
}

// Clear forgets every welded value, edge, material and remembered answer: the
// same scene filled again comes out the same.
TEST_F(LightmapperTest, ClearedLightmapperWeldsTheSameScene)
{
    Lightmapper lightmapper(true, false);
    Array<int32_t> first, second;
    FillWeldTerrain(lightmapper, first);
    const uint64_t checksum = WeldedSceneChecksum(lightmapper, first);
    lightmapper.Clear();
    FillWeldTerrain(lightmapper, second);
    EXPECT_EQ(WeldedSceneChecksum(lightmapper, second), checksum);
}
