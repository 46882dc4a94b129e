// The fog pass on the recording device: the view-ray uniforms against
// values worked out by hand, the pass's state, uniforms in their order and
// its one quad, and the cases that record nothing at all.
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/reflect/ClassDesc.h"
#include "engine/objects/EngineClasses.h"
#include "engine/objects/MapInfo.h"
#include "engine/render/tests/RendererTestSupport.h"
#include "engine/resources/map/MapFile.h"

namespace {

::testing::AssertionResult Near(const float* got, const std::vector<float>& want, float tolerance = 1e-6f)
{
    for (size_t i = 0; i < want.size(); ++i)
        if (!(std::fabs(got[i] - want[i]) <= tolerance * std::fmax(1.0f, std::fabs(want[i]))))
            return ::testing::AssertionFailure() << "component " << i << " is " << got[i] << ", not " << want[i];
    return ::testing::AssertionSuccess();
}

}  // namespace

// 90 degrees across a 4:3 view: at z = 1 the view spans x -1 .. 1 and
// y -0.75 .. 0.75; near 1 and far 4096 give the depth terms -4096 / 4095.
TEST(MapRendererViewRayTest, TheUniformsMatchValuesWorkedOutByHand)
{
    const struct Row {
        Rect viewport;
        std::vector<float> ofs, corner, cornerDelta;
    } rows[] = {
        {Rect(0, 0, 64, 48), {1.0f / 64, 1.0f / 48, -4096.0f / 4095, -4096.0f / 4095}, {-1.0f, -0.75f, 1.0f},
         {2.0f / 64, 1.5f / 48, 0.0f}},
        {Rect(0, 0, 128, 96), {1.0f / 128, 1.0f / 96, -4096.0f / 4095, -4096.0f / 4095}, {-1.0f, -0.75f, 1.0f},
         {2.0f / 128, 1.5f / 96, 0.0f}},
    };
    Geom::Mat4 projection;
    projection.SetPerspective(90.0f, 4.0f / 3.0f, 1.0f, 4096.0f);
    Geom::Frustum frustum;
    Geom::Frustum::FromViewProjection(frustum, projection);
    for (const Row& row : rows) {
        Geom::Vec4 ofs;
        Geom::Vec3 corner, cornerDelta;
        MapRenderer::ComputeViewRayUniforms(ofs, corner, cornerDelta, projection, frustum, row.viewport);
        EXPECT_TRUE(Near(&ofs.x, row.ofs)) << row.viewport.w;
        EXPECT_TRUE(Near(&corner.x, row.corner)) << row.viewport.w;
        EXPECT_TRUE(Near(&cornerDelta.x, row.cornerDelta)) << row.viewport.w;
        // Pixel (0, 0) looks along near corner 0, pixel (w, h) along corner 2.
        const Geom::Vec3& c0 = frustum.corners[0];
        const Geom::Vec3& c2 = frustum.corners[2];
        const float w = float(row.viewport.w);
        const float h = float(row.viewport.h);
        EXPECT_TRUE(Near(&corner.x, {c0.x / c0.z, -c0.y / c0.z}));
        const float far[2] = {corner.x + w * cornerDelta.x, corner.y + h * cornerDelta.y};
        EXPECT_TRUE(Near(far, {c2.x / c2.z, -c2.y / c2.z}));
        // The depth terms give back the view depth of the near and far
        // planes (the far one through a difference of nearly equal floats).
        EXPECT_NEAR(ofs.w / (0.0f + ofs.z), 1.0f, 1e-4f);
        EXPECT_NEAR(ofs.w / (1.0f + ofs.z), 4096.0f, 4096.0f * 1e-3f);
    }
}

class MapRendererFogTest : public RecordingRendererTest {
protected:
    void SetUp() override
    {
        RecordingRendererTest::SetUp();
        InitEngineClasses();
        map = std::make_unique<MapFile>();
        info = Ref<Core::Object>(ClassDesc::CreateInstance(Engine::MapInfo::StaticClass()));
        ASSERT_TRUE(info);
        map->mapInfo = static_cast<Engine::MapInfo*>(info.Get());
        Fog().fogNear = 16.0f;
        Fog().fogFar = 512.0f;
        Fog().fogPower = 2.0f;
        Fog().fogColor = Image::Color{255, 128, 0, 7};
        InitRenderer(map.get());
        depth = Ref<RenderTexture>(device->CreateTexture(Render::kTexture2D, 64, 48, Render::kFormatDepth));
        depth->SetName(String("depth"));
        renderer->SetDepthTexture(depth.Get());
        ASSERT_TRUE(renderer->mapRenderer.fogProgram);
        renderer->mapRenderer.fogProgram->SetName(String("fog"));
        commandBuffer->Flush(false);
        TakeCalls();
    }
    void TearDown() override
    {
        renderer.reset();
        depth = Ref<RenderTexture>();
        map.reset();
        info = Ref<Core::Object>();
        ShutdownEngineClasses();
        RecordingRendererTest::TearDown();
    }
    void InitRenderer(MapFile* mapFile)
    {
        ContentDirectory content;
        renderer->Init(device.get(), commandBuffer.get(), mapFile);
    }
    Engine::MapInfo& Fog() { return *map->mapInfo; }
    // The pass for a 64 x 48 view (90 degrees, 4:3) or the given viewport; the device calls.
    std::vector<std::string> RenderFog(const Rect& viewport = Rect(0, 0, 64, 48))
    {
        RenderView view;
        view.projection.SetPerspective(90.0f, 4.0f / 3.0f, 1.0f, 4096.0f);
        view.viewport = viewport;
        renderer->mapRenderer.RenderFog(view);
        commandBuffer->Flush(true);
        return TakeCalls();
    }

