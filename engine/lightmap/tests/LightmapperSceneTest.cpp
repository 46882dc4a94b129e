// Filling the scene: welding, refused triangles, edges, chart keys, materials.
#include <cmath>
#include <cstring>

#include "engine/lightmap/LightmapColor.h"
#include "engine/lightmap/tests/LightmapperTestSupport.h"

// Checks what a scene holds after triangles, materials and lights are added, before any grouping
// or baking. AddTriangle returns the new triangle's index, or -1 when it refuses the input, and
// the triangle itself holds indexes into tables of positions, normals, uvs, edges and materials
// that it shares with the others. Many checks therefore compare indexes and table counts rather
// than values. The fixture's log outlives a single Lightmapper, so tests that count messages case
// by case clear it first. The last test needs no scene and compares two ways to pick a vector's
// main axis.
TEST_F(LightmapperTest, TrianglesShareWeldedValues)
{
    Lightmapper lightmapper(true, false);
    EXPECT_EQ(lightmapper.AddTriangle(Triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0})), 0);
    // The -0.0 differs from 0 in its bits but has to weld to the same position, or there would be
    // four. Corners 1 and 2 are exchanged, which turns the face to -z.
    EXPECT_EQ(lightmapper.AddTriangle(Triangle({-0.0f, 0, 0}, {0, 1, 0}, {1, 0, 0})), 1);
    const LightmapTriangle& a = lightmapper.triangles[0];
    const LightmapTriangle& b = lightmapper.triangles[1];
    EXPECT_EQ(lightmapper.positions.count, 3);
    EXPECT_EQ(a.positions[0], b.positions[0]);
    EXPECT_EQ(a.positions[1], b.positions[2]);
    EXPECT_EQ(a.normals[0], b.normals[1]);
    EXPECT_EQ(a.material, b.material);
    EXPECT_EQ(lightmapper.uvs.count, 1);
    // Two faces, opposite normals: +z, -z and the corner normal +z, welded once.
    EXPECT_EQ(lightmapper.normals.count, 2);
    // Plane normals share the table of the corner normals, so equal ones have the same index.
    EXPECT_EQ(a.planeNormal, a.normals[0]);
    // -1 means none: page, chart, owner, patch cell and neighbours are not known yet when a
    // triangle is added.
    EXPECT_EQ(a.page, -1);
    EXPECT_EQ(a.chart, -1);
    EXPECT_EQ(a.owner, -1);
    EXPECT_EQ(a.patchCell, -1);
    EXPECT_EQ(a.layoutCoords[2], -1);
    EXPECT_EQ(a.neighbours[1], -1);
    // The shared edges hold both triangles.
    for (int32_t k = 0; k < 3; ++k) {
        // The two triangles run along the edges in opposite directions. Storing the ends as low
        // and high makes both find the same edge, and the slots fill in the order of adding.
        const LightmapEdge& edge = lightmapper.edges[a.edges[k]];
        EXPECT_EQ(edge.triangles[0], 0);
        EXPECT_EQ(edge.triangles[1], 1);
        EXPECT_LT(edge.low, edge.high);
    }
    EXPECT_EQ(lightmapper.edges.count, 3);
}

