// The lightmap scene of the editor map: which polygons, lights and materials
// enter the lightmapper, the flags word, and the results written back.
#include "engine/editor/tests/EdMapTestSupport.h"
#include "engine/editor/tests/MapJobHold.h"

#include <atomic>
#include <cmath>
#include <set>
#include <utility>

#include "core/threads/JobSystem.h"
#include "engine/editor/PolyFlags.h"
#include "engine/editor/lightmap/LightmapSceneRecords.h"
#include "engine/lightmap/LightmapColor.h"
#include "engine/lightmap/Lightmapper.h"
#include "engine/model/ModelDefs.h"
#include "engine/model/ModelFile.h"
#include "engine/objects/Light.h"
#include "engine/resources/Material.h"

namespace {

using EdMapTest::Fill;
using EdMapTest::Polygon;
using EdMapTest::Square;

// The length is about 0.935, so no unit normal can equal this vector by chance. Its parts are
// exact binary fractions, so a vertex left alone still compares equal.
const Geom::Vec3 kSentinelNormal(0.25f, 0.5f, 0.75f);
const Geom::Vec2 kSentinelLightmapUv(0.125f, 0.375f);

// A smoothed normal of a flat polygon is its plane's normal, on its front.
bool AlongPlane(const Geom::Vec3& normal, const EdPoly& poly)
{
    // Both vectors are meant to be of unit length, so the dot product is the cosine between them.
    // The tolerance admits about 0.08 degrees, and a normal on the back of the plane gives -1 and
    // fails.
    return std::fabs(Dot(normal, poly.plane.n) - 1.0f) < 1e-6f;
}

// A patch of rows x columns control points over (x, y), height z(x, y); its
// grid is tessellated, its plane fitted.
EdPoly Patch(int32_t rows, int32_t columns, float (*z)(float, float))
{
    // Control points are stored row by row, with columns along +x and rows along +y, and
    // patchWidth is the length of a row. With this order a flat patch faces -z, opposite to the
    // squares, so the tests cover both directions.
    EdPoly patch;
    patch.patchWidth = columns;
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < columns; ++c)
            patch.verts.Add(EdMapTest::Vertex(Geom::Vec3(float(c), float(r), z(float(c), float(r)))));
    // The control points must all be in place by now, since the grid is made from them.
    patch.SetPatchTess(2);
    patch.UpdateBounds();
    return patch;
}

float Flat(float, float) { return 0.0f; }
float Trough(float x, float) { return x * x; }

class EdMapLightmapScene : public EdMapTest::MapTest {
protected:
    void TearDown() override
    {
        // The job system is global and outlives the fixture, so it is started again with the same
        // argument after each test. This happens before the base class takes the map down.
        JobSystem::Global()->Start(1);
        MapTest::TearDown();
    }
    Engine::Light& AddLight(Engine::Light::LightType type)
    {
        // The cast is unchecked and relies on the class name given here. The light is placed at
        // height 4, above the squares the tests lay at height 0.
        auto* light = static_cast<Engine::Light*>(map->AddActor(Name("Engine::Light"), Geom::Vec3(0, 0, 4)));
        light->lightType = type;
        return *light;
    }
    // Every vertex of the group given sentinel normals and lightmap coordinates.
    void MarkVertices(int32_t group)
    {
        // Call this after the group is filled, since polygons added later are not marked. It
        // reaches the corners or control points in verts, not the tessellated patchVerts.
        for (EdPoly& poly : map->groups[group]->polys)
            for (EdVertex& v : poly.verts) {
                v.normal = kSentinelNormal;
                v.lightmapUv = kSentinelLightmapUv;
            }
    }
    // The (group, polygon) pairs that have at least one triangle in the scene. The set folds the
    // two fan triangles of a square into one entry, so a test can compare sources without counting
    // triangles.
    std::set<std::pair<int32_t, int32_t>> SceneSources(const Lightmapper& lightmapper)
    {
        std::set<std::pair<int32_t, int32_t>> sources;
        for (const LightmapTriangle& t : lightmapper.triangles)
            sources.insert({t.group, t.id});
        return sources;
    }
};

