// The map renderer's visibility against the truth on the headless host: the
// test draws every poly facing the eye in a colour that encodes its index,
// depth-tested, with its own program, and every poly in that image must be
// in the plain, the refined and the dynamic mode's visible sets; refined
// within plain within the polys of the eye leaf's PVS. On "rooms" and on a
// generated grid of 36 rooms with random doorways, from seeded cameras; the
// job's sets are the same with 1 and 4 workers as inline. The dynamic mode's
// sub-frusta do not depend on the viewport the device was last left with.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "app/render/CommandBufferLayouts.h"
#include "app/render/RenderTypes.h"
#include "core/system/CVarTable.h"
#include "core/tests/TestFolder.h"
#include "core/text/HashedName.h"
#include "engine/editor/PolyFlags.h"
#include "engine/render/MapRenderer.h"
#include "engine/render/Renderer.h"
#include "engine/render/tests/VisibilityTestSupport.h"
#include "engine/runtime/host/FixtureMaps.h"
#include "engine/runtime/host/tests/HeadlessHostTestSupport.h"

using namespace VisibilityTestSupport;

namespace {

constexpr int32_t kWidth = 128;
constexpr int32_t kHeight = 96;
constexpr int32_t kCameras = 50;
constexpr int32_t kMinPixels = 3;

// Draws the map's vertices in the colour "id".
constexpr const char* kIdVertexShader =
    "#version 140\n"
    "uniform mat4 proj;\n"
    "in vec3 pos;\n"
    "void main() { gl_Position = proj * vec4(pos, 1.0); }\n";
constexpr const char* kIdFragmentShader =
    "#version 140\n"
    "uniform vec4 id;\n"
    "out vec4 fragColor;\n"
    "void main() { fragColor = id; }\n";

std::vector<int32_t> RoomsOf(const char* fixture)
{
    std::vector<int32_t> rooms;
    const int32_t count = std::string(fixture) == "grid" ? FixtureMaps::kGridRooms : 4;
    for (int32_t r = 0; r < count; ++r)
        rooms.push_back(r);
    return rooms;
}

bool Includes(const std::vector<int32_t>& outer, const std::vector<int32_t>& inner)
{
    return std::includes(outer.begin(), outer.end(), inner.begin(), inner.end());
}

// What of inner is not in outer, for the failure message.
std::string Missing(const std::vector<int32_t>& outer, const std::vector<int32_t>& inner)
{
    std::string text = " missing:";
    for (int32_t value : inner)
        if (!std::binary_search(outer.begin(), outer.end(), value))
            text += " " + std::to_string(value);
    return text + " of " + std::to_string(inner.size());
}

std::vector<int32_t> Unique(std::vector<int32_t> values)
{
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    return values;
}

}  // namespace

class MapRendererVisibilityGlTest : public HeadlessHostTest, public ::testing::WithParamInterface<const char*> {
protected:
    void TearDown() override
    {
        CVars::r_dynamicpvs.value = savedDynamic_;
        CVars::r_refinepvs.value = savedRefine_;
        CVars::r_maskrefinepvs.value = savedMaskRefine_;
        program_ = nullptr;
        HeadlessHostTest::TearDown();
    }