    std::unique_ptr<MapFile> map;
    Ref<Core::Object> info;
    Ref<RenderTexture> depth;
};

TEST_F(MapRendererFogTest, ThePassSetsItsStateAndUniformsInOrderAndDrawsOneQuad)
{
    std::vector<std::string> calls;
    for (const std::string& call : RenderFog())
        if (call.rfind("SetUniform", 0) == 0 || call.rfind("SetProgram", 0) == 0 || call.rfind("BindTexture", 0) == 0 ||
            call.rfind("SetDepth", 0) == 0 || call.rfind("SetCullMode", 0) == 0 || call.rfind("SetBlend", 0) == 0 ||
            call.rfind("Draw", 0) == 0 || call.rfind("SetViewport", 0) == 0)
            calls.push_back(call);
    // Uniform locations are the names' lengths: "proj" 4, "ofs" 3,
    // "fogRange", "fogColor" and "fogPower" 8, "corner" 6, "cornerDelta" 11.
    const std::vector<std::string> expected = {
        "SetViewport(0, 0, 64, 48)",
        "SetBlend(5, 6, 5, 6)",
        "SetDepthTest(false)",
        "SetCullMode(0)",
        "SetDepthWrite(false)",
        "SetProgram(fog)",
        "SetUniformMat4(4, [0.03125, 0, 0, 0, 0, -0.0416667, 0, 0, 0, 0, 2, 0, -1, 1, -1, 1])",
        "SetUniformVec4(3, [0.015625, 0.0208333, -1.00024, -1.00024])",
        "SetUniformVec2(8, [16, 512])",
        "SetUniformVec3(8, [1, 0.501961, 0])",
        "SetUniformFloat(8, 2)",
        "SetUniformVec3(6, [-1, -0.75, 1])",
        "SetUniformVec3(11, [0.03125, 0.03125, 0])",
        "BindTexture(0, 0, depth)",
        "DrawIndexed(3, 0, 6)",
        "SetDepthWrite(true)",
        "SetDepthTest(true)",
    };
    EXPECT_EQ(calls, expected);
}

// The fog colour's alpha is only the switch: any value but 0 draws the
// same, and the shader never sees it.
TEST_F(MapRendererFogTest, AnyAlphaButZeroDrawsTheSame)
{
    const auto uniformsAndDraws = [](const std::vector<std::string>& calls) {
        std::vector<std::string> kept;
        for (const std::string& call : calls)
            if (call.rfind("SetUniform", 0) == 0 || call.rfind("DrawIndexed(3", 0) == 0)
                kept.push_back(call.substr(0, call.rfind("DrawIndexed", 0) == 0 ? 12 : std::string::npos));
        return kept;
    };
    const std::vector<std::string> first = uniformsAndDraws(RenderFog());
    EXPECT_EQ(first.size(), 8u);
    for (const uint8_t alpha : {1, 128, 255}) {
        Fog().fogColor.a = alpha;
        commandBuffer->Flush(false);
        TakeCalls();
        EXPECT_EQ(uniformsAndDraws(RenderFog()), first) << int(alpha);
    }
}

TEST_F(MapRendererFogTest, AnEmptyViewportSetsTheUniformsButDrawsNothing)
{
    const std::vector<std::string> calls = RenderFog(Rect(0, 0, 0, 48));
    int32_t uniforms = 0;
    for (const std::string& call : calls) {
        EXPECT_NE(call.rfind("Draw", 0), 0u) << call;
        uniforms += call.rfind("SetUniform", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(uniforms, 7);
}

TEST_F(MapRendererFogTest, NothingIsRecordedWithoutFog)
{
    MapRenderer& mapRenderer = renderer->mapRenderer;
    const struct Row {
        const char* name;
        std::function<void()> change;
    } rows[] = {
        {"alpha 0", [this] { Fog().fogColor.a = 0; }},
        {"the backdrop view", [&mapRenderer] { mapRenderer.backdropDepth = 1; }},
        {"no map information", [this] { map->mapInfo = nullptr; }},
        {"no program", [&mapRenderer] { mapRenderer.fogProgram = Ref<RenderProgram>(); }},
    };
    for (const Row& row : rows) {
        row.change();
        EXPECT_EQ(RenderFog(), std::vector<std::string>{}) << row.name;
        // Back to a pass that draws but for the next row's change.
        map->mapInfo = static_cast<Engine::MapInfo*>(info.Get());
        Fog().fogColor.a = 7;
        mapRenderer.backdropDepth = 0;
    }
}