// A triangle looks up all its corners among the recent ones before it welds
// the others: a corner found there keeps its indexes even when a new corner
// welded before it in the same triangle takes its place among them.
TEST_F(LightmapperTest, AKeptCornerOutlivesANewCornerInItsPlace)
{
    struct Case {
        int32_t newCorner, keptCorner;
    };
    // In every row the new corner comes before the kept one, so it is welded first and takes the
    // place in the cache before the kept corner's turn.
    const Case cases[] = {{0, 1}, {0, 2}, {1, 2}};
    const Geom::Vec3 kept(1, 0, 0), normal(0, 0, 1);
    const Geom::Vec2 uv(0, 0);
    // The normal and uv have to match those Triangle gives its corners, or this is not the slot
    // AddTriangle uses.
    const int32_t keptSlot = LightmapCornerCache::SlotOf(kept, normal, uv);
    // Tries whole x values until a different corner falls into the kept corner's slot; only such a
    // corner can push it out.
    Geom::Vec3 taker(2, 3, 0);
    while (LightmapCornerCache::SlotOf(taker, normal, uv) != keptSlot)
        taker.x += 1;
    for (const Case& c : cases) {
        Lightmapper lightmapper(true, false);
        ASSERT_EQ(lightmapper.AddTriangle(Triangle({0, 0, 0}, kept, {0, 1, 0})), 0);
        // The corner that is neither new nor kept stays at (0, -7, 0). The line from there through
        // (1, 0, 0) reaches y = 3 at x = 10/7, never a whole x, so the triangle is never
        // degenerate.
        Geom::Vec3 corners[3] = {{0, -7, 0}, {0, -7, 0}, {0, -7, 0}};
        corners[c.newCorner] = taker;
        corners[c.keptCorner] = kept;
        ASSERT_EQ(lightmapper.AddTriangle(Triangle(corners[0], corners[1], corners[2])), 1);
        const LightmapTriangle& first = lightmapper.triangles[0];
        const LightmapTriangle& second = lightmapper.triangles[1];
        // The kept corner was corner 1 of the first triangle. Had it been looked up only at its
        // turn, or read from the slot then, it could have received the taker's indexes.
        EXPECT_EQ(second.positions[c.keptCorner], first.positions[1]) << c.newCorner << c.keptCorner;
        EXPECT_EQ(second.normals[c.keptCorner], first.normals[1]) << c.newCorner << c.keptCorner;
        EXPECT_EQ(second.uvs[c.keptCorner], first.uvs[1]) << c.newCorner << c.keptCorner;
        EXPECT_EQ(lightmapper.positions[second.positions[c.newCorner]], taker) << c.newCorner << c.keptCorner;
    }
}

TEST_F(LightmapperTest, RefusedTrianglesLeaveNoTrace)
{
    struct Case {
        const char* name;
        Geom::Vec3 corners[3];
    };
    const Case cases[] = {
        {"collinear", {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}},
        {"NaN corner", {{0, 0, 0}, {1, 0, 0}, {NAN, 1, 0}}},
        {"infinite corner", {{0, 0, 0}, {INFINITY, 0, 0}, {0, 1, 0}}},
    };
    for (const Case& c : cases) {
        log.lines.clear();
        Lightmapper lightmapper(true, false);
        // An accepted triangle comes first, so that the counts are compared on a scene that
        // already holds something.
        ASSERT_EQ(lightmapper.AddTriangle(Triangle({5, 5, 5}, {6, 5, 5}, {5, 6, 5})), 0);
        const int32_t edgesBefore = lightmapper.edges.count;
        EXPECT_EQ(lightmapper.AddTriangle(Triangle(c.corners[0], c.corners[1], c.corners[2], "new")), -1) << c.name;
        EXPECT_EQ(log.Count("AddTriangle: ignoring degenerate triangle!"), 1) << c.name;
        EXPECT_EQ(lightmapper.triangles.count, 1) << c.name;
        EXPECT_EQ(lightmapper.edges.count, edgesBefore) << c.name;
        EXPECT_EQ(lightmapper.materials.count, 2) << c.name;      // found or added before the test
        // The next good triangle gets index 1: a refused one uses up no index.
        EXPECT_EQ(lightmapper.AddTriangle(Triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0})), 1) << c.name;
    }
}

