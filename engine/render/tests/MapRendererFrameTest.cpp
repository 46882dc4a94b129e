// The map render frame on the recording device, over draw buckets the test
// fills itself (the view says its visibility already ran): each draw list
// one multi-draw of merged index ranges, the depth prepass and its program,
// the passes each view kind draws, the statistics of the world pass; and
// the contribution test and the screen rectangles on their own.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/render/VertexFormat.h"
#include "core/system/CVarTable.h"
#include "core/tests/TestFolder.h"
#include "core/object/Package.h"
#include "core/reflect/ClassRegistry.h"
#include "engine/editor/PolyFlags.h"
#include "engine/objects/Brush.h"
#include "engine/objects/EngineClasses.h"
#include "engine/objects/Light.h"
#include "engine/render/MapGeometry.h"
#include "engine/render/tests/RendererTestSupport.h"
#include "engine/resources/map/MapFile.h"

namespace {

constexpr int32_t kPolyCount = 12;
constexpr int32_t kIndicesPerPoly = 6;               // two triangles

const char kMaterials[] =
    "material opaque { shadow_material opaque_shadow }\n"
    "material opaque_shadow { }\n"
    "material glass { blend alpha }\n";

int32_t CountStarting(const std::vector<std::string>& calls, const std::string& prefix)
{
    return int32_t(std::count_if(calls.begin(), calls.end(),
                                 [&prefix](const std::string& call) { return call.rfind(prefix, 0) == 0; }));
}

std::vector<std::string> Starting(const std::vector<std::string>& calls, const std::string& prefix)
{
    std::vector<std::string> matching;
    for (const std::string& call : calls)
        if (call.rfind(prefix, 0) == 0)
            matching.push_back(call);
    return matching;
}

}  // namespace

class MapRendererFrameTest : public RecordingRendererTest {
protected:
    void SetUp() override
    {
        RecordingRendererTest::SetUp();
        map = std::make_unique<MapFile>();
        BuildMap();
        {
            ContentDirectory content;
            renderer->Init(device.get(), commandBuffer.get(), map.get());
        }
        folder.Write("frame.mat", kMaterials);
        ASSERT_TRUE(renderer->materialCache.LoadFile(folder.Path("frame.mat")));
        for (const char* name : {"opaque", "opaque_shadow", "glass"}) {
            Material* material = renderer->materialCache.FindMaterial(String(name));
            ASSERT_NE(material, nullptr) << name;
            material->programs[0] = Ref<RenderProgram>(device->CreateProgram());
            material->programs[0]->SetName(String((std::string("program:") + name).c_str()));
        }
        Material* opaque = renderer->materialCache.FindMaterial(String("opaque"));
        opaque->SetShadowMaterial(renderer->materialCache.FindMaterial(String("opaque_shadow")));
        FillBuckets();
        CVars::r_depth_prepass.value = 1;
        commandBuffer->Flush(false);
        TakeCalls();
    }
    void TearDown() override
    {
        CVars::r_depth_prepass.value = CVars::r_depth_prepass.GetDefault();
        renderer.reset();
        map.reset();                                 // its storage belongs to the core's heap
        RecordingRendererTest::TearDown();
    }