TEST_F(EdMapLightmapScene, OnlyVisiblePolygonsOfGroupsZeroAndOneEnter)
{
    Fill(*map, 0, {Square(0, 0), Square(1, 0)});
    map->groups[0]->polys[1].flags |= PF_INVISIBLE;
    Fill(*map, 1, {Square(2, 0)});                 // after the six invisible world-box faces
    Fill(*map, 2, {Square(3, 0)});
    const int32_t brush = map->AddGroup();
    map->groups[brush]->flags |= kBrushCsgGroup;
    Fill(*map, brush, {Square(4, 0)});

    Lightmapper lightmapper(false, false);
    map->GatherLightmapScene(lightmapper);
    // Polygon 1 of group 0 is invisible, and group 2 and the brush group do not take part. The
    // square in group 1 keeps its index in the group, behind the box faces, so ids are positions
    // in the polygon list and are not renumbered.
    const std::set<std::pair<int32_t, int32_t>> expected{{0, 0}, {1, kWorldBoxFaceCount}};
    EXPECT_EQ(SceneSources(lightmapper), expected);
    EXPECT_EQ(lightmapper.triangles.count, 4);     // two fan triangles per square
    EXPECT_TRUE(lightmapper.lights.IsEmpty());
    EXPECT_TRUE(lightmapper.instances.IsEmpty());
}

TEST_F(EdMapLightmapScene, GatheringClearsThePages)
{
    // A page and a list count left as if by an earlier bake, which the gathering has to discard.
    map->lightmapPageListCount = 1;
    map->lightmapPages[0].Add(Bitmap(4, 4));
    Lightmapper lightmapper(false, false);
    map->GatherLightmapScene(lightmapper);
    EXPECT_EQ(map->lightmapPageListCount, 0);
    EXPECT_TRUE(map->lightmapPages[0].IsEmpty());
}

TEST_F(EdMapLightmapScene, LightKindsBecomeTheLightmappersOwn)
{
    const std::pair<Engine::Light::LightType, int32_t> cases[] = {
        {Engine::Light::LT_POINT, kLightmapPointLight},
        {Engine::Light::LT_DIRECTIONAL, kLightmapDirectionalLight},
        {Engine::Light::LT_SPOT, kLightmapSpotLight},
        {Engine::Light::LT_AMBIENT, kLightmapAmbientLight},
    };
    for (const auto& [type, kind] : cases) {
        Engine::Light light;
        light.lightType = type;
        EXPECT_EQ(MakeLightmapLight(light).kind, kind) << int(type);
    }
}

TEST_F(EdMapLightmapScene, FalloffRadiusAndColourOfTheLightRecord)
{
    struct Case {
        bool linearFalloff;
        float radius;
        // The expected constant, linear and quadratic attenuation weights, in that order.
        Geom::Vec3 weights;
        float range;
        int32_t limited;
    };
    // A radius of zero or less gives the range 4096. Without linear falloff the quadratic weight
    // is 1 whatever the radius. With it, a positive radius selects the constant weight and sets
    // the record's own falloff flag, while a missing radius selects the linear weight and leaves
    // the flag clear.
    const Case cases[] = {
        {false, 0.0f, {0, 0, 1}, 4096.0f, 0},
        {false, -5.0f, {0, 0, 1}, 4096.0f, 0},
        {false, 10.0f, {0, 0, 1}, 10.0f, 0},
        {true, 10.0f, {1, 0, 0}, 10.0f, 1},
        {true, 0.0f, {0, 1, 0}, 4096.0f, 0},
    };
    for (const Case& c : cases) {
        Engine::Light light;
        light.linearFalloff = c.linearFalloff;
        light.lightRadius = c.radius;
        light.lightColor = Image::Color{255, 51, 0, 255};
        light.lightIntensity = 2.0f;
        const LightmapLight record = MakeLightmapLight(light);
        EXPECT_EQ(Geom::Vec3(record.constant, record.linear, record.quadratic), c.weights) << c.radius;
        EXPECT_EQ(record.range, c.range);
        EXPECT_EQ(record.linearFalloff, c.limited);
        // Channels are scaled to 0..1 and multiplied by the intensity: 255 / 255 * 2 = 2 and 51 /
        // 255 * 2 = 0.4. The result is not clamped to 1.
        EXPECT_FLOAT_EQ(record.color.x, 2.0f);
        EXPECT_FLOAT_EQ(record.color.y, 0.4f);
        EXPECT_EQ(record.color.z, 0.0f);
    }
}