// Corners 1e20 apart overflow the float cross product, 1.5e19 apart its
// squared length, and 1e-20 apart underflow both. Such corners still span a
// plane; collinear ones never do, at any scale.
TEST_F(LightmapperTest, PlaneNormalsAtEveryScale)
{
    struct Case {
        const char* name;
        Geom::Vec3 corners[3];
        bool accepted;
        Geom::Vec3 normal;
        // The axis of the largest component, 0 to 2, plus 4 when it is negative; the group, 0
        // here, would add 8 each.
        int32_t chartKey;
    };
    const float s = 0.70710678f;
    // Floats end near 3.4e38. 1e20 x 1e20 = 1e40 is already past that; 1.5e19 squared is 2.25e38
    // and fits, but squaring it again for the length does not. At 3e38 even the edge between two
    // corners, 6e38 long, overflows.
    const Case cases[] = {
        {"ordinary", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, true, {0, 0, 1}, 2},
        {"1e20 apart", {{0, 0, 0}, {1e20f, 0, 0}, {0, 1e20f, 1e20f}}, true, {0, -s, s}, 1 | 4},
        {"1.5e19 apart", {{0, 0, 0}, {1.5e19f, 0, 0}, {0, 1.5e19f, 0}}, true, {0, 0, 1}, 2},
        {"3e38 apart", {{-3e38f, 0, 0}, {3e38f, 0, 0}, {0, 0, -3e38f}}, true, {0, 1, 0}, 1},
        {"1e-20 apart", {{1, 1, 1}, {1, 1, 1 + 1e-20f}, {1, 1 + 1e-20f, 1}}, false, {}, 0},   // 1 + 1e-20 is 1
        {"1e-20 apart at 0", {{0, 0, 0}, {1e-20f, 0, 0}, {0, 0, 1e-20f}}, true, {0, -1, 0}, 1 | 4},
        {"1e-30 apart at 0", {{0, 0, 0}, {0, 1e-30f, 0}, {1e-30f, 0, 0}}, true, {0, 0, -1}, 2 | 4},
        {"one corner thrice", {{1, 2, 3}, {1, 2, 3}, {1, 2, 3}}, false, {}, 0},
        {"collinear", {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}, false, {}, 0},
        {"collinear 1e20 apart", {{0, 0, 0}, {1e20f, 1e20f, 0}, {2e20f, 2e20f, 0}}, false, {}, 0},
        {"collinear 1e-30 apart", {{0, 0, 0}, {1e-30f, 1e-30f, 1e-30f}, {2e-30f, 2e-30f, 2e-30f}}, false, {}, 0},
        // The products 1 + 2^-22 + 2^-46 and 1 + 2^-22 round alike: refused in float as before.
        {"cross product rounds to 0", {{0, 0, 0}, {1 + 0x1p-23f, 1 + 0x1p-22f, 0}, {1, 1 + 0x1p-23f, 0}}, false, {}, 0},
    };
    for (const Case& c : cases) {
        log.lines.clear();
        Lightmapper lightmapper(true, false);
        const int32_t index = lightmapper.AddTriangle(Triangle(c.corners[0], c.corners[1], c.corners[2]));
        EXPECT_EQ(log.Count("AddTriangle: ignoring degenerate triangle!"), c.accepted ? 0 : 1) << c.name;
        if (!c.accepted) {
            EXPECT_EQ(index, -1) << c.name;
            // Refused before the edges are made, so an empty scene stays without any.
            EXPECT_EQ(lightmapper.edges.count, 0) << c.name;
            continue;
        }
        // ASSERT, as the lines below read triangle 0, which exists only if the input was accepted.
        ASSERT_EQ(index, 0) << c.name;
        const Geom::Vec3& normal = lightmapper.normals[lightmapper.triangles[0].planeNormal];
        for (int32_t i = 0; i < 3; ++i)
            EXPECT_NEAR(normal[i], c.normal[i], 1e-6f) << c.name << " component " << i;
        EXPECT_EQ(lightmapper.triangles[0].chartKey, c.chartKey) << c.name;
    }
}

TEST_F(LightmapperTest, ThirdTriangleOnAnEdgeKeepsTheEdgeIndexOnly)
{
    Lightmapper lightmapper(true, false);
    lightmapper.AddTriangle(Triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0}));
    // Runs along the shared edge backwards, from (1, 0, 0) to (0, 0, 0), and still has to find it.
    lightmapper.AddTriangle(Triangle({1, 0, 0}, {0, 0, 0}, {0, -1, 0}));
    lightmapper.AddTriangle(Triangle({0, 0, 0}, {1, 0, 0}, {0, 0, 1}));
    const int32_t shared = lightmapper.triangles[0].edges[0];
    EXPECT_EQ(lightmapper.triangles[1].edges[0], shared);
    EXPECT_EQ(lightmapper.triangles[2].edges[0], shared);
    // An edge has room for two triangles: the third knows the edge, but the edge does not name the
    // third.
    EXPECT_EQ(lightmapper.edges[shared].triangles[0], 0);
    EXPECT_EQ(lightmapper.edges[shared].triangles[1], 1);
    // Another group makes an edge of its own.
    lightmapper.AddTriangle(Triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, "mat", 7));
    // The corners are the same as triangle 0's, so only the group keeps the edges apart.
    EXPECT_NE(lightmapper.triangles[3].edges[0], shared);
}