    // The fixture ("rooms", or "grid") loaded by a host with that many job
    // workers, drawing width x height.
    bool Start(const char* fixture, int32_t workers, int32_t width = kWidth, int32_t height = kHeight)
    {
        width_ = width;
        height_ = height;
        settings.width = width;
        settings.height = height;
        settings.runtime.jobThreadCount = workers;
        StartHost();
        if (!host)
            return false;
        FixtureMapBuilder builder;
        if (std::string(fixture) == "grid")
            EXPECT_TRUE(FixtureMaps::DescribeGrid(builder, 36));
        else
            EXPECT_TRUE(FixtureMaps::Describe(String(fixture), builder));
        const String path = folder.Path(std::string(fixture) + ".cmap");
        EXPECT_TRUE(builder.Build() && builder.Save(path));
        EXPECT_TRUE(host->LoadMap(path));
        host->RunFrame(FixtureMaps::DefaultCamera(), 1.0f / 60.0f);   // the load's precache flushed
        map = &host->GetRuntime()->renderer.mapRenderer;
        file = &host->GetRuntime()->mapFile;
        return true;
    }
    // Seeded cameras inside the rooms, turned every way, tilted up to 40 degrees.
    std::vector<HostCamera> Cameras(const char* fixture)
    {
        std::mt19937 random(1216);
        const std::vector<int32_t> rooms = RoomsOf(fixture);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        std::vector<HostCamera> cameras;
        for (int32_t c = 0; c < kCameras; ++c) {
            const Geom::Box3 box = file->leafs[rooms[random() % rooms.size()]].bounds;
            HostCamera camera;
            for (int32_t axis = 0; axis < 3; ++axis)
                camera.eye[axis] = box.minv[axis] + 8.0f + unit(random) * (box.maxv[axis] - box.minv[axis] - 16.0f);
            camera.yaw = unit(random) * 360.0f - 180.0f;
            camera.pitch = unit(random) * 80.0f - 40.0f;
            cameras.push_back(camera);
        }
        return cameras;
    }
    // Mode 3 with the two variables of its finishing step.
    std::vector<int32_t> CollectDynamic(const RenderView& view, int32_t refinePvs, int32_t maskRefinePvs)
    {
        CVars::r_dynamicpvs.value = 1;
        CVars::r_refinepvs.value = refinePvs;
        CVars::r_maskrefinepvs.value = maskRefinePvs;
        map->AdvanceFrameStamp();
        map->Visibility(view);
        EXPECT_EQ(map->pvsMode, 3);
        map->FinishVisibility();
        return VisiblePolys(*map);
    }
    // The device's viewport as a flushed render into that rectangle leaves it.
    void LeaveDeviceViewport(const Rect& viewport)
    {
        CommandBufferPosColorUv& buffer = *host->GetCommandBuffer();
        buffer.BindFrameBuffer(host->GetFrameBuffer());
        buffer.SetViewport(viewport);
        buffer.Clear(Render::kClearDepth);
        EXPECT_TRUE(buffer.Flush(false));
        Rect current;
        host->GetDevice()->GetViewport(current);
        EXPECT_EQ(current.w, viewport.w);
        EXPECT_EQ(current.h, viewport.h);
    }
    std::vector<int32_t> CollectWith(const RenderView& view, int32_t refinePvs)
    {
        CVars::r_dynamicpvs.value = 0;
        CVars::r_refinepvs.value = refinePvs;
        map->AdvanceFrameStamp();
        map->Visibility(view);
        map->FinishVisibility();
        return VisiblePolys(*map);
    }
    std::vector<int32_t> PvsPolys(int32_t leaf) const
    {
        std::vector<int32_t> polys;
        const MapLeaf& camera = file->leafs[leaf];
        PvsIterator pvs = file->BeginPvs(camera.pvsOffset, camera.pvsLength);
        for (int32_t l = pvs.Next(); l >= 0; l = pvs.Next())
            for (int32_t i = 0; i < file->leafs[l].polyCount; ++i)
                polys.push_back(int32_t(file->indices[file->leafs[l].polyListFirst + i]));
        return Unique(polys);
    }
    // The polys the view shows: each poly facing the eye drawn in its own
    // colour, depth-tested, once in index order and once in reverse. Where
    // two rooms' polys meet, a depth tie goes to the poly drawn first and
    // could show an edge of a poly that a wall hides; the image of the
    // other order takes that pixel from the wall. The walls' pieces meet in
    // T-junctions, whose cracks can let single pixels of a hidden poly
    // through: a poly counts when it covers kMinPixels.
    std::vector<int32_t> VisibleInIdImage(const RenderView& view)
    {
        const std::vector<int32_t> forward = DrawIds(view, false);
        const std::vector<int32_t> backward = DrawIds(view, true);
        std::vector<int32_t> both;
        std::set_intersection(forward.begin(), forward.end(), backward.begin(), backward.end(),
                              std::back_inserter(both));
        return both;
    }
    std::vector<int32_t> DrawIds(const RenderView& view, bool reversed)
    {
        RenderDeviceGLES20& device = *host->GetDevice();
        CommandBufferPosColorUv& buffer = *host->GetCommandBuffer();
        if (!program_) {
            program_ = Ref<RenderProgram>(device.CreateProgram());
            EXPECT_TRUE(program_ && program_->CompileAndLink(device, kIdVertexShader, kIdFragmentShader));
        }
        const uint8_t black[4] = {0, 0, 0, 0};
        buffer.BindFrameBuffer(host->GetFrameBuffer());
        buffer.SetDrawBuffers(1);
        buffer.SetViewport(Rect(0, 0, width_, height_));
        buffer.SetClearColor(black);
        buffer.SetClearDepth(1.0f);
        buffer.SetDepthTest(true);
        buffer.SetDepthWrite(true);
        buffer.SetDepthFunc(1);
        buffer.SetBlendMode(0);
        buffer.SetCullMode(Render::kCullOff);
        buffer.Clear(Render::kClearColor | Render::kClearDepth);
        buffer.SetProgram(program_.Get());
        buffer.SetUniformMat4(HashedName("proj"), &view.viewProjection.rows[0].x);
        for (int32_t i = 0; i < file->polys.count; ++i) {
            const int32_t p = reversed ? file->polys.count - 1 - i : i;
            const MapPoly& poly = file->polys[p];
            if ((poly.flags & PF_INVISIBLE) || (poly.planeIndex >= 0 && !(poly.flags & (PF_NO_PLANE | PF_BOTHSIDED)) &&
                                                !(file->planes[poly.planeIndex].Distance(view.eye) > 0.0f)))
                continue;
            const MapBufferRecord& record = map->mapBuffers[poly.vertexBuffer];
            EXPECT_TRUE(record.vertexBuffer && record.indexBuffer);
            const uint32_t id = uint32_t(p + 1);
            const float colour[4] = {float(id & 0xff) / 255.0f, float((id >> 8) & 0xff) / 255.0f,
                                     float((id >> 16) & 0xff) / 255.0f, 1.0f};
            buffer.SetVertexBuffer(record.vertexBuffer.Get());
            buffer.SetIndexBuffer(record.indexBuffer.Get());
            buffer.SetUniformVec4(HashedName("id"), colour);
            buffer.DrawIndexed(Render::kTriangles, map->polyFirstIndex[p], 3 * poly.numTriangles);
        }
        EXPECT_TRUE(buffer.Flush(false));
        buffer.SetProgram(nullptr);
        const Bitmap pixels = host->ReadPixels(0);
        std::map<int32_t, int32_t> covered;
        for (int32_t y = 0; y < pixels.Height(); ++y)
            for (int32_t x = 0; x < pixels.Width(); ++x) {
                const uint32_t argb = pixels.Row(y)[x];
                const uint32_t id = ((argb >> 16) & 0xff) | (argb & 0xff00) | ((argb & 0xff) << 16);
                if (id != 0)
                    ++covered[int32_t(id - 1)];
            }
        std::vector<int32_t> ids;
        for (const auto& [poly, count] : covered)
            if (count >= kMinPixels)
                ids.push_back(poly);
        return ids;
    }

