// The model pass on the recording device: sorting by instance hash and
// distance, instanced batches of 22 that never mix files, lightmaps, flags
// or override names, skinned models alone, the translucent list far to near
// (kept by shadow and opaque-only views), and the ground shadows of the
// nearest 100 casters, projected only when a non-static model follows.
#include <algorithm>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/render/CommandBufferLayouts.h"
#include "core/io/MemoryStream.h"
#include "engine/render/tests/ModelSceneSupport.h"
#include "engine/render/tests/RendererTestSupport.h"
#include "engine/runtime/host/HostModules.h"

namespace {

// A second material for the override tests, another colour of the same shaders.
constexpr const char kOtherMaterial[] =
    "material \"fixture/other\" {\n"
    "    vertex \"Fixture/model.vert\"\n"
    "    fragment \"Fixture/model.frag\"\n"
    "    constant color 1 0 0 1\n"
    "}\n";

// Rebuilds the text the recording device logs for an instanced draw, so tests compare whole
// strings: Instanced(18, 18, 22) gives "DrawIndexedInstanced(3, 18, 18, 22)", that is first index,
// index count and instances after the fixed 3.
std::string Instanced(int32_t first, int32_t count, int32_t instances)
{
    return "DrawIndexedInstanced(3, " + std::to_string(first) + ", " + std::to_string(count) + ", " +
           std::to_string(instances) + ")";
}

// The same for a draw without instances. The bracket right after "DrawIndexed" matters: searches
// for "DrawIndexed(" rely on it to leave the instanced calls out.
std::string Single(int32_t first, int32_t count)
{
    return "DrawIndexed(3, " + std::to_string(first) + ", " + std::to_string(count) + ")";
}

}  // namespace