TEST_F(EdMapLightmapScene, BakedDynamicLightsAreNumberedInOrder)
{
    Engine::Light& first = AddLight(Engine::Light::LT_POINT);
    Engine::Light& ordinary = AddLight(Engine::Light::LT_POINT);
    Engine::Light& second = AddLight(Engine::Light::LT_DIRECTIONAL);
    first.bakedDynamic = true;
    second.bakedDynamic = true;
    // A number left over from before. The gathering must reset it to -1, because this light is not
    // a baked dynamic one.
    ordinary.mapLight = 7;

    Lightmapper lightmapper(false, false);
    map->GatherLightmapScene(lightmapper);
    EXPECT_EQ(first.mapLight, 0);
    // The number counts baked dynamic lights alone: this is the third light of the map but gets 1,
    // not 2. All three lights still enter the scene, in the order they were added.
    EXPECT_EQ(second.mapLight, 1);
    EXPECT_EQ(ordinary.mapLight, -1);
    ASSERT_EQ(lightmapper.lights.count, 3);
    EXPECT_EQ(lightmapper.lights[0].kind, kLightmapPointLight);
    EXPECT_EQ(lightmapper.lights[2].kind, kLightmapDirectionalLight);
}

TEST_F(EdMapLightmapScene, FlagsWordTakesEachPolygonAndMaterialBit)
{
    Material trace, grey;
    trace.flags = MaterialFlags::kTraceAlpha;
    grey.flags = MaterialFlags::kReflectMonochromatic;
    struct Case {
        uint64_t polyFlags;
        const Material* material;
        int32_t word;
    };
    // The last four shifted rows fill neighbouring fields of the word: bits 16 to 19, 20 to 21, 22
    // to 24 and 25 to 27. A wrong shift would therefore land in another field. The polygon flags
    // are 64 bits wide, so the values are widened before they are shifted. The final row holds
    // flags that must leave no trace in the word.
    const Case cases[] = {
        {0, nullptr, 0},
        {0, &trace, 1 << 1},
        {0, &grey, 1 << 7},
        {PF_SKY, nullptr, 1 << 3},
        {PF_NO_SHADOW, nullptr, 1 << 4},
        {PF_BOTHSIDED, nullptr, 1 << 6},
        {uint64_t(0xB) << PF_LMAP_DETAIL_SHIFT, nullptr, 0xB << 16},
        {uint64_t(3) << PF_OVERSAMPLE_SHIFT, nullptr, 3 << 20},
        {uint64_t(5) << PF_SMOOTH_SHIFT, nullptr, 5 << 22},
        {uint64_t(6) << PF_LMAP_SPLIT_SHIFT, nullptr, 6 << 25},
        {PF_INVISIBLE | PF_CSG | PF_HIDDEN | PF_NO_DECALS, nullptr, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LightmapSceneFlags(c.polyFlags, c.material), c.word) << std::hex << c.polyFlags;
}

TEST_F(EdMapLightmapScene, PolygonFlagsReachTheSceneTriangles)
{
    EdPoly sky = Square(0, 0);
    sky.flags = PF_SKY | PF_BOTHSIDED;
    Fill(*map, 0, {sky});
    Lightmapper lightmapper(false, false);
    map->GatherLightmapScene(lightmapper);
    // The triangle's word is masked below, so this test covers just the path from polygon to
    // triangle and does not depend on other bits being clear.
    ASSERT_EQ(lightmapper.triangles.count, 2);
    for (const LightmapTriangle& t : lightmapper.triangles)
        EXPECT_EQ(t.flags & (kLightmapSky | kLightmapTwoSided), kLightmapSky | kLightmapTwoSided);
}

TEST_F(EdMapLightmapScene, MissingReflectionTextureFallsBackToTheConstantColour)
{
    Material* shiny = cache.GetMaterial(String("shiny"));
    ASSERT_NE(shiny, nullptr);
    shiny->flags = MaterialFlags::kEmissiveOrReflect;
    shiny->unitNames[1] = String("no_such_reflection");
    shiny->reflectUnit = 1;
    shiny->reflectColor = Geom::Vec3(0.5f, 0.25f, 0.125f);
    shiny->reflectScale = 2.0f;
    // The index in the map's own material table ties the square to the material. Without a polygon
    // using it, the test could not count on the material reaching the scene.
    const int32_t index = map->FindOrAddMaterial(String("shiny"));
    Fill(*map, 0, {Square(0, 0, 0, index)});

    Lightmapper lightmapper(false, false);
    map->GatherLightmapScene(lightmapper);
    EXPECT_TRUE(Logged("Failed to load reflection bitmap from Textures/no_such_reflection"));
    const int32_t* entry = lightmapper.materialMap.FindValue(String("shiny"));
    ASSERT_NE(entry, nullptr);
    const LightmapMaterial& material = lightmapper.materials[*entry];
    // The constant colour times its scale: (0.5, 0.25, 0.125) * 2 = (1, 0.5, 0.25), normalised
    // with the lightmapper's gamma. No image is kept for the material.
    EXPECT_EQ(material.reflectance, NormalizeColor(Geom::Vec3(1.0f, 0.5f, 0.25f), lightmapper.gamma));
    EXPECT_FALSE(material.images[0][0]);
}

TEST_F(EdMapLightmapScene, StaleRecordsAndUnmatchedCornersLeaveTheMapAlone)
{
    Fill(*map, 0, {Square(0, 0), Square(1, 0), Square(2, 0)});
    MarkVertices(0);
    Lightmapper lightmapper(false, false);
    HashSet<int32_t> used;
    // The stages are run by hand here, so the lightmapper holds smoothed normals and connectivity
    // but no baked pages. The normals must be smoothed before they can be written back.
    map->AddPolygonsToLightmapScene(lightmapper, used);
    lightmapper.SmoothNormals();
    lightmapper.BuildConnectivity();

    // The map changes after the bake: a corner moves, the last polygon goes.
    EdPoly& moved = map->groups[0]->polys[0];
    // Only the position changes. The polygon's plane stays as it was, so the other corners can
    // still be checked against it, while this corner no longer matches the one recorded in the
    // scene and must keep its sentinel normal.
    moved.verts[0].pos = Geom::Vec3(0.5f, 0.5f, 3.0f);
    // The scene still holds triangles with id 2, which now lies past the end of the list, and
    // applying the results must skip them.
    map->groups[0]->polys.RemoveAt(2);
    // Read after the edits above, so that a difference at the end can come from applying the
    // results alone.
    const uint64_t revision = map->groups[0]->polysRevision;
    map->ApplyLightmapResults(lightmapper, false);

    EXPECT_EQ(moved.verts[0].normal, kSentinelNormal);
    for (int32_t k = 1; k < moved.verts.count; ++k)
        EXPECT_TRUE(AlongPlane(moved.verts[k].normal, moved)) << k;
    const EdPoly& kept = map->groups[0]->polys[1];
    for (const EdVertex& v : kept.verts) {
        EXPECT_TRUE(AlongPlane(v.normal, kept));
        EXPECT_EQ(v.lightmapUv, kSentinelLightmapUv);   // not full: coordinates stay
    }
    EXPECT_EQ(map->groups[0]->polys.count, 2);
    EXPECT_NE(map->groups[0]->polysRevision, revision);
}

// The editor's polygons run clockwise seen from their front; the scene's
// triangles must face the same way, whatever the lightmapper takes for front.
TEST_F(EdMapLightmapScene, SceneTrianglesFaceThePolygonsFront)
{
    // Going clockwise, this slope z = x - 3 has the front (-1, 0, 1) / √2. The wall below lies in
    // the plane x = 6 and faces +x. With the square and the patch, four different fronts are
    // tested.
    const EdPoly tilted = Polygon({{3, 0, 0}, {3, 1, 0}, {4, 1, 1}, {4, 0, 1}});
    const EdPoly wall = Polygon({{6, 0, 0}, {6, 0, 1}, {6, 1, 1}, {6, 1, 0}, {6, 0.5f, -0.5f}});
    Fill(*map, 0, {Square(0, 0), tilted, wall, Patch(3, 3, Flat)});
    const EdBrush& group = *map->groups[0];
    ASSERT_EQ(group.polys[0].plane.n, Geom::Vec3(0, 0, 1));
    ASSERT_EQ(group.polys[3].plane.n.z < -0.99f, true);   // rows along +y, columns along +x

    Lightmapper lightmapper(false, false);
    HashSet<int32_t> used;
    map->AddPolygonsToLightmapScene(lightmapper, used);
    // The patch's triangles are added in this step. The flat polygons give 2 + 2 + 3 = 7 fan
    // triangles, so a count above 7 shows that the patch is present too.
    lightmapper.AddPatchGroups();
    ASSERT_GT(lightmapper.triangles.count, 2 + 2 + 3);
    for (const LightmapTriangle& t : lightmapper.triangles) {
        // A negative id marks a triangle that belongs to the patch, which is polygon 3 here.
        const int32_t poly = t.id >= 0 ? t.id : 3;
        EXPECT_TRUE(AlongPlane(lightmapper.normals[t.planeNormal], group.polys[poly])) << poly;
    }
}

TEST_F(EdMapLightmapScene, RebuiltNormalsLieOnThePolygonsFront)
{
    Fill(*map, 0, {Square(0, 0), Polygon({{3, 0, 0}, {3, 1, 0}, {4, 1, 1}, {4, 0, 1}}), Patch(3, 3, Flat)});
    map->RebuildVertexNormals();
    const EdBrush& group = *map->groups[0];
    for (int32_t i = 0; i < 2; ++i)
        for (const EdVertex& v : group.polys[i].verts)
            EXPECT_TRUE(AlongPlane(v.normal, group.polys[i])) << i;
    // The points of the tessellated grid are checked, not the control points. The patch is flat,
    // so each of them shares the plane's normal.
    for (const EdVertex& v : group.polys[2].patchVerts)
        EXPECT_TRUE(AlongPlane(v.normal, group.polys[2]));
}

// A trough curved along x only, with more rows than columns: each point's
// normal is the surface's own there, on the patch's front (-z). Control
// heights 0, 1, 4 make the quadratic span z = x + x² / 2 over 0 <= x <= 2.
TEST_F(EdMapLightmapScene, PatchNormalsReachTheirOwnPoints)
{
    Fill(*map, 0, {Patch(5, 3, Trough)});
    map->RebuildVertexNormals();
    const EdPoly& patch = map->groups[0]->polys[0];
    ASSERT_GT(patch.tessWidth, 2);
    // tessWidth is the number of points in a row, so the quotient is the number of rows. The grid
    // must not be square, or swapped rows and columns could go unnoticed.
    ASSERT_NE(patch.patchVerts.count / patch.tessWidth, patch.tessWidth);
    for (const EdVertex& v : patch.patchVerts) {
        // The slope of z = x + x² / 2 is 1 + x, so the normal on the -z side is (1 + x, 0, -1):
        // (1, 0, -1) at x = 0 and (3, 0, -1) at x = 2.
        Geom::Vec3 surface(1.0f + v.pos.x, 0.0f, -1.0f);
        surface.Normalize();
        // The limit allows about 5.7 degrees, since the grid only approximates the curve. Normals
        // given to the wrong points still fail: those of x = 0 and x = 2 have a dot product of
        // about 0.894.
        EXPECT_GT(Dot(v.normal, surface), 0.995f) << v.pos.x << " " << v.pos.y;
    }
}

TEST_F(EdMapLightmapScene, RebuildVertexNormalsTouchesNoLightmap)
{
    Fill(*map, 0, {Square(0, 0), Square(1, 0)});
    MarkVertices(0);
    // Polygon 0 gets an index of its own and polygon 1 keeps the default -1, so both a reset and a
    // new assignment would show.
    map->groups[0]->polys[0].lightmapIndex = 3;
    map->lightmapPageListCount = 1;
    map->lightmapPages[0].Add(Bitmap(8, 4));

    map->RebuildVertexNormals();
    for (const EdPoly& poly : map->groups[0]->polys)
        for (const EdVertex& v : poly.verts) {
            EXPECT_TRUE(AlongPlane(v.normal, poly));
            EXPECT_EQ(v.lightmapUv, kSentinelLightmapUv);
            // The tangent's exact direction is not tested, just that one was written and is not
            // close to zero.
            EXPECT_EQ(Geom::Vec3(v.tangent.x, v.tangent.y, v.tangent.z).Length() > 0.5f, true);
        }
    EXPECT_EQ(map->groups[0]->polys[0].lightmapIndex, 3);
    EXPECT_EQ(map->groups[0]->polys[1].lightmapIndex, -1);
    EXPECT_EQ(map->lightmapPageListCount, 1);
    ASSERT_EQ(map->lightmapPages[0].count, 1);
    EXPECT_EQ(map->lightmapPages[0][0].Width(), 8);
    // rfind from position 0 tests for a prefix, so the measured time that follows may be anything.
    EXPECT_TRUE(lines.back().rfind("RebuildVertexNormals took ", 0) == 0);
}

// A small lit floor: two squares under a point light.
void LitFloor(EdMap& map, Engine::Light& light)
{
    // Fill appends, so polygons added to group 0 afterwards start at index 2. The light from
    // AddLight stands at height 4, inside the radius of 8, and linear falloff with a positive
    // radius gives it constant weight within its range.
    Fill(map, 0, {Square(0, 0), Square(1, 0)});
    light.lightRadius = 8.0f;
    light.linearFalloff = true;
}

TEST_F(EdMapLightmapScene, AFullBakeOfThreeBasesKeepsTwoPageLists)
{
    LitFloor(*map, AddLight(Engine::Light::LT_POINT));
    MarkVertices(0);
    // The argument false asks for the bake of three bases. Its results fill two lists of equal
    // length, and the third stays empty.
    ASSERT_TRUE(map->BakeLightmaps(false));
    EXPECT_EQ(map->lightmapPageListCount, 2);
    ASSERT_GT(map->lightmapPages[0].count, 0);
    EXPECT_EQ(map->lightmapPages[1].count, map->lightmapPages[0].count);
    EXPECT_TRUE(map->lightmapPages[2].IsEmpty());
    for (const EdPoly& poly : map->groups[0]->polys) {
        EXPECT_EQ(poly.lightmapIndex, 0);
        // The sentinel set before the bake shows that this vertex was given new coordinates.
        for (const EdVertex& v : poly.verts)
            EXPECT_NE(v.lightmapUv, kSentinelLightmapUv);
    }
}

TEST_F(EdMapLightmapScene, ASingleAtlasBakeKeepsOnePageList)
{
    LitFloor(*map, AddLight(Engine::Light::LT_POINT));
    ASSERT_TRUE(map->BakeLightmaps(true));
    EXPECT_EQ(map->lightmapPageListCount, 1);
    EXPECT_GT(map->lightmapPages[0].count, 0);
    EXPECT_TRUE(map->lightmapPages[1].IsEmpty());
}

// The chart of a patch is laid out by its grid parameters, so each point's
// lightmap coordinates are an affine function of its row and column.
TEST_F(EdMapLightmapScene, PatchLightmapCoordinatesFollowItsGrid)
{
    LitFloor(*map, AddLight(Engine::Light::LT_POINT));
    Fill(*map, 0, {Patch(5, 3, Trough)});
    ASSERT_TRUE(map->BakeLightmaps(true));
    // The two squares of LitFloor come first, so the patch is polygon 2.
    const EdPoly& patch = map->groups[0]->polys[2];
    const int32_t w = patch.tessWidth, rows = patch.patchVerts.count / w;
    ASSERT_GT(w, 2);
    ASSERT_NE(rows, w);
    EXPECT_EQ(patch.lightmapIndex, 0);
    auto at = [&](int32_t r, int32_t c) { return patch.patchVerts[r * w + c].lightmapUv; };
    // The steps of one column and one row, taken at the grid's first corner. Neither may be close
    // to zero, or a chart collapsed to a point would pass the test below.
    const Geom::Vec2 alongRow = at(0, 1) - at(0, 0), alongColumn = at(1, 0) - at(0, 0);
    EXPECT_GT(std::fabs(alongRow.x) + std::fabs(alongRow.y), 1e-4f);
    EXPECT_GT(std::fabs(alongColumn.x) + std::fabs(alongColumn.y), 1e-4f);
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < w; ++c) {
            // What is left after predicting the point from the first corner, for example at(2, 1)
            // less at(0, 0), one alongRow and two alongColumn. Both parts are added up, so the
            // chart may lie either way round on the page.
            const Geom::Vec2 off = at(r, c) - at(0, 0) - alongRow * float(c) - alongColumn * float(r);
            EXPECT_LT(std::fabs(off.x) + std::fabs(off.y), 1e-5f) << r << " " << c;
        }
}