// Room reserved before the first triangle, between two passes over a grid
// (the tables then hold values the second pass must find: its corners, of
// another normal, miss the recent corners) or for no triangles changes
// nothing of the scene the triangles make.
TEST_F(LightmapperTest, ReservedRoomKeepsTheScene)
{
    constexpr int32_t kSide = 12;                    // a grid of 2 x 11 x 11 triangles
    // Fills the same scene each time; only the room reserved before each pass differs. A cell
    // gives two triangles, so a pass adds 2 x 121 = 242.
    const auto fill = [](Lightmapper& lightmapper, int32_t reserveFirst, int32_t reserveBetween) {
        lightmapper.ReserveTriangles(reserveFirst);
        for (int32_t pass = 0; pass < 2; ++pass) {
            if (pass == 1)
                lightmapper.ReserveTriangles(reserveBetween);
            for (int32_t y = 0; y + 1 < kSide; ++y) {
                for (int32_t x = 0; x + 1 < kSide; ++x) {
                    // The uneven heights give the faces different planes, so the normal table is
                    // filled with more than the two corner normals.
                    const auto at = [](int32_t i, int32_t j) {
                        return Geom::Vec3(float(i), float(j), float((i * j) % 3));
                    };
                    LightmapInputTriangle halves[2] = {Triangle(at(x, y), at(x + 1, y), at(x + 1, y + 1)),
                                                       Triangle(at(x, y), at(x + 1, y + 1), at(x, y + 1))};
                    for (LightmapInputTriangle& half : halves) {
                        // +z in the first pass and +y in the second: the second pass welds onto
                        // the positions of the first but brings a corner normal of its own.
                        for (Geom::Vec3& normal : half.normals)
                            normal = Geom::Vec3(0, float(pass), float(1 - pass));
                        lightmapper.AddTriangle(half);
                    }
                }
            }
        }
    };
    Lightmapper plain(true, false);
    fill(plain, 0, 0);
    // All 484 triangles were accepted, and the second pass added no position to the 12 x 12 of the
    // first.
    ASSERT_EQ(plain.triangles.count, 4 * (kSide - 1) * (kSide - 1));
    ASSERT_EQ(plain.positions.count, kSide * kSide);
    // In turn: a negative and a zero count, room only between the passes, less than a pass needs
    // so that the tables still have to grow, far too much at the start, and the exact total.
    const int32_t reserves[][2] = {{-3, 0}, {0, 5000}, {10, 40}, {5000, 1}, {484, 484}};
    for (const auto& reserve : reserves) {
        Lightmapper lightmapper(true, false);
        fill(lightmapper, reserve[0], reserve[1]);
        // The counts are compared first so that memcmp stays within both arrays. Comparing bytes
        // also shows a changed order, or a 0 that became -0.0.
        const auto same = [](const auto& a, const auto& b) {
            return a.count == b.count && std::memcmp(a.items, b.items, sizeof(*a.items) * a.count) == 0;
        };
        EXPECT_TRUE(same(lightmapper.positions, plain.positions)) << reserve[0] << " " << reserve[1];
        EXPECT_TRUE(same(lightmapper.normals, plain.normals)) << reserve[0] << " " << reserve[1];
        EXPECT_TRUE(same(lightmapper.uvs, plain.uvs)) << reserve[0] << " " << reserve[1];
        EXPECT_TRUE(same(lightmapper.edges, plain.edges)) << reserve[0] << " " << reserve[1];
        ASSERT_EQ(lightmapper.triangles.count, plain.triangles.count);
        // Equal tables do not yet prove that the triangles point at the same entries, so their
        // indexes are compared too.
        for (int32_t t = 0; t < plain.triangles.count; ++t) {
            const LightmapTriangle &a = lightmapper.triangles[t], &b = plain.triangles[t];
            for (int32_t k = 0; k < 3; ++k) {
                EXPECT_EQ(a.positions[k], b.positions[k]) << t;
                EXPECT_EQ(a.normals[k], b.normals[k]) << t;
                EXPECT_EQ(a.uvs[k], b.uvs[k]) << t;
                EXPECT_EQ(a.edges[k], b.edges[k]) << t;
            }
            EXPECT_EQ(a.planeNormal, b.planeNormal) << t;
        }
    }
}