// Each test puts models in the visible list by hand, sorts and renders them, and then reads the
// result from the device's call texts and from the lists the map renderer leaves behind. Nothing
// is compared as pixels.
class MapRendererModelsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The host modules run before anything else is made, and TearDown stops them only after
        // everything else has been released.
        HostModules::Start(1);
        device = std::make_unique<StatsDevice>();
        commandBuffer = std::make_unique<CommandBufferPosColorUv>();
        renderer = std::make_unique<Renderer>();
        // Not named again, so it matters only by its lifetime: it has to live until the material
        // file below is loaded.
        ContentDirectory content;
        renderer->Init(device.get(), commandBuffer.get(), nullptr);
        ASSERT_TRUE(renderer->materialCache.LoadFile(String(ModelScene::kMaterialFile)));
        // The size less one leaves the terminating zero of the literal out of the stream, so the
        // parser sees only the text.
        MemoryStream other = MemoryStream::FromBuffer(kOtherMaterial, int32_t(sizeof(kOtherMaterial) - 1));
        ASSERT_TRUE(renderer->materialCache.LoadFile(String("other.mat"), &other));
        // With the eye at the origin and identity axes, a model at (x, 0, 0) is exactly x away,
        // which lets the tests read distances straight from the origins they choose.
        view.eye = Geom::Vec3(0.0f, 0.0f, 0.0f);
        view.viewMatrix = Geom::Mat4::Identity;
        view.viewAxes = Geom::Mat4::Identity;
        view.projection.SetPerspective(90.0f, 4.0f / 3.0f, 1.0f, 4096.0f);
        view.cameraExtra = view.projection;
        view.viewProjection = view.projection;
        // The frustum is derived from the combined matrix, so that one is set first. It equals the
        // projection because the view matrix is identity.
        Geom::Frustum::FromViewProjection(view.frustum, view.viewProjection);
        view.viewport = Rect(0, 0, 64, 48);
    }
    void TearDown() override
    {
        // Released from users to providers: actors and files hold models and their buffers, the
        // renderer was given raw pointers to the command buffer and the device, and so the device
        // goes after all of them.
        actors.Clear();
        files.clear();
        renderer.reset();
        commandBuffer.reset();
        device.reset();
        HostModules::Stop();
    }

    MapRenderer& Map() { return renderer->mapRenderer; }
    // A cube file with its render data and materials made.
    Ref<ModelFile> File(bool isStatic, int32_t submeshes = 1, bool skinned = false)
    {
        ContentDirectory content;
        // A cube has 12 triangles, so 36 indices in all. With one submesh a draw covers (0, 36),
        // with two they are (0, 18) and (18, 18), the ranges the tests expect.
        Ref<ModelFile> file = ModelScene::MakeCube(8.0f, isStatic, submeshes, skinned);
        file->CreateRenderData(*device, renderer->materialCache, String());
        // An unresolved material is reported here, at its cause, rather than later as a draw that
        // is missing from the log.
        EXPECT_NE(file->materials[0].resolved, nullptr);
        // This extra reference keeps the file and its buffers alive until TearDown, even when a
        // test drops its own.
        files.push_back(file);
        return file;
    }
    // Goes straight into the visible list, past any visibility test, so what is drawn depends only
    // on the sorting and the pass.
    Engine::Model* Add(const Ref<ModelFile>& file, const Geom::Vec3& origin, const char* override = "")
    {
        Engine::Model* model = actors.Add(file, origin);
        model->modelMaterialOverride = String(override);
        // An empty name means no override and resolves nothing. Otherwise the file's materials are
        // resolved under that name into the model's own array, so models sharing a file can
        // differ.
        if (*override)
            file->ResolveMaterials(*device, model->modelMaterialOverride, model->overrideMaterials);
        // Every actor is listed with the same 0, so an order by distance can only come from the
        // sort working it out from the origins.
        Map().visibleActors.Add(VisibleActor{model, 0.0f});
        return model;
    }
    // Sorted and drawn with the flags; the replayed calls.
    std::vector<std::string> Render(int32_t mode, int32_t viewFlags = 0)
    {
        // Set before both steps, since the sort and the pass read the same view. The member keeps
        // its value between calls, so the default 0 also resets what an earlier call left.
        view.flags = viewFlags;
        // Sorted outside the replay, so the returned calls are those of the pass alone.
        Map().SortModels(view);
        return Replay([&] { Map().RenderModels(view, mode); });
    }
    template <typename Body>
    std::vector<std::string> Replay(Body body)
    {
        // Anything still queued is pushed to the device and its calls thrown away, so set-up work
        // cannot show up in the result. The flush after the body then brings out the body's own
        // commands before they are taken.
        commandBuffer->Flush(false);
        device->TakeCalls();
        body();
        commandBuffer->Flush(false);
        return device->TakeCalls();
    }
    // The bare prefix "Draw" keeps instanced and plain draws alike, in the order they were made.
    static std::vector<std::string> Draws(const std::vector<std::string>& calls)
    {
        std::vector<std::string> draws;
        for (const std::string& call : calls)
            if (call.rfind("Draw", 0) == 0)
                draws.push_back(call);
        return draws;
    }
    // The vertex buffer bound at each draw.
    static std::vector<std::string> DrawnBuffers(const std::vector<std::string>& calls)
    {
        std::vector<std::string> buffers;
        // Remembers the last binding, since a buffer stays bound over several draws: two submeshes
        // after one bind give the same entry twice. A draw before any bind would give an empty
        // text.
        std::string bound;
        for (const std::string& call : calls) {
            if (call.rfind("SetVertexBuffer(", 0) == 0)
                bound = call;
            else if (call.rfind("Draw", 0) == 0)
                buffers.push_back(bound);
        }
        return buffers;
    }
    // The whole bind call is rebuilt from the buffer's name, because equal cubes give equal draw
    // texts and only the buffer tells their files apart. Needs a file whose render data is made.
    static std::string BufferOf(const ModelFile& file)
    {
        return "SetVertexBuffer(" + std::string(file.vertexBuffer->GetName().CStr()) + ")";
    }

    std::unique_ptr<StatsDevice> device;
    std::unique_ptr<CommandBufferPosColorUv> commandBuffer;
    std::unique_ptr<Renderer> renderer;
    std::vector<Ref<ModelFile>> files;
    ModelScene::Actors actors;
    RenderView view;
};

// One model over the limit of 22 forces a second batch, and two submeshes show the nesting: a
// batch draws all its submeshes before the next batch starts.
TEST_F(MapRendererModelsTest, TwentyThreeIdenticalStaticModelsDrawInstancesOf22And1PerSubmesh)
{
    const Ref<ModelFile> file = File(true, 2);
    for (int32_t i = 0; i < 23; ++i)
        Add(file, Geom::Vec3(100.0f, float(i), 0.0f));
    renderer->ResetFrameStats();

    const std::vector<std::string> draws = Draws(Render(0));

    EXPECT_EQ(draws, (std::vector<std::string>{Instanced(0, 18, 22), Instanced(18, 18, 22), Instanced(0, 18, 1),
                                               Instanced(18, 18, 1)}));
    // The count is of models, not of draws or submeshes: 22 + 1 = 23, although 46 submesh
    // instances were drawn.
    EXPECT_EQ(renderer->GetFrameStats().words[RenderFrameStats::kModelsDrawn], 23u);
}