// Counts the completions; like the map's own, it clears busy.
struct BakeCompletion {
    void Done()
    {
        // The count is atomic because the completion may run on a worker thread while the test's
        // own thread reads it.
        ++calls;
        // This delegate takes the place of the map's own completion, so without this call the map
        // would stay busy after a successful bake.
        map->ClearBusy();
    }
    EdMap* map;
    std::atomic<int32_t> calls{0};
};

TEST_F(EdMapLightmapScene, AsyncBakeClearsBusyThroughTheCompletion)
{
    LitFloor(*map, AddLight(Engine::Light::LT_POINT));
    // The completion and the lightmapper live on the test's stack and are used by the jobs, so the
    // test must wait for all jobs before it returns.
    BakeCompletion completion{map.get()};
    map->onJobDone = Delegate<void()>::FromMethod(&completion, &BakeCompletion::Done);
    Lightmapper lightmapper(true, true);
    JobSystem& jobs = *JobSystem::Global();
    map->BakeLightmapsAsync(jobs, lightmapper);
    EXPECT_EQ(map->runningBake, &lightmapper);
    jobs.WaitForAll();
    EXPECT_EQ(completion.calls, 1);
    EXPECT_FALSE(map->IsBusy());
    // The asynchronous bake leaves its results in the lightmapper, and the caller writes them to
    // the map once the jobs are done. The argument true makes this a full write, pages included.
    map->ApplyLightmapResults(lightmapper, true);
    EXPECT_EQ(map->lightmapPageListCount, 1);
}