    TestFolder folder;
    MapRenderer* map = nullptr;
    MapFile* file = nullptr;

private:
    Ref<RenderProgram> program_;
    int32_t savedDynamic_ = CVars::r_dynamicpvs.value;
    int32_t savedRefine_ = CVars::r_refinepvs.value;
    int32_t savedMaskRefine_ = CVars::r_maskrefinepvs.value;
    int32_t width_ = kWidth;
    int32_t height_ = kHeight;
};

TEST_P(MapRendererVisibilityGlTest, EveryPolyInTheIdImageIsInThePlainAndRefinedSets)
{
    const char* fixture = GetParam();
    if (!Start(fixture, 1))
        return;
    int32_t narrower = 0;
    int32_t seenPolys = 0;
    for (const HostCamera& camera : Cameras(fixture)) {
        const RenderView view = MakeView(camera, 0, kWidth, kHeight);
        const std::vector<int32_t> truth = VisibleInIdImage(view);
        const std::vector<int32_t> plain = CollectWith(view, 0);
        ASSERT_EQ(map->pvsMode, 1);
        const int32_t leaf = map->eyeLeaf;
        ASSERT_GE(leaf, 0);
        const std::vector<int32_t> refined = CollectWith(view, 1);
        ASSERT_EQ(map->pvsMode, 2);
        const std::string where = "camera at " + std::to_string(camera.eye.x) + ", " + std::to_string(camera.eye.y) +
                                  ", " + std::to_string(camera.eye.z) + " yaw " + std::to_string(camera.yaw) +
                                  " pitch " + std::to_string(camera.pitch);
        EXPECT_EQ(Unique(plain), plain) << where;
        EXPECT_EQ(Unique(refined), refined) << where;
        EXPECT_TRUE(Includes(plain, truth)) << where << Missing(plain, truth);
        EXPECT_TRUE(Includes(refined, truth)) << where << Missing(refined, truth);
        EXPECT_TRUE(Includes(plain, refined)) << where;
        EXPECT_TRUE(Includes(PvsPolys(leaf), plain)) << where;
        if (std::string(fixture) == "rooms" && leaf == 0) {
            // The far end of the L is out of room 0's PVS.
            const MapLeaf& room3 = file->leafs[3];
            for (int32_t i = 0; i < room3.polyCount; ++i)
                EXPECT_FALSE(std::binary_search(plain.begin(), plain.end(),
                                                int32_t(file->indices[room3.polyListFirst + i])));
        }
        narrower += refined.size() < plain.size();
        seenPolys += int32_t(truth.size());
    }
    EXPECT_GT(seenPolys, kCameras);
    if (std::string(fixture) == "grid") {
        EXPECT_GT(narrower, kCameras / 2);   // the portals cut the connected rooms down
    }
    EXPECT_TRUE(host->TakeGlErrors().IsEmpty());
}