    // Twelve polys of two triangles in one vertex buffer, one lightmap page;
    // materials "opaque", "glass" and one the cache does not know.
    void BuildMap()
    {
        MapFile& map = *this->map;
        map.strings.Add(String("opaque"));
        map.strings.Add(String("glass"));
        map.strings.Add(String("unknown"));
        map.vertexBufferSizes.Add(4 * kPolyCount);
        map.lightmapPages.Resize(1);
        map.polys.Resize(kPolyCount);
        for (int32_t p = 0; p < kPolyCount; ++p) {
            MapPoly& poly = map.polys[p];
            poly.firstTriangle = 2 * p;
            poly.planeIndex = -1;
            poly.numTriangles = 2;
            poly.lightmapPage = -1;
            poly.flags = PF_INVISIBLE;               // what a view collects is what the test files
        }
        // Poly 11 is the square (-0.5, -0.5) to (0.5, 0.5) at clip depth 0.5;
        // the other polys' triangles are never read.
        map.triangles.Resize(2 * kPolyCount);
        const Geom::Vec3 corners[4] = {
            {-0.5f, -0.5f, 0.5f}, {0.5f, -0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}, {-0.5f, 0.5f, 0.5f}};
        for (int32_t i = 0; i < 4; ++i) {
            map.positions.Add(corners[i]);
            MapPackedVertex vertex{};
            vertex.position = i;
            map.packedVertices.Add(vertex);
        }
        map.triangles[22] = MapTriangle{{0, 1, 2}, 11, -1};
        map.triangles[23] = MapTriangle{{0, 2, 3}, 11, -1};
        map.groups.Resize(1);
        map.groups[0].polyCount = kPolyCount;
    }
    // Bucket "opaque": polys 10, 7, 8 without a page, 3 on page 0; "glass":
    // poly 5; "unknown": poly 1.
    void FillBuckets()
    {
        MapRenderer& mapRenderer = renderer->mapRenderer;
        VertexFormat format;
        BuildMapVertexFormat(format);
        mapRenderer.mapBuffers.Resize(1);
        mapRenderer.mapBuffers[0].vertexBuffer = Ref<RenderVertexBuffer>(device->CreateVertexBuffer(48, 0, format));
        mapRenderer.mapBuffers[0].indexBuffer = Ref<RenderIndexBuffer>(device->CreateIndexBuffer(72, 0, false));
        mapRenderer.polyStamps.Resize(kPolyCount);
        mapRenderer.polyFirstIndex.Resize(kPolyCount);
        for (int32_t p = 0; p < kPolyCount; ++p)
            mapRenderer.polyFirstIndex[p] = kIndicesPerPoly * p;
        map->polys[3].lightmapPage = 0;
        mapRenderer.materialBuckets.Resize(3);
        mapRenderer.savedMaterialBuckets.Resize(3);
        const std::vector<std::vector<int32_t>> lists[3] = {{{10, 7, 8}, {3}}, {{5}, {}}, {{1}, {}}};
        for (int32_t j = 0; j < 3; ++j) {
            MaterialBucket& bucket = mapRenderer.materialBuckets[j];
            bucket.materialIndex = j;
            bucket.drawLists.Resize(2);
            mapRenderer.savedMaterialBuckets[j].materialIndex = j;
            mapRenderer.savedMaterialBuckets[j].drawLists.Resize(2);
            for (int32_t l = 0; l < 2; ++l)
                for (const int32_t p : lists[j][l]) {
                    bucket.drawLists[l].Add(p);
                    ++bucket.visibleCount;
                }
        }
    }
    RenderView View(int32_t flags)
    {
        RenderView view;
        view.viewMatrix = Geom::Mat4::Identity;
        view.viewAxes = Geom::Mat4::Identity;
        view.projection = Geom::Mat4::Identity;
        view.cameraExtra = Geom::Mat4::Identity;
        view.viewProjection = Geom::Mat4::Identity;
        Geom::Frustum::FromViewProjection(view.frustum, view.viewProjection);
        view.viewport = Rect(0, 0, 64, 48);
        view.flags = RenderViewFlags::kVisibilityStarted | flags;
        return view;
    }
    // One frame of the view; the device calls it recorded.
    std::vector<std::string> Frame(int32_t flags)
    {
        renderer->mapRenderer.RenderMap(View(flags));
        commandBuffer->Flush(true);
        return TakeCalls();
    }

    std::unique_ptr<MapFile> map;
    TestFolder folder;
};

TEST_F(MapRendererFrameTest, NeighbouringPolysOfAListMergeIntoOneMultiDraw)
{
    CVars::r_depth_prepass.value = 0;
    const std::vector<std::string> calls = Frame(0);
    const std::vector<std::string> expected = {"MultiDrawIndexed(3, [42+12, 60+6])", "MultiDrawIndexed(3, [18+6])",
                                               "MultiDrawIndexed(3, [30+6])"};
    EXPECT_EQ(Starting(calls, "MultiDraw"), expected);
    const Array<int32_t>& sorted = renderer->mapRenderer.materialBuckets[0].drawLists[0];
    EXPECT_EQ(std::vector<int32_t>(sorted.begin(), sorted.end()), (std::vector<int32_t>{7, 8, 10}));
}