// Cancels the bake once it has started, from the bake's own progress report.
struct CancelOnFirstStage {
    void Report(float, float, const String& caption)
    {
        // Reports with an empty caption are not the start of a stage and are passed over. Later
        // stages would cancel again, which changes nothing about the outcome.
        if (!caption.IsEmpty())
            lightmapper->Cancel();
    }
    Lightmapper* lightmapper;
};

TEST_F(EdMapLightmapScene, AFailedAsyncBakeStillClearsBusy)
{
    LitFloor(*map, AddLight(Engine::Light::LT_POINT));
    BakeCompletion completion{map.get()};
    map->onJobDone = Delegate<void()>::FromMethod(&completion, &BakeCompletion::Done);
    Lightmapper lightmapper(true, true);
    CancelOnFirstStage canceller{&lightmapper};
    lightmapper.progress = Lightmapper::ProgressDelegate::FromMethod(&canceller, &CancelOnFirstStage::Report);
    JobSystem& jobs = *JobSystem::Global();
    map->BakeLightmapsAsync(jobs, lightmapper);
    jobs.WaitForAll();
    // The completion belongs to successful bakes. As Done was not called, busy must have been
    // cleared by the bake's own path for failure.
    EXPECT_EQ(completion.calls, 0);
    EXPECT_FALSE(map->IsBusy());
}