// Sorted by hash, each override name is one run; listed with equal keys,
// alternating names still never join a batch; equal texts do.
TEST_F(MapRendererModelsTest, ModelsWithDifferentOverrideNamesNeverShareADraw)
{
    const Ref<ModelFile> file = File(true);
    Engine::Model* plain[2] = {Add(file, Geom::Vec3(100, 0, 0)), Add(file, Geom::Vec3(100, 20, 0))};
    Engine::Model* other[2] = {Add(file, Geom::Vec3(100, 40, 0), "fixture/other"),
                               Add(file, Geom::Vec3(100, 60, 0), "fixture/other")};
    // Two batches of two, one for each name. All four models share one file, so only the override
    // can have split them.
    EXPECT_EQ(Draws(Render(0)), (std::vector<std::string>{Instanced(0, 36, 2), Instanced(0, 36, 2)}));

    // The list is filled by hand as plain, other, plain, other, all with key 7. This leaves the
    // sort out and shows that the pass itself compares the names instead of trusting equal keys.
    Map().modelList.Clear();
    for (int32_t i = 0; i < 2; ++i) {
        Map().modelList.Add(ModelEntry{plain[i], 7});
        Map().modelList.Add(ModelEntry{other[i], 7});
    }
    view.flags = 0;
    EXPECT_EQ(Draws(Replay([&] { Map().RenderModels(view, 0); })),
              (std::vector<std::string>(4, Instanced(0, 36, 1))));
}

TEST_F(MapRendererModelsTest, BatchesSplitOnFileLightmapAndRenderFlags)
{
    // Two cubes of the same shape, so their draws read the same in the log and the bound buffers
    // must show which one was used.
    const Ref<ModelFile> first = File(true);
    const Ref<ModelFile> second = File(true);
    Engine::Model* a = Add(first, Geom::Vec3(100, 0, 0));
    Engine::Model* b = Add(second, Geom::Vec3(100, 10, 0));
    Engine::Model* c = Add(first, Geom::Vec3(100, 20, 0));
    Engine::Model* d = Add(first, Geom::Vec3(100, 30, 0));
    // Both c and d use the same file as a; c differs from it by its lightmap and d by its render
    // flags.
    c->renderInfo.lightmapIndex = 3;
    d->modelRenderFlags = 4;
    view.flags = 0;
    Map().modelList.Clear();
    // The keys are equal, so only the pass's own comparison can split. From a to b the file
    // changes and from d to a only the flags do. The second a must not join the first, as only
    // neighbours form a batch.
    for (Engine::Model* model : {a, b, c, d, a})
        Map().modelList.Add(ModelEntry{model, 1});
    const std::vector<std::string> calls = Replay([&] { Map().RenderModels(view, 0); });
    EXPECT_EQ(Draws(calls), (std::vector<std::string>(5, Instanced(0, 36, 1))));
    EXPECT_EQ(DrawnBuffers(calls), (std::vector<std::string>{BufferOf(*first), BufferOf(*second), BufferOf(*first),
                                                             BufferOf(*first), BufferOf(*first)}));
}

// Static models first whatever their keys; skinned ones one draw per
// submesh each, the rest of the non-static ones batched.
TEST_F(MapRendererModelsTest, SkinnedModelsAreDrawnAloneAfterTheStaticOnes)
{
    const Ref<ModelFile> skinned = File(false, 2, true);
    const Ref<ModelFile> rigid = File(false);
    const Ref<ModelFile> still = File(true);
    // The three kinds are added mixed, so the order seen in the log comes from the sort and not
    // from the insertion.
    Add(skinned, Geom::Vec3(100, 0, 0));
    Add(rigid, Geom::Vec3(100, 10, 0));
    Add(skinned, Geom::Vec3(100, 20, 0));
    Add(still, Geom::Vec3(100, 30, 0));
    Add(rigid, Geom::Vec3(100, 40, 0));
    Add(still, Geom::Vec3(100, 50, 0));

    const std::vector<std::string> calls = Render(0);

    const std::vector<std::string> draws = Draws(calls);
    // Six draws: one for the static pair, one for the rigid pair, and two submeshes for each of
    // the two skinned models.
    ASSERT_EQ(draws.size(), 6u);
    EXPECT_EQ(draws[0], Instanced(0, 36, 2));
    // The static and the rigid pair have the same draw text, so the buffer proves that the static
    // one came first.
    EXPECT_EQ(DrawnBuffers(calls)[0], BufferOf(*still));
    // The rest in hash order: the rigid pair in one draw, each skinned model alone.
    EXPECT_EQ(std::count(draws.begin(), draws.end(), Instanced(0, 36, 2)), 2);
    // Counted rather than placed, because the hash decides whether the skinned models come before
    // or after the rigid pair.
    EXPECT_EQ(std::count(draws.begin(), draws.end(), Single(0, 18)), 2);
    EXPECT_EQ(std::count(draws.begin(), draws.end(), Single(18, 18)), 2);
}