TEST_F(LightmapperTest, ChartKeysAndFlags)
{
    struct Case {
        Geom::Vec3 corners[3];
        int32_t group;
        // Axis 0 to 2, plus 4 for the negative side, plus 8 per group: -z in group 2 is 2 + 4 + 16
        // = 22. On a tie the earlier axis wins, whatever the signs.
        int32_t chartKey;
    };
    const Case cases[] = {
        {{{0, 0, 0}, {0, 1, 0}, {1, 0, 0}}, 2, 2 | 4 | 16},           // facing -z in group 2
        {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, 0, 2},                    // +z
        {{{0, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 1, 0 | 8},                // +x
        {{{0, 0, 0}, {0, 0, 1}, {1, 0, 0}}, 0, 1},                    // +y
        {{{0, 0, 0}, {1, 0, 1}, {0, 1, 0}}, 0, 0 | 4},                // (-1, 0, 1): x wins the tie
        {{{0, 0, 0}, {0, 1, 1}, {1, 0, 0}}, 0, 1},                    // (0, 1, -1): y wins over z
    };
    Lightmapper lightmapper(true, false);
    for (const Case& c : cases) {
        int32_t index = lightmapper.AddTriangle(Triangle(c.corners[0], c.corners[1], c.corners[2], "mat", c.group));
        ASSERT_GE(index, 0);
        EXPECT_EQ(lightmapper.triangles[index].chartKey, c.chartKey) << index;
    }
    int32_t lit = lightmapper.AddTriangle(Triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, "lit", 0, 0xFFF));
    // Of the twelve bits passed in, the triangle loses 0x200, while its material keeps only 0x80
    // and 0x02.
    EXPECT_EQ(lightmapper.triangles[lit].flags, 0xDFF);
    EXPECT_EQ(lightmapper.materials[lightmapper.triangles[lit].material].flags, 0x82);
}

TEST_F(LightmapperTest, MaterialsByName)
{
    Lightmapper lightmapper(true, false);
    // A gamma other than 1, so that colours stored without the conversion would differ from the
    // expected ones.
    lightmapper.gamma = 2.0f;
    lightmapper.AddTriangle(Triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, "stone", 0, 0xFF));
    // Read only until the next new material is added; the later checks index the table afresh.
    const LightmapMaterial& stone = lightmapper.materials[0];
    EXPECT_EQ(stone.flags, 0x82);
    EXPECT_EQ(stone.first, 0);
    EXPECT_EQ(stone.second, 1);
    // Until it is given colours or an image, a material reflects everything, emits nothing and has
    // no mask.
    EXPECT_EQ(stone.reflectance.y, 1.0f);
    EXPECT_EQ(stone.emissive.x, 0.0f);
    EXPECT_TRUE(stone.mask.Get() == nullptr);
    // A known name gives back its index and adds nothing, which is why the next new name gets 1.
    EXPECT_EQ(lightmapper.AddMaterial(String("stone"), 0), 0);
    EXPECT_EQ(lightmapper.AddMaterial(String("model"), 0xFF), 1);
    EXPECT_EQ(lightmapper.materials[1].flags, 0x82);

    Bitmap image(3, 2);
    // Stored in the top byte of each pixel, three to a row. 127 and 128 lie on either side of the
    // limit: from 128 up the mask bit is set.
    const uint8_t alphas[6] = {0, 127, 128, 255, 200, 10};
    for (int32_t i = 0; i < 6; ++i)
        image.Row(i / 3)[i % 3] = uint32_t(alphas[i]) << 24;
    // Setting an image or colours never adds a material; an unknown name is refused.
    EXPECT_FALSE(lightmapper.SetMaterialImage(String("wood"), image));
    ASSERT_TRUE(lightmapper.SetMaterialImage(String("stone"), image));
    const BitMask* mask = lightmapper.materials[0].mask.Get();
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(mask->Width(), 3);
    EXPECT_EQ(mask->Height(), 2);
    const bool bits[6] = {false, false, true, true, true, false};
    for (int32_t i = 0; i < 6; ++i)
        EXPECT_EQ(mask->Test(i % 3, i / 3), bits[i]) << i;

    EXPECT_FALSE(lightmapper.SetMaterialColors(String("wood"), {1, 1, 1}, {1, 1, 1}));
    Ref<Bitmap> pair[2] = {Ref<Bitmap>(new Bitmap(2, 2)), Ref<Bitmap>(new Bitmap(1, 1))};
    ASSERT_TRUE(lightmapper.SetMaterialColors(String("stone"), {2, 1, 0}, {0.25f, 1, 0.5f}, nullptr, pair));
    Geom::Vec3 emissive = NormalizeColor({2, 1, 0}, 2.0f);
    Geom::Vec3 reflectance = NormalizeColor({0.25f, 1, 0.5f}, 2.0f);
    EXPECT_EQ(lightmapper.materials[0].emissive.y, emissive.y);
    EXPECT_EQ(lightmapper.materials[0].reflectance.x, reflectance.x);
    EXPECT_EQ(lightmapper.materials[0].reflectance.z, reflectance.z);
    EXPECT_TRUE(lightmapper.materials[0].images[0][0].Get() == nullptr);
    // The material holds the very bitmap passed in, not a copy. The set given as null stays empty.
    EXPECT_EQ(lightmapper.materials[0].images[1][1].Get(), pair[1].Get());
}