// Counts the stages the bake reports (their captions are not empty).
struct StageLog {
    void Report(float, float, const String& caption)
    {
        if (!caption.IsEmpty())
            stages.fetch_add(1);
    }
    // Atomic, since reports may come from worker threads.
    std::atomic<int32_t> stages{0};
};

TEST_F(EdMapLightmapScene, ACancelBeforeTheBakeStartsIsNotLost)
{
    LitFloor(*map, AddLight(Engine::Light::LT_POINT));
    BakeCompletion completion{map.get()};
    map->onJobDone = Delegate<void()>::FromMethod(&completion, &BakeCompletion::Done);
    Lightmapper lightmapper(true, true);
    StageLog log;
    lightmapper.progress = Lightmapper::ProgressDelegate::FromMethod(&log, &StageLog::Report);
    JobSystem& jobs = *JobSystem::Global();
    // Created before the bake is queued, so the bake cannot start while the hold lasts. It is
    // declared last and so destroyed first, while the lightmapper, the log and the completion
    // still exist.
    EdMapTest::MapJobHold hold(jobs, *map);

    map->BakeLightmapsAsync(jobs, lightmapper);
    map->CancelLightmapBake(jobs, lightmapper);
    // The hold must still be in force after the cancel has returned. Otherwise the bake could have
    // started in between, and the checks below would say nothing about a cancel that comes first.
    ASSERT_TRUE(hold.Holding());
    EXPECT_FALSE(map->IsBusy());
    EXPECT_EQ(completion.calls, 0);
    EXPECT_EQ(log.stages, 0) << "the bake never started";
}