// The job of SetView and the inline run give the same sets, with one job
// worker and with four.
TEST_P(MapRendererVisibilityGlTest, VisibleSetsAreTheSameWithOneAndFourWorkers)
{
    const char* fixture = GetParam();
    std::vector<std::vector<int32_t>> sets[2];
    for (int32_t run = 0; run < 2; ++run) {
        if (!Start(fixture, run == 0 ? 1 : 4))
            return;
        Renderer& renderer = host->GetRuntime()->renderer;
        for (const HostCamera& camera : Cameras(fixture)) {
            renderer.SetView(camera.ToRenderCamera(kWidth, kHeight), HostCamera::Viewport(kWidth, kHeight));
            map->FinishVisibility();
            const std::vector<int32_t> job = VisiblePolys(*map);
            const std::vector<int32_t> leaves = AsVector(map->visibleLeaves);
            const RenderView view = map->cullView;
            map->AdvanceFrameStamp();
            map->Visibility(view);
            map->FinishVisibility();
            EXPECT_EQ(VisiblePolys(*map), job);
            EXPECT_EQ(AsVector(map->visibleLeaves), leaves);
            sets[run].push_back(job);
        }
        HeadlessHostTest::TearDown();
    }
    EXPECT_EQ(sets[0], sets[1]);
}

TEST_P(MapRendererVisibilityGlTest, EveryPolyInTheIdImageIsInTheDynamicSets)
{
    const char* fixture = GetParam();
    if (!Start(fixture, 1))
        return;
    int32_t narrower = 0;
    for (const HostCamera& camera : Cameras(fixture)) {
        const RenderView view = MakeView(camera, 0, kWidth, kHeight);
        const std::vector<int32_t> truth = VisibleInIdImage(view);
        const std::vector<int32_t> refined = CollectWith(view, 1);
        const std::string where = "camera at " + std::to_string(camera.eye.x) + ", " + std::to_string(camera.eye.y) +
                                  ", " + std::to_string(camera.eye.z) + " yaw " + std::to_string(camera.yaw) +
                                  " pitch " + std::to_string(camera.pitch);
        for (int32_t refine = 0; refine < 2; ++refine)
            for (int32_t mask = 0; mask < 2; ++mask) {
                const std::vector<int32_t> dynamic = CollectDynamic(view, refine, mask);
                const std::string variables = " refine " + std::to_string(refine) + " mask " + std::to_string(mask);
                EXPECT_EQ(Unique(dynamic), dynamic) << where << variables;
                EXPECT_TRUE(Includes(dynamic, truth)) << where << variables << Missing(dynamic, truth);
                if (refine == 1 && mask == 1)
                    narrower += dynamic.size() < refined.size();
            }
    }
    if (std::string(fixture) == "grid") {
        EXPECT_GT(narrower, 0);              // the screen rectangles cut polys the refined mode keeps
    }
    EXPECT_TRUE(host->TakeGlErrors().IsEmpty());
}

// The sub-frusta are unprojected through the view's own viewport: with the
// device left at a shadow map's 512 x 512 by the last flushed render, a
// 160 x 120 view collects what it collects with the device at its own size,
// and that holds every poly of the image.
TEST_P(MapRendererVisibilityGlTest, TheDynamicSetsDoNotDependOnTheDevicesLastViewport)
{
    const char* fixture = GetParam();
    constexpr int32_t kViewWidth = 160;
    constexpr int32_t kViewHeight = 120;
    if (!Start(fixture, 1, kViewWidth, kViewHeight))
        return;
    for (const HostCamera& camera : Cameras(fixture)) {
        const RenderView view = MakeView(camera, 0, kViewWidth, kViewHeight);
        const std::vector<int32_t> truth = VisibleInIdImage(view);
        LeaveDeviceViewport(Rect(0, 0, MapRenderer::kShadowMapSize, MapRenderer::kShadowMapSize));
        const std::vector<int32_t> afterShadow = CollectDynamic(view, 1, 1);
        LeaveDeviceViewport(view.viewport);
        const std::vector<int32_t> atViewSize = CollectDynamic(view, 1, 1);
        EXPECT_EQ(afterShadow, atViewSize);
        EXPECT_TRUE(Includes(afterShadow, truth)) << Missing(afterShadow, truth);
    }
    EXPECT_TRUE(host->TakeGlErrors().IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Fixtures, MapRendererVisibilityGlTest, ::testing::Values("rooms", "grid"));