TEST_F(LightmapperTest, TriangleArea)
{
    Lightmapper lightmapper(true, false);
    ASSERT_EQ(lightmapper.AddTriangle(Triangle({0, 0, 0}, {2, 0, 0}, {0, 3, 0})), 0);
    // The legs of 2 and 3 meet at a right angle: half of 2 x 3.
    EXPECT_EQ(lightmapper.TriangleArea(0), 3.0f);
}

TEST_F(LightmapperTest, AddLightPreparesTheRecord)
{
    Lightmapper lightmapper(true, false);
    lightmapper.gamma = 2.0f;
    LightmapLight spot;
    spot.kind = kLightmapSpotLight;
    spot.direction = {0, 0, -4};
    spot.color = {2, 1, 0};
    // Some attenuation, so that the log stays empty; a light with none draws a warning.
    spot.constant = 1.0f;
    spot.innerCone = 60.0f;
    spot.outerCone = 90.0f;
    spot.linearFalloff = 1;
    spot.range = 0.0f;
    // Texels, cells and a held lock belong to the light passed in. The stored light has to start
    // without them, so all three are set here before the call.
    spot.dynamicTexels.Add({0, 0, 0, 0, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}});
    spot.cells.Resize(1);
    spot.lock.Lock();
    lightmapper.AddLight(spot);
    spot.lock.Unlock();
    ASSERT_EQ(lightmapper.lights.count, 1);
    LightmapLight& added = lightmapper.lights[0];
    EXPECT_EQ(added.direction.z, -1.0f);
    // The cones are given in degrees and stored as cosines: cos 60° = 0.5 and cos 90° = 0.
    EXPECT_NEAR(added.innerCone, 0.5f, 1e-6f);
    EXPECT_NEAR(added.outerCone, 0.0f, 1e-6f);
    // The colour is divided by its largest part, taken to 1 / gamma and scaled back: 1 / 2 = 0.5,
    // whose square root times 2 is 1.41.
    EXPECT_NEAR(added.color.y, 2.0f * std::sqrt(0.5f), 1e-5f);
    // With a range of 0 there is no distance to fall off over, so the linear falloff is turned
    // off.
    EXPECT_EQ(added.linearFalloff, 0);
    EXPECT_EQ(added.dynamicTexels.count, 0);
    EXPECT_EQ(added.cells.count, 0);
    // Succeeds only if the stored light has a free lock of its own; a copy of the held one would
    // still be locked.
    EXPECT_TRUE(added.lock.TryLock());
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(LightmapperTest, LightWithoutAttenuationWarnsOnceAndLightsWithOne)
{
    Lightmapper lightmapper(true, false);
    // Ambient and directional lights do not fade with distance, so they may lack attenuation
    // without a warning.
    lightmapper.AddLight(LightmapLight::MakeAmbient({1, 1, 1}));
    lightmapper.AddLight(LightmapLight::MakeDirectional({0, 0, -1}, {1, 1, 1}));
    EXPECT_TRUE(log.lines.empty());
    LightmapLight bare;
    bare.position = {0, 3, 4};
    bare.range = 100.0f;
    lightmapper.AddLight(bare);
    EXPECT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.Count("AddLight: light 2 has no attenuation; using 1"), 1);
    // The light is 5 units away at (0, 3, 4), so its direction meets the normal at a cosine of 4 /
    // 5. With an attenuation of 1 that is the whole result, 0.8.
    EXPECT_FLOAT_EQ(lightmapper.lights[2].Evaluate({0, 0, 0}, {0, 0, 1}), 0.8f);
}

// The magnitudes' bits order as the magnitudes do: the axis from the bits is
// the axis from the float compares for every vector without NaN, with ties
// of either sign, zeros, subnormals and infinities among the components.
TEST(LightmapDominantAxisTest, BitsGiveTheAxisOfTheFloatCompares)
{
    // Pairs of opposite sign tie only if the sign bit is left out of the comparison. 1e-45 becomes
    // the smallest subnormal. NaN is left out because its bits order above infinity, while float
    // compares with it are false.
    const float values[] = {0.0f, -0.0f, 1e-45f, -1e-45f, 0.5f, -0.5f, 1.0f, -1.0f, -2.0f, 3e38f, INFINITY, -INFINITY};
    for (float x : values)
        for (float y : values)
            for (float z : values) {
                const Geom::Vec3 n(x, y, z);
                ASSERT_EQ(DominantLightmapAxisOfNumbers(n), DominantLightmapAxis(n)) << x << " " << y << " " << z;
            }
}