TEST_F(EdMapLightmapScene, CancellingTheBakeWaitsAndClearsBusy)
{
    LitFloor(*map, AddLight(Engine::Light::LT_POINT));
    Lightmapper lightmapper(true, true);
    JobSystem& jobs = *JobSystem::Global();
    map->BakeLightmapsAsync(jobs, lightmapper);
    // The bake may be waiting, running or already finished at this moment, and the map must end in
    // the same state each time. The call must not return while a job can still use the local
    // lightmapper.
    map->CancelLightmapBake(jobs, lightmapper);
    EXPECT_FALSE(map->IsBusy());
    EXPECT_EQ(map->runningBake, nullptr);
    EXPECT_EQ(jobs.QueuedJobCount(0), 0);
}

// A model of two materials: two triangles of a unit square, one submesh
// each.
Ref<ModelFile> TwoMaterialModel(bool isStatic, const char* first, const char* second)
{
    Ref<ModelFile> model(new ModelFile);
    model->header.flags = isStatic ? kModelFlagStatic : 0;
    // The low bit of k is x and the next bit is y, giving (0, 0), (1, 0), (0, 1) and (1, 1). Both
    // triangles share the diagonal from 0 to 3 and wind the same way.
    for (int32_t k = 0; k < 4; ++k) {
        ModelVertex vertex;
        vertex.position[0] = float(k & 1);
        vertex.position[1] = float(k >> 1);
        model->vertices.Add(vertex);
    }
    model->triangles.Add(ModelTriangle{{0, 1, 3}, 0});
    model->triangles.Add(ModelTriangle{{0, 3, 2}, 1});
    for (const char* name : {first, second}) {
        ModelMaterial material;
        material.name = String(name);
        model->materials.Add(material);
    }
    // Submesh s covers triangle s alone and uses material s, so a model has both materials in use.
    for (uint32_t s = 0; s < 2; ++s) {
        ModelSubmesh submesh;
        submesh.material = s;
        submesh.firstTriangle = s;
        submesh.triangleCount = 1;
        model->submeshes.Add(submesh);
    }
    return model;
}