// A material with "shader_param" starts each bucket at zero; a poly past the
// world's group takes the parameter of the brush that owns its group before
// its list draws, and a group owned by anything else sets nothing.
TEST_F(MapRendererFrameTest, BrushPolysSetTheShaderParameterOfTheirBrush)
{
    CVars::r_depth_prepass.value = 0;
    InitEngineClasses();
    auto* package = static_cast<Core::Package*>(ClassRegistry::Get()->CreateObject(Name("Core::Package")));
    package->AddRef();
    auto* brush = static_cast<Engine::Brush*>(package->CreateObject(Name("Engine::Brush"), false));
    Core::Object* actor = package->CreateObject(Name("Engine::Actor"), false);
    ASSERT_NE(brush, nullptr);
    ASSERT_NE(actor, nullptr);
    brush->shaderParam = Geom::Vec4(0.25f, 0.5f, 0.75f, 1.0f);
    MaterialParam param;
    param.name = String("shader_param");
    param.kind = 4;
    renderer->materialCache.FindMaterial(String("opaque"))->params.Add(param);
    // Polys 10 and 11 are group 1's, the brush's; the rest the world's.
    map->groups[0].polyCount = 10;
    map->groups.Resize(2);
    map->groups[1].firstPoly = 10;
    map->groups[1].polyCount = 2;
    map->polyGroup.Resize(kPolyCount);
    for (int32_t p = 0; p < kPolyCount; ++p)
        map->polyGroup[p] = p < 10 ? 0 : 1;

    struct Row {
        const char* owner;
        Core::Object* object;
        std::vector<std::string> uniforms;          // "shader_param" reads location 12
    };
    const Row rows[] = {
        {"the brush", brush, {"SetUniformVec4(12, [0, 0, 0, 0])", "SetUniformVec4(12, [0.25, 0.5, 0.75, 1])"}},
        {"a plain actor", actor, {"SetUniformVec4(12, [0, 0, 0, 0])"}},
        {"nothing", nullptr, {"SetUniformVec4(12, [0, 0, 0, 0])"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.owner);
        map->groups[1].owner = Ref<Core::Object>(row.object);
        const std::vector<std::string> calls = Frame(0);
        std::vector<std::string> uniforms;
        for (const std::string& call : calls) {
            if (call.rfind("SetUniformVec4(12,", 0) == 0)
                uniforms.push_back(call);
            if (call == "MultiDrawIndexed(3, [42+12, 60+6])")
                break;                               // the list with the brush's poly 10
        }
        EXPECT_EQ(uniforms, row.uniforms);
    }
    map->groups[1].owner = Ref<Core::Object>();
    package->Release();
    ShutdownEngineClasses();
}

// The prepass draws the opaque lists first with a program of its own, made
// once; the opaque pass then tests for equal depth.
TEST_F(MapRendererFrameTest, ThePrepassProgramIsMadeOnFirstUseOnlyAndTheOpaquePassTestsEquality)
{
    CVars::r_depth_prepass.value = 0;
    std::vector<std::string> calls = Frame(0);
    EXPECT_FALSE(renderer->mapRenderer.depthPrepassProgram);
    EXPECT_EQ(CountStarting(calls, "CreateProgram"), 0);
    EXPECT_EQ(CountStarting(calls, "SetDepthFunc(2)"), 0);

    CVars::r_depth_prepass.value = 1;
    calls = Frame(0);
    ASSERT_TRUE(renderer->mapRenderer.depthPrepassProgram);
    EXPECT_EQ(CountStarting(calls, "CreateProgram"), 1);
    const std::vector<std::string> draws = Starting(calls, "MultiDraw");
    const std::vector<std::string> expected = {"MultiDrawIndexed(3, [42+12, 60+6])", "MultiDrawIndexed(3, [18+6])",
                                               "MultiDrawIndexed(3, [42+12, 60+6])", "MultiDrawIndexed(3, [18+6])",
                                               "MultiDrawIndexed(3, [30+6])"};
    EXPECT_EQ(draws, expected);
    EXPECT_EQ(CountStarting(calls, "SetDepthFunc(2)"), 1);
    EXPECT_EQ(CountStarting(calls, "SetColorMask(0)"), 1);

    RenderProgram* program = renderer->mapRenderer.depthPrepassProgram.Get();
    calls = Frame(0);
    EXPECT_EQ(CountStarting(calls, "CreateProgram"), 0);
    EXPECT_EQ(renderer->mapRenderer.depthPrepassProgram.Get(), program);
}

// Each drawn bucket binds its material once; the unknown material's bucket
// counts in the statistics and draws nothing.
TEST_F(MapRendererFrameTest, EachViewKindDrawsItsPassesWithOneBindPerBucket)
{
    struct Row {
        const char* name;
        int32_t flags;
        int32_t prepass;
        std::vector<std::string> programs;           // bound by the materials, in order
        int32_t draws;
    };
    const Row rows[] = {
        {"full view", 0, 0, {"program:opaque", "program:glass"}, 3},
        {"full view, prepass", 0, 1, {"program:opaque", "program:glass"}, 5},
        {"opaque world only", RenderViewFlags::kOpaqueWorldOnly, 1, {"program:opaque"}, 4},
        {"shadow view", RenderViewFlags::kShadowView, 1, {"program:opaque_shadow"}, 2},
    };
    for (const Row& row : rows) {
        CVars::r_depth_prepass.value = row.prepass;
        renderer->ResetFrameStats();
        const std::vector<std::string> calls = Frame(row.flags);
        std::vector<std::string> programs;
        for (const std::string& call : Starting(calls, "SetProgram(program:"))
            programs.push_back(call.substr(11, call.size() - 12));
        EXPECT_EQ(programs, row.programs) << row.name;
        EXPECT_EQ(CountStarting(calls, "MultiDraw"), row.draws) << row.name;
        const RenderFrameStats& stats = renderer->GetFrameStats();
        EXPECT_EQ(stats.words[RenderFrameStats::kVisibleWorldPolys], 6u) << row.name;
        EXPECT_EQ(stats.words[RenderFrameStats::kMaterialBatches], 3u) << row.name;
    }
}

// A list whose buffer record has no buffer, or that has no record at all
// (the map's buffers were never made), draws nothing.
TEST_F(MapRendererFrameTest, AListWithoutBuffersDrawsNothing)
{
    for (const bool recordLeft : {true, false}) {
        if (recordLeft)
            renderer->mapRenderer.mapBuffers[0].indexBuffer = Ref<RenderIndexBuffer>();
        else
            renderer->mapRenderer.mapBuffers.Clear();
        const std::vector<std::string> calls = Frame(0);
        EXPECT_EQ(CountStarting(calls, "MultiDraw"), 0) << recordLeft;
        EXPECT_EQ(CountStarting(calls, "SetProgram(program:"), 2) << "the materials are still bound";
    }
}

// The wireframe lines and collision capsules are debug primitives beside
// the world: the world's draws stay as they are.
TEST_F(MapRendererFrameTest, DebugSettingsLeaveTheWorldsDrawsAsTheyAre)
{
    const std::vector<std::string> plain = Starting(Frame(0), "MultiDraw");
    CVars::r_wireframe.value = 1;
    CVars::r_collision.value = 1;
    CVars::r_colorize_islands.value = 1;
    const std::vector<std::string> debug = Starting(Frame(0), "MultiDraw");
    CVars::r_wireframe.value = 0;
    CVars::r_collision.value = 0;
    CVars::r_colorize_islands.value = 0;
    EXPECT_EQ(debug, plain);
    EXPECT_EQ(plain.size(), 5u);
}

TEST(MapRendererContributionTest, ActorsBelowOneHundredFiftiethOfTheScreenAreCulled)
{
    Geom::Mat4 projection;
    projection.SetPerspective(90.0f, 1.0f, 1.0f, 4096.0f);   // x and y scale 1, w the depth
    struct Row {
        float distance;                              // from the eye to the box centre
        float radius;                                // half the box's diagonal
        bool culled;
    };
    const Row rows[] = {
        {300.0f, 0.99f, true},   {300.0f, 1.01f, false},    // 2 r / d against 1/150
        {0.5f, 0.0033f, true},   {0.5f, 0.0034f, false},    // the depth is at least 1
        {3000.0f, 9.9f, true},   {3000.0f, 10.1f, false},
    };
    const Geom::Vec3 eye(10.0f, 20.0f, 30.0f);
    for (const Row& row : rows) {
        const Geom::Vec3 centre = eye + Geom::Vec3(0.0f, row.distance, 0.0f);
        const Geom::Vec3 half(row.radius, 0.0f, 0.0f);
        const Geom::Box3 box(centre - half, centre + half);
        EXPECT_EQ(MapRenderer::IsContributionCulled(eye, box, projection), row.culled)
            << row.distance << " " << row.radius;
    }
}

// Identity view-projection: clip x and y -1..1 span the 64 x 48 viewport.
TEST_F(MapRendererFrameTest, TheBackdropRectangleSpansTheVisibleSkyPolysInsideTheViewport)
{
    MapRenderer& mapRenderer = renderer->mapRenderer;
    const RenderView view = View(0);
    Rect rect(-1, -1, -1, -1);
    mapRenderer.ComputeBackdropScissor(rect, view.frustum, view.viewport, view.viewProjection);
    EXPECT_EQ(rect, Rect(0, 0, 0, 0)) << "no sky poly";

    mapRenderer.visibleSkyPolys.Add(11);
    mapRenderer.ComputeBackdropScissor(rect, view.frustum, view.viewport, view.viewProjection);
    EXPECT_EQ(rect, Rect(16, 12, 33, 25));

    map->positions[0] = Geom::Vec3(-3.0f, -3.0f, 0.5f);   // clipped at the viewport's left and bottom
    mapRenderer.ComputeBackdropScissor(rect, view.frustum, view.viewport, view.viewProjection);
    EXPECT_EQ(rect, Rect(0, 12, 49, 36));

    mapRenderer.mapFile = nullptr;
    mapRenderer.ComputeBackdropScissor(rect, view.frustum, view.viewport, view.viewProjection);
    EXPECT_EQ(rect, view.viewport) << "without a map";
}

TEST_F(MapRendererFrameTest, TheBoxRectangleIsTheViewportAroundTheEyeAndEmptyOutsideTheView)
{
    MapRenderer& mapRenderer = renderer->mapRenderer;
    const RenderView view = View(0);
    struct Row {
        const char* name;
        Geom::Vec3 point;
        Geom::Box3 box;
        bool shows;
        Rect rect;
    };
    const Geom::Box3 square(Geom::Vec3(-0.5f, -0.5f, 0.25f), Geom::Vec3(0.5f, 0.5f, 0.75f));
    const Row rows[] = {
        {"point inside", Geom::Vec3(0.0f, 0.0f, 0.5f), square, true, view.viewport},
        {"in view", Geom::Vec3(0.0f, 0.0f, -5.0f), square, true, Rect(16, 12, 33, 25)},
        {"beside the view", Geom::Vec3(0.0f, 0.0f, -5.0f),
         Geom::Box3(Geom::Vec3(2.0f, 2.0f, 0.25f), Geom::Vec3(3.0f, 3.0f, 0.75f)), false, Rect(0, 0, 0, 0)},
        {"empty box", Geom::Vec3(0.0f, 0.0f, 0.5f), Geom::Box3(), false, Rect(-1, -1, -1, -1)},
    };
    for (const Row& row : rows) {
        Rect rect(-1, -1, -1, -1);
        EXPECT_EQ(mapRenderer.ComputeBoxScissor(row.point, view.frustum, row.box, view.viewProjection, view.viewport,
                                                rect),
                  row.shows)
            << row.name;
        EXPECT_EQ(rect, row.rect) << row.name;
    }
}

// The backdrop scene is drawn first, inside the sky's rectangle, from the
// backdrop's origin with the main orientation; then everything but the
// first target is cleared for the main scene, which follows.
TEST_F(MapRendererFrameTest, AVisibleSkyPolyDrawsTheBackdropSceneOnceInsideItsRectangle)
{
    MapRenderer& mapRenderer = renderer->mapRenderer;
    Engine::Backdrop backdrop;
    backdrop.origin = Geom::Vec3(100.0f, 200.0f, 300.0f);
    mapRenderer.backdropActor = &backdrop;
    mapRenderer.visibleSkyPolys.Add(11);
    mapRenderer.backdropVisible = true;
    CVars::r_depth_prepass.value = 0;
    const int32_t stamp = mapRenderer.frameStamp;
    std::vector<std::string> calls = Frame(RenderViewFlags::kOpaqueWorldOnly);
    mapRenderer.backdropActor = nullptr;

    // The main view's visibility was started (flag 8): the one scene that
    // culled a view and advanced the stamp is the backdrop's, from its origin
    // with the main view's flag 4 alone.
    EXPECT_EQ(renderer->GetFrameStats().words[RenderFrameStats::kScenes], 1u);
    EXPECT_EQ(mapRenderer.frameStamp, stamp + 1);
    EXPECT_EQ(mapRenderer.cullView.flags, RenderViewFlags::kOpaqueWorldOnly);
    EXPECT_EQ(mapRenderer.cullView.eye, backdrop.origin);
    EXPECT_GE(renderer->GetFrameStats().words[RenderFrameStats::kBackdropViews], 1u);
    EXPECT_EQ(mapRenderer.backdropDepth, 0);
    const auto at = [&calls](const std::string& call) {
        return std::find(calls.begin(), calls.end(), call) - calls.begin();
    };
    const auto scissor = at("SetScissor(16, 12, 33, 25)");
    const auto backdropClear = at("Clear(6)");
    const auto targetsCleared = at("Clear(7)");
    const auto firstMainDraw = at("MultiDrawIndexed(3, [42+12, 60+6])");
    ASSERT_LT(size_t(firstMainDraw), calls.size());
    EXPECT_LT(scissor, backdropClear);
    EXPECT_LT(backdropClear, targetsCleared);
    EXPECT_LT(targetsCleared, firstMainDraw);
    std::string before, after;
    for (auto i = targetsCleared; i-- > 0 && before.empty();)
        if (calls[size_t(i)].rfind("SetDrawBuffers(", 0) == 0)
            before = calls[size_t(i)];
    for (size_t i = size_t(targetsCleared); i < calls.size() && after.empty(); ++i)
        if (calls[i].rfind("SetDrawBuffers(", 0) == 0)
            after = calls[i];
    EXPECT_EQ(before, "SetDrawBuffers(14)");
    EXPECT_EQ(after, "SetDrawBuffers(15)");
    EXPECT_EQ(mapRenderer.materialBuckets[0].visibleCount, 4) << "the sets were swapped back";
    EXPECT_EQ(mapRenderer.savedMaterialBuckets[0].visibleCount, 0);

    // A shadow view has no backdrop; an empty rectangle draws none.
    struct Row {
        const char* name;
        int32_t flags;
        int32_t skyPolys;
        uint32_t backdropViews;
    };
    const Row rows[] = {{"shadow view", RenderViewFlags::kShadowView, 1, 0u},
                        {"empty rectangle", RenderViewFlags::kOpaqueWorldOnly, 0, 1u}};
    for (const Row& row : rows) {
        renderer->ResetFrameStats();
        mapRenderer.backdropActor = &backdrop;
        mapRenderer.backdropVisible = true;
        mapRenderer.visibleSkyPolys.Clear();
        if (row.skyPolys)
            mapRenderer.visibleSkyPolys.Add(11);
        Frame(row.flags);
        mapRenderer.backdropActor = nullptr;
        EXPECT_EQ(renderer->GetFrameStats().words[RenderFrameStats::kScenes], 0u) << row.name << ": no backdrop scene";
        EXPECT_EQ(renderer->GetFrameStats().words[RenderFrameStats::kBackdropViews], row.backdropViews) << row.name;
    }
}