TEST_F(MapRendererModelsTest, TranslucentModelsAreDrawnFarToNearAndShadowOrOpaqueOnlyViewsKeepTheirList)
{
    // A file each, so that the bound buffers identify the three models in the draw log.
    Ref<ModelFile> flagged[3] = {File(false), File(false), File(false)};
    flagged[2]->header.flags |= 2;                   // translucent by its file
    Engine::Model* models[3] = {Add(flagged[0], Geom::Vec3(100, 0, 0)), Add(flagged[1], Geom::Vec3(300, 0, 0)),
                                Add(flagged[2], Geom::Vec3(200, 0, 0))};
    // Two models are translucent by their own flag and the third by its file's flag. Both ways
    // must lead to the same list, at distances 100, 300 and 200.
    models[0]->modelRenderFlags = 1;
    models[1]->modelRenderFlags = 1;
    const auto order = [this] {
        std::vector<Engine::Model*> listed;
        for (const ModelEntry& entry : Map().translucentModels)
            listed.push_back(entry.model);
        return listed;
    };

    const std::vector<std::string> calls = Render(ModelPassFlags::kTranslucent);
    EXPECT_EQ(order(), (std::vector<Engine::Model*>{models[1], models[2], models[0]}));
    EXPECT_EQ(DrawnBuffers(calls),
              (std::vector<std::string>{BufferOf(*flagged[1]), BufferOf(*flagged[2]), BufferOf(*flagged[0])}));

    // Moved from nearest to farthest, so any rebuilding of the translucent list would put it
    // first. The unchanged order in the loop shows the list was kept.
    models[0]->origin = Geom::Vec3(1000, 0, 0);
    for (const int32_t flags : {RenderViewFlags::kShadowView, RenderViewFlags::kOpaqueWorldOnly}) {
        view.flags = flags;
        Map().SortModels(view);
        EXPECT_EQ(order(), (std::vector<Engine::Model*>{models[1], models[2], models[0]})) << flags;
        // All three models are translucent, so none of them may turn up in the other list in these
        // views.
        EXPECT_TRUE(Map().modelList.IsEmpty()) << flags;
    }
    view.flags = 0;
    // A plain view sorts again and takes in the move: 1000, 300, 200.
    Map().SortModels(view);
    EXPECT_EQ(order(), (std::vector<Engine::Model*>{models[0], models[1], models[2]}));
}