// Model actors whose definition holds a static model enter as instances at
// the actor's place, turn and scale; their materials join the map's table
// and the scene's lighting materials. Other models and unknown names add
// nothing.
TEST_F(EdMapLightmapScene, StaticModelActorsEnterWithTheirMaterials)
{
    Material* glow = cache.GetMaterial(String("glow"));
    ASSERT_NE(glow, nullptr);
    glow->flags = MaterialFlags::kEmissiveOrReflect;
    glow->emissiveColor = Geom::Vec3(1.0f, 0.5f, 0.25f);
    const Ref<ModelFile> rock = TwoMaterialModel(true, "stone", "glow");
    const Ref<ModelFile> walker = TwoMaterialModel(false, "leg", "arm");
    defs.AddDefinition(String("rock"))->model = rock;
    defs.AddDefinition(String("walker"))->model = walker;
    const auto place = [this](const char* model, const Geom::Vec3& origin) {
        auto* actor = static_cast<Engine::Actor*>(map->AddActor(Name("Engine::Actor"), origin));
        actor->renderInfo.modelName = String(model);
        return actor;
    };
    // The two actors that must add nothing come before the rock, so the single instance also
    // proves that they were skipped and not merely placed behind it.
    place("walker", Geom::Vec3(9, 9, 9));
    place("nothing_of_that_name", Geom::Vec3(8, 8, 8));
    Engine::Actor* placed = place("rock", Geom::Vec3(1, 2, 3));
    placed->angles = Geom::Vec3(0.5f, 1.0f, 0.25f);
    placed->scale = 2.0f;

    Lightmapper lightmapper(false, false);
    map->GatherLightmapScene(lightmapper);
    ASSERT_EQ(lightmapper.instances.count, 1);
    const LightmapStaticModelInput& input = lightmapper.instances[0].input;
    // The input refers to the definition's own model object, and its user data leads back to the
    // actor that placed it.
    EXPECT_EQ(input.model, rock.Get());
    EXPECT_EQ(input.userData, placed);
    EXPECT_EQ(input.position, Geom::Vec3(1, 2, 3));
    EXPECT_EQ(input.scale, 2.0f);
    // Built from the same angles as the actor's, so the rows can be compared exactly.
    const Geom::Mat3 turn = Geom::Mat3::FromAngles(0.5f, 1.0f, 0.25f);
    for (int32_t r = 0; r < 3; ++r)
        EXPECT_EQ(input.rotation.rows[r], turn.rows[r]) << r;
    // "stone" has no lighting values of its own, yet it must be entered in both tables just like
    // "glow".
    for (const char* name : {"stone", "glow"}) {
        EXPECT_GE(map->materials.FindIndex(String(name)), 0) << name;
        EXPECT_NE(lightmapper.materialMap.FindValue(String(name)), nullptr) << name;
    }
    for (const char* name : {"leg", "arm"}) {
        EXPECT_LT(map->materials.FindIndex(String(name)), 0) << name;
        EXPECT_EQ(lightmapper.materialMap.FindValue(String(name)), nullptr) << name;
    }
    const int32_t* entry = lightmapper.materialMap.FindValue(String("glow"));
    ASSERT_NE(entry, nullptr);
    // The emissive scale is not set in this test, so the expected colour also relies on its
    // default being 1.
    EXPECT_EQ(lightmapper.materials[*entry].emissive,
              NormalizeColor(Geom::Vec3(1.0f, 0.5f, 0.25f), lightmapper.gamma));
}

}  // namespace