// 101 static casters in random order and one non-static model: the nearest
// 100 get cells 0 to 99 of the atlas and a projected box each.
TEST_F(MapRendererModelsTest, TheNearestHundredCastersGetAtlasCellsAndBoxesAndTheFarthestNone)
{
    const Ref<ModelFile> caster = File(true);
    // Entry 0 is the top of the shadow range and entry 1 the bottom. They must differ for the
    // model to cast at all.
    caster->groundShadow[0] = 0.0f;
    caster->groundShadow[1] = -20.0f;
    // The distances 100 to 200, each once, so exactly one caster is over the limit and it is known
    // which: the one at 200.
    std::vector<int32_t> distances(101);
    for (int32_t i = 0; i < 101; ++i)
        distances[size_t(i)] = 100 + i;
    // A constant seed gives the same shuffle on every run of the same build, so a failure can be
    // repeated.
    std::shuffle(distances.begin(), distances.end(), std::mt19937(5));
    Engine::Model* farthest = nullptr;
    for (const int32_t distance : distances) {
        Engine::Model* model = Add(caster, Geom::Vec3(float(distance), 0.0f, 0.0f));
        if (distance == 200)
            farthest = model;
    }
    // About 153 away, well among the nearest hundred. If it counted as a caster, the list would no
    // longer hold x = 100 + i at each index.
    Add(File(false), Geom::Vec3(150, 30, 0));
    // A named depth texture of the viewport's size, so that its detaching and attaching can be
    // found in the log.
    const Ref<RenderTexture> depth(device->CreateTexture(Render::kTexture2D, 64, 48, Render::kFormatDepth));
    renderer->SetDepthTexture(depth.Get());

    const std::vector<std::string> calls = Render(0);

    ASSERT_EQ(Map().groundShadowCasters.count, 100);
    // The list itself is ordered near to far, so caster i stands at 100 + i.
    for (int32_t i = 0; i < 100; ++i)
        EXPECT_EQ(Map().groundShadowCasters[i].model->origin.x, float(100 + i));
    std::vector<std::string> cells;
    for (const std::string& call : calls)
        if (call.find(", 43, 43)") != std::string::npos)
            cells.push_back(call);
    std::vector<std::string> expected;
    // Cells run row by row, ten to a row, 51 texels apart, and the 43 texel viewport sits 4 texels
    // inside its cell (43 + 2 x 4 = 51). Cell 23 starts at (3 x 51 + 4, 2 x 51 + 4) = (157, 106).
    for (int32_t i = 0; i < 100; ++i)
        expected.push_back("SetViewport(" + std::to_string(i % 10 * 51 + 4) + ", " + std::to_string(i / 10 * 51 + 4) +
                           ", 43, 43)");
    EXPECT_EQ(cells, expected);
    EXPECT_NE(farthest, nullptr);
    // The boxes are projected between the depth texture being detached and being attached again.
    // The second search starts at the detach, so an earlier attach is not taken for it.
    const auto detach = std::find(calls.begin(), calls.end(), "AttachTexture(4, null, 0, -1)");
    ASSERT_NE(detach, calls.end());
    const std::string attachDepth = "AttachTexture(4, " + std::string(depth->GetName().CStr()) + ", 0, -1)";
    const auto attach = std::find(detach, calls.end(), attachDepth);
    ASSERT_NE(attach, calls.end()) << "the depth attached again";
    // Only plain draws are counted, one box for each caster in the list.
    EXPECT_EQ(std::count_if(detach, attach, [](const std::string& call) { return call.rfind("DrawIndexed(", 0) == 0; }),
              100);
    // The renderer was handed a raw pointer, so it must let go before the local reference ends.
    renderer->SetDepthTexture(nullptr);
}

// A model without its file is not drawn, and an empty ground-shadow range
// (equal top and bottom, zero or not) casts no shadow.
TEST_F(MapRendererModelsTest, ModelsWithoutAFileOrWithAnEmptyShadowRangeCastNothing)
{
    // The last two fields are the expected results: how many cast, and how many models are drawn.
    struct Case {
        const char* what;
        bool withFile;
        float top;
        float bottom;
        int32_t casters;
        uint32_t drawn;
    };
    // In the first row only the second model loses its file, so the other still casts and is
    // drawn. The rows 5 to 5 and 0 to 0 show that the difference counts, not the values.
    const Case cases[] = {{"no model file", false, 10.0f, 0.0f, 1, 1},
                          {"equal non-zero range", true, 5.0f, 5.0f, 0, 2},
                          {"no range", true, 0.0f, 0.0f, 0, 2},
                          {"a range", true, 5.0f, -5.0f, 2, 2}};
    for (const Case& c : cases) {
        Map().visibleActors.Clear();
        const Ref<ModelFile> file = File(true);
        file->groundShadow[0] = c.top;
        file->groundShadow[1] = c.bottom;
        Add(file, Geom::Vec3(100.0f, 0.0f, 0.0f));
        Engine::Model* second = Add(file, Geom::Vec3(120.0f, 0.0f, 0.0f));
        // Taken away after the model was listed, so the pass meets a visible actor without a file
        // and has to skip it.
        if (!c.withFile)
            second->model = Ref<ModelFile>();
        renderer->ResetFrameStats();

        const std::vector<std::string> calls = Render(0);

        EXPECT_EQ(Map().groundShadowCasters.count, c.casters) << c.what;
        EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                                [](const std::string& call) { return call.find(", 43, 43)") != std::string::npos; }),
                  c.casters)
            << c.what;
        EXPECT_EQ(renderer->GetFrameStats().words[RenderFrameStats::kModelsDrawn], c.drawn) << c.what;
        const std::vector<std::string> draws = Draws(calls);
        // What is drawn still shares one batch, of one instance or two, whether or not it casts.
        EXPECT_EQ(std::count(draws.begin(), draws.end(), Instanced(0, 36, int32_t(c.drawn))), 1) << c.what;
    }
}

TEST_F(MapRendererModelsTest, OnlyStaticModelsDrawTheAtlasButNoDeferredGroundShadows)
{
    const Ref<ModelFile> caster = File(true);
    caster->groundShadow[0] = 10.0f;
    Add(caster, Geom::Vec3(100, 0, 0));
    Add(caster, Geom::Vec3(120, 0, 0));

    const std::vector<std::string> calls = Render(0);

    // Cells 0 and 1 start at 4 and at 51 + 4 = 55. The depth texture is never detached, since no
    // non-static model follows to receive the shadows.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "SetViewport(4, 4, 43, 43)"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "SetViewport(55, 4, 43, 43)"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "AttachTexture(4, null, 0, -1)"), 0);

    // A depth-only pass makes no atlas either.
    const std::vector<std::string> depthOnly = Render(ModelPassFlags::kDepthOnly);
    EXPECT_EQ(std::count_if(depthOnly.begin(), depthOnly.end(),
                            [](const std::string& call) { return call.find(", 43, 43)") != std::string::npos; }),
              0);
    // The pass before had two casters, so an empty list shows that they were not carried over.
    EXPECT_TRUE(Map().groundShadowCasters.IsEmpty());
}

// The atlas is cleared and blurred only over the rows and columns of the
// cells in use and a border of 8 texels, as the scissor gives it (rows from
// the top of the 512 x 512 atlas); the cells are drawn without one.
TEST_F(MapRendererModelsTest, TheAtlasIsClearedAndBlurredOnlyWhereItsCellsAre)
{
    // The used cells span 51 texels each, plus the border, cut at the atlas edge. Three casters
    // give 3 x 51 + 8 = 161 by 59, starting at 512 - 59 = 453. Twelve fill a row and start a
    // second: 2 x 51 + 8 = 110 high, and 518 wide is cut to 512.
    const struct {
        int32_t casters;
        const char* scissor;
    } cases[] = {
        {1, "SetScissor(0, 453, 59, 59)"},
        {3, "SetScissor(0, 453, 161, 59)"},
        {12, "SetScissor(0, 402, 512, 110)"},
        {100, "SetScissor(0, 0, 512, 512)"},
    };
    const Ref<ModelFile> caster = File(true);
    caster->groundShadow[0] = 0.0f;
    caster->groundShadow[1] = -20.0f;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.casters);
        // Both lists are emptied together, since the visible list holds plain pointers to the
        // actors.
        actors.Clear();
        Map().visibleActors.Clear();
        for (int32_t i = 0; i < c.casters; ++i)
            Add(caster, Geom::Vec3(float(100 + i), 0.0f, 0.0f));

        const std::vector<std::string> calls = Render(0);

        const auto clear = std::find(calls.begin(), calls.end(), "Clear(1)");
        ASSERT_NE(clear, calls.end());
        const auto isScissor = [](const std::string& call) { return call.rfind("SetScissor(", 0) == 0; };
        // Searching backwards from the clear finds the scissor in force when it ran, not merely
        // the first one in the log.
        const auto clearScissor = std::find_if(std::make_reverse_iterator(clear), calls.rend(), isScissor);
        ASSERT_NE(clearScissor, calls.rend());
        EXPECT_EQ(*clearScissor, c.scissor) << "the clear";
        const auto cellsStart = std::find_if(clear, calls.end(), isScissor);
        ASSERT_NE(cellsStart, calls.end());
        EXPECT_EQ(*cellsStart, "SetScissor(0, 0, 0, 0)") << "the cells";
        // The last cell viewport is found from the end; base() of that reverse iterator is the
        // call right after it, so the next search finds the first scissor set after all the cells.
        const auto lastCell = std::find_if(std::make_reverse_iterator(calls.end()), calls.rend(), [](const std::string& call) {
            return call.find(", 43, 43)") != std::string::npos;
        });
        ASSERT_NE(lastCell, calls.rend());
        const auto blurScissor = std::find_if(lastCell.base(), calls.end(), isScissor);
        ASSERT_NE(blurScissor, calls.end());
        EXPECT_EQ(*blurScissor, c.scissor) << "the blur";
        // May be the end of the log if no scissor follows; the count below works for that too, so
        // it is not asserted.
        const auto restored = std::find_if(blurScissor + 1, calls.end(), isScissor);
        EXPECT_EQ(std::count_if(blurScissor, restored,
                                [](const std::string& call) { return call.rfind("DrawIndexed(", 0) == 0; }),
                  2)
            << "both blur quads inside it";
    }
}
