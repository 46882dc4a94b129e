// The particle and corona passes on the headless host, drawn after the
// fixture "room" from the default camera at 64 x 48 with an unlit material
// that shows the vertex colour: the pixels covered are those whose centres
// the test's own projection of the quad puts inside it. A textured particle
// shows its texture turned with it. Coronas also cast their occlusion rays
// through the runtime's trace.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "core/io/MemoryStream.h"
#include "core/reflect/ClassDesc.h"
#include "core/system/Core.h"
#include "core/tests/TestFolder.h"
#include "core/threads/JobSystem.h"
#include "engine/objects/ParticleEffect.h"
#include "engine/render/tests/FixtureSceneSupport.h"
#include "engine/render/tests/RendererTestSupport.h"
#include "engine/resources/MaterialCache.h"
#include "engine/resources/map/MapFile.h"
#include "engine/runtime/host/FixtureMaps.h"
#include "engine/runtime/host/tests/HeadlessHostTestSupport.h"
#include "geom/Quat.h"
#include "image/png/PngWrite.h"

namespace {

const char kEffectVertexShader[] =
    "#version 140\n"
    "uniform mat4 proj;\n"
    "in vec3 pos;\n"
    "in vec4 color;\n"
    "in vec2 uv;\n"
    "out vec4 vertexColour;\n"
    "void main()\n"
    "{\n"
    "    vertexColour = color;\n"
    "    gl_Position = proj * vec4(pos, 1.0);\n"
    "}\n";

const char kEffectFragmentShader[] =
    "#version 140\n"
    "in vec4 vertexColour;\n"
    "out vec4 fragColor;\n"
    "out vec4 fragData1;\n"
    "out vec4 fragData2;\n"
    "out vec4 fragData3;\n"
    "void main()\n"
    "{\n"
    "    fragColor = vertexColour;\n"
    "    fragData1 = vertexColour;\n"
    "    fragData2 = vec4(0.5, 0.5, 1.0, 1.0);\n"
    "    fragData3 = vec4(0.0);\n"
    "}\n";

const char kTexturedVertexShader[] =
    "#version 140\n"
    "uniform mat4 proj;\n"
    "in vec3 pos;\n"
    "in vec4 color;\n"
    "in vec2 uv;\n"
    "out vec4 vertexColour;\n"
    "out vec2 texUv;\n"
    "void main()\n"
    "{\n"
    "    vertexColour = color;\n"
    "    texUv = uv;\n"
    "    gl_Position = proj * vec4(pos, 1.0);\n"
    "}\n";

const char kTexturedFragmentShader[] =
    "#version 140\n"
    "uniform sampler2D tex;\n"
    "in vec4 vertexColour;\n"
    "in vec2 texUv;\n"
    "out vec4 fragColor;\n"
    "out vec4 fragData1;\n"
    "out vec4 fragData2;\n"
    "out vec4 fragData3;\n"
    "void main()\n"
    "{\n"
    "    fragColor = vertexColour * texture(tex, texUv);\n"
    "    fragData1 = fragColor;\n"
    "    fragData2 = vec4(0.5, 0.5, 1.0, 1.0);\n"
    "    fragData3 = vec4(0.0);\n"
    "}\n";

// The left half of the texture red, the right half blue, sampled nearest.
const char kTwoToneMaterials[] =
    "texture \"twotone.png\" { nofilter nomips clamp }\n"
    "material \"fixture/twotone\" { vertex \"Fixture/textured.vs\" fragment \"Fixture/textured.fs\" nocull "
    "unit 0 \"twotone.png\" }\n";

const char kEffectMaterials[] =
    "material \"fixture/particle\" { vertex \"Fixture/effect.vs\" fragment \"Fixture/effect.fs\" nocull }\n"
    "material \"fixture/corona\" { vertex \"Fixture/effect.vs\" fragment \"Fixture/effect.fs\" blend alpha nocull }\n";

// About 2,000 live particles once a second has run. The warm-up gives the
// effects their first box: a point box is too small to be drawn.
const char kFramesEffect[] =
    "effect \"frames/burst\" {\n"
    "    warmup 0.25\n"
    "    emitter { material \"fixture/particle\" rate 2000 2000 lifetime 1 1 radius 20 20 20 velocity 4 12 "
    "stretch 0.5 }\n"
    "}\n";

constexpr uint32_t kWallRed = 0xffff0000u;
constexpr uint32_t kTextureRed = 0xffff0000u;
constexpr uint32_t kTextureBlue = 0xff0000ffu;

// The screen rectangle (pixels from the top left) of world corners through
// viewProjection, for a viewport of w x h.
struct ScreenRect {
    float left, top, right, bottom;
};

ScreenRect Project(const Geom::Vec3 (&corners)[4], const Geom::Mat4& viewProjection, int32_t w, int32_t h)
{
    ScreenRect rect{1e9f, 1e9f, -1e9f, -1e9f};
    for (const Geom::Vec3& corner : corners) {
        const Geom::Vec4 clip = Geom::Vec4(corner.x, corner.y, corner.z, 1.0f) * viewProjection;
        const float x = (clip.x / clip.w + 1.0f) * 0.5f * float(w);
        const float y = (1.0f - clip.y / clip.w) * 0.5f * float(h);
        rect = ScreenRect{std::fmin(rect.left, x), std::fmin(rect.top, y), std::fmax(rect.right, x),
                          std::fmax(rect.bottom, y)};
    }
    return rect;
}

// Pixels whose centres lie inside the rectangle are inside, the rest (near
// the wall's middle) outside; centres within 0.05 of an edge are not judged.
::testing::AssertionResult CoversExactly(const Bitmap& pixels, const ScreenRect& rect, uint32_t inside,
                                         uint32_t outside, int32_t tolerance)
{
    int32_t insideCount = 0;
    for (int32_t y = 12; y < 36; ++y)
        for (int32_t x = 8; x < 56; ++x) {
            const float cx = float(x) + 0.5f, cy = float(y) + 0.5f;
            const bool in = cx > rect.left && cx < rect.right && cy > rect.top && cy < rect.bottom;
            const bool near = std::fabs(cx - rect.left) < 0.05f || std::fabs(cx - rect.right) < 0.05f ||
                              std::fabs(cy - rect.top) < 0.05f || std::fabs(cy - rect.bottom) < 0.05f;
            if (near)
                continue;
            insideCount += in ? 1 : 0;
            const uint32_t want = in ? inside : outside;
            const uint32_t got = pixels.Row(y)[x];
            for (int32_t shift = 0; shift < 24; shift += 8)
                if (std::abs(int32_t((got >> shift) & 0xffu) - int32_t((want >> shift) & 0xffu)) > tolerance)
                    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << std::hex << got
                                                         << ", not " << want;
        }
    if (insideCount == 0)
        return ::testing::AssertionFailure() << "no pixel centre inside the quad";
    return ::testing::AssertionSuccess();
}

}  // namespace

class MapRendererEffectsGlTest : public FixtureSceneTest {
protected:
    bool LoadRoom() { return LoadFixture("room"); }
    // The fixture map of that name with the effect materials, loaded by a
    // host with settings as they stand.
    bool LoadFixture(const char* name)
    {
        if (!StartWithFixtureMaterials({{"effect.vs", kEffectVertexShader},
                                        {"effect.fs", kEffectFragmentShader},
                                        {"textured.vs", kTexturedVertexShader},
                                        {"textured.fs", kTexturedFragmentShader}}))
            return false;
        LoadMaterialText("effects.mat", kEffectMaterials);
        if (!LoadFixtureMap(name))
            return false;
        FileEveryPoly();
        return true;
    }
    // The room drawn, then the effect passes the test runs; the scene target read back.
    template <typename Passes>
    Bitmap Draw(Passes passes)
    {
        const Rect viewport = ClearSceneTarget();
        const RenderCamera camera = FixtureMaps::DefaultCamera().ToRenderCamera(settings.width, settings.height);
        Map().visibleActors.Clear();                 // the scene draws only the room
        host->GetRuntime()->renderer.RenderScene(camera, viewport, RenderViewFlags::kVisibilityStarted);
        {
            ContentDirectory content(folder.Root().string());   // where the effect shaders load from
            passes(DefaultView());
        }
        host->GetCommandBuffer()->Flush(false);
        return host->ReadPixels(0);
    }
    template <typename T>
    T* Make(ClassDesc* type, const Geom::Vec3& origin)
    {
        objects.emplace_back(ClassDesc::CreateInstance(type));
        auto* actor = static_cast<T*>(objects.back().Get());
        actor->origin = origin;
        return actor;
    }
    void TearDown() override
    {
        objects.clear();
        HeadlessHostTest::TearDown();
    }

    std::vector<Ref<Core::Object>> objects;
};

// Size 16 at 200 units straight ahead: the camera's left and up axes span
// the square, 32 units across.
TEST_F(MapRendererEffectsGlTest, AParticleCoversTheSquareTheTestProjects)
{
    if (!LoadRoom())
        return;
    const Geom::Vec3 centre = FixtureMaps::DefaultCamera().eye + Geom::Vec3(200, 0, 0);
    auto* effect = Make<Engine::ParticleEffect>(Engine::ParticleEffect::StaticClass(), centre);
    effect->renderInfo.localBox = Geom::Box3(Geom::Vec3(-20, -20, -20), Geom::Vec3(20, 20, 20));
    effect->localToWorld = Geom::Mat4::FromMat3Translation(Geom::Mat3::Identity, centre);
    ASSERT_TRUE(effect->emitters.Resize(1));
    effect->emitters[0].material = String("fixture/particle");
    Engine::ParticleEffect::Particle particle;
    particle.position = centre;
    particle.size = 16.0f;
    particle.r = 1.0f;
    particle.g = 0.5f;                               // 127.5 rounds to 128
    particle.b = 64.0f / 255.0f;
    particle.a = 1.0f;
    particle.texScaleU = particle.texScaleV = 1.0f;
    ASSERT_GE(effect->emitters[0].particles.Add(particle), 0);

    const Bitmap pixels = Draw([&](const RenderView& view) {
        Map().visibleParticleEffects.Clear();
        Map().visibleParticleEffects.Add(effect);
        Map().PrepareParticles(view);
        Map().RenderParticles(view);
    });
    ASSERT_EQ(effect->emitters[0].vertices.count, 4 * 5);
    const Geom::Vec3 corners[4] = {centre + Geom::Vec3(0, 16, 16), centre + Geom::Vec3(0, -16, 16),
                                   centre + Geom::Vec3(0, -16, -16), centre + Geom::Vec3(0, 16, -16)};
    const ScreenRect rect = Project(corners, DefaultView().viewProjection, settings.width, settings.height);
    EXPECT_TRUE(CoversExactly(pixels, rect, 0xffff8040u, kWallRed, 0));
    EXPECT_EQ(host->TakeGlErrors().count, 0);
}

TEST_F(MapRendererEffectsGlTest, ACoronaCoversItsSquareAndBlendsByItsFade)
{
    if (!LoadRoom())
        return;
    const Geom::Vec3 centre = FixtureMaps::DefaultCamera().eye + Geom::Vec3(200, 0, 0);
    auto* glow = Make<Engine::Actor>(Engine::Actor::StaticClass(), centre);
    glow->corona.material = String("fixture/corona");
    glow->corona.color = Image::Color(0, 0, 255, 255);
    glow->corona.range = 400.0f;
    glow->corona.nearSize = glow->corona.farSize = 16.0f;
    // Behind the wall of the next room, off the doorway's line.
    auto* hidden = Make<Engine::Actor>(Engine::Actor::StaticClass(), Geom::Vec3(500, 150, 128));
    hidden->corona = glow->corona;
    hidden->corona.fadeOut = 0.0f;
    hidden->corona.fadeTo = 1.0f;

    const Geom::Vec3 corners[4] = {centre + Geom::Vec3(0, 16, 16), centre + Geom::Vec3(0, -16, 16),
                                   centre + Geom::Vec3(0, -16, -16), centre + Geom::Vec3(0, 16, -16)};
    struct Row {
        float fade;
        int32_t tolerance;
    };
    for (const Row& row : {Row{1.0f, 0}, Row{0.5f, 2}}) {
        SCOPED_TRACE(row.fade);
        glow->corona.fadeOut = row.fade;
        glow->corona.fadeTo = 0.5f;
        const Bitmap pixels = Draw([&](const RenderView& view) {
            Map().visibleActors.Clear();
            for (Engine::Actor* actor : {glow, hidden}) {
                VisibleActor entry;
                entry.actor = actor;
                Map().visibleActors.Add(entry);
            }
            Map().RenderCoronas(view);
        });
        // v = round(f x 255), k = v + 1; the bytes (c x k) >> 8 blended by alpha over the wall.
        const int32_t k = int32_t(std::floor(row.fade * 255.0f + 0.5f)) + 1;
        const float alpha = float(255 * k >> 8) / 255.0f;
        const float blue = float(255 * k >> 8);
        const uint32_t r = uint32_t(std::lround(255.0f * (1.0f - alpha)));
        const uint32_t b = uint32_t(std::lround(blue * alpha));
        const ScreenRect rect = Project(corners, DefaultView().viewProjection, settings.width, settings.height);
        EXPECT_TRUE(CoversExactly(pixels, rect, 0xff000000u | r << 16 | b, kWallRed, row.tolerance));
        EXPECT_EQ(glow->corona.fadeTo, 1.0f) << "in plain view";
        EXPECT_EQ(hidden->corona.fadeTo, 0.0f) << "behind a wall";
    }
    EXPECT_EQ(host->TakeGlErrors().count, 0);
}

// A 90-degree turn about the view axis carries the texture's halves with the
// quad's side axis: the test turns the side axis by the same quaternion and
// finds red half a side out along it and blue the other way, for the upright
// quad (halves left and right on screen) and the turned one.
TEST_F(MapRendererEffectsGlTest, ATurnedParticleTurnsItsTexture)
{
    if (!LoadRoom())
        return;
    Bitmap twoTone(2, 2);
    for (int32_t y = 0; y < 2; ++y) {
        twoTone.Row(y)[0] = kTextureRed;
        twoTone.Row(y)[1] = kTextureBlue;
    }
    MemoryStream png;
    ASSERT_TRUE(PngWrite(6).Write(png, twoTone, 0));
    folder.Write("Textures/twotone.png",
                 std::string(reinterpret_cast<const char*>(png.GetData()), size_t(png.GetSize())));
    folder.Write("twotone.mat", kTwoToneMaterials);
    MaterialCache& cache = host->GetRuntime()->renderer.materialCache;
    ASSERT_TRUE(cache.LoadFile(folder.Path("twotone.mat")));
    Material* material = cache.FindMaterial(String("fixture/twotone"));
    ASSERT_NE(material, nullptr);
    {
        ContentDirectory content(folder.Root().string());
        ASSERT_TRUE(cache.LoadMaterial(*host->GetDevice(), *material, false));
    }
    MatTexture* texture = cache.FindTexture(String("twotone.png"));
    ASSERT_NE(texture, nullptr);
    for (int32_t round = 0; round < 1000 && texture->IsUploadPending(); ++round) {
        JobSystem::Global()->WaitForAll();
        RunDeferredCalls.Invoke();
    }
    ASSERT_FALSE(texture->IsUploadPending());
    cache.Tick(0.0f);                                // the unit takes the uploaded texture

    const Geom::Vec3 centre = FixtureMaps::DefaultCamera().eye + Geom::Vec3(200, 0, 0);
    const Geom::Vec3 forward(1, 0, 0), left(0, 1, 0);
    for (const float angle : {0.0f, 90.0f}) {
        SCOPED_TRACE(angle);
        auto* effect = Make<Engine::ParticleEffect>(Engine::ParticleEffect::StaticClass(), centre);
        effect->renderInfo.localBox = Geom::Box3(Geom::Vec3(-20, -20, -20), Geom::Vec3(20, 20, 20));
        effect->localToWorld = Geom::Mat4::FromMat3Translation(Geom::Mat3::Identity, centre);
        ASSERT_TRUE(effect->emitters.Resize(1));
        effect->emitters[0].material = String("fixture/twotone");
        Engine::ParticleEffect::Particle particle;
        particle.position = centre;
        particle.size = 16.0f;
        particle.r = particle.g = particle.b = particle.a = 1.0f;
        particle.angle = angle;
        particle.texScaleU = particle.texScaleV = 1.0f;
        ASSERT_GE(effect->emitters[0].particles.Add(particle), 0);

        const Bitmap pixels = Draw([&](const RenderView& view) {
            Map().visibleParticleEffects.Clear();
            Map().visibleParticleEffects.Add(effect);
            Map().PrepareParticles(view);
            Map().RenderParticles(view);
        });
        // u runs from 0 on the corners P + A +/- B to 1 on P - A +/- B.
        const Geom::Vec3 side = (left * 16.0f) * Geom::Quat::FromAxisAngle(angle, forward).ToMat3();
        const struct {
            Geom::Vec3 point;
            uint32_t colour;
        } probes[] = {{centre + side * 0.5f, kTextureRed}, {centre - side * 0.5f, kTextureBlue}};
        int32_t probeX[2], probeY[2];
        for (int32_t k = 0; k < 2; ++k) {
            const Geom::Vec3 point[4] = {probes[k].point, probes[k].point, probes[k].point, probes[k].point};
            const ScreenRect at = Project(point, DefaultView().viewProjection, settings.width, settings.height);
            probeX[k] = int32_t(std::floor(at.left));
            probeY[k] = int32_t(std::floor(at.top));
            EXPECT_EQ(pixels.Row(probeY[k])[probeX[k]], probes[k].colour)
                << std::hex << "at (" << std::dec << probeX[k] << ", " << probeY[k] << ")";
        }
        if (angle == 0.0f)
            EXPECT_TRUE(probeY[0] == probeY[1] && probeX[0] < probeX[1]) << "red on the left";
        else
            EXPECT_TRUE(probeX[0] == probeX[1] && probeY[0] != probeY[1]) << "the halves above each other";
    }
    EXPECT_EQ(host->TakeGlErrors().count, 0);
}

// Whole host frames of "rooms" with 40 effects simulated from a definition
// (about 2,000 particles each once a second has run) in the first room, 10
// coronas there and 10 beyond its +x wall: at 1 and 4 workers every frame
// draws without a GL error and ends with the same particles, quads drawn and
// corona fades. Steps of a quarter second fill the effects in four frames,
// so a dozen frames per run (not a thousand) keep the test short under
// emulation.
TEST_F(MapRendererEffectsGlTest, FramesOfRoomsWithEffectsAndCoronasMatchAtOneAndFourWorkers)
{
    constexpr int32_t kFrames = 12;
    constexpr int32_t kEffects = 40;
    constexpr int32_t kCoronas = 20;
    struct FrameResult {
        uint64_t particleHash = 1469598103934665603ull;
        int32_t particles = 0;
        uint32_t quadsDrawn = 0;
        std::vector<float> fades;

        bool operator==(const FrameResult&) const = default;
    };
    std::vector<FrameResult> first;
    for (const int32_t workers : {1, 4}) {
        SCOPED_TRACE(workers);
        settings.runtime.jobThreadCount = workers;
        if (!LoadFixture("rooms"))
            return;
        Renderer& renderer = host->GetRuntime()->renderer;
        folder.Write("frames.pdef", kFramesEffect);
        ASSERT_TRUE(renderer.particleDefs.LoadFile(folder.Path("frames.pdef")));

        MapFile& map = host->GetRuntime()->mapFile;
        std::vector<Engine::ParticleEffect*> effects;
        for (int32_t e = 0; e < kEffects; ++e) {
            auto* effect = static_cast<Engine::ParticleEffect*>(
                map.mapHeap->CreateObject(Engine::ParticleEffect::StaticClass()->className, false));
            effect->particleEffectName = String("frames/burst");
            effect->origin = Geom::Vec3(60.0f + 20.0f * float(e % 8), -160.0f + 80.0f * float(e / 8), 60.0f + 3.0f * e);
            effect->random.Seed(7000 + e);
            effects.push_back(effect);
        }
        std::vector<Engine::Actor*> coronas;
        for (int32_t c = 0; c < kCoronas; ++c) {
            auto* glow = static_cast<Engine::Actor*>(
                map.mapHeap->CreateObject(Engine::Actor::StaticClass()->className, false));
            const float x = c < kCoronas / 2 ? 100.0f + 12.0f * float(c) : 400.0f + 30.0f * float(c);
            glow->origin = Geom::Vec3(x, -200.0f + 20.0f * float(c), 40.0f + 9.0f * float(c));
            glow->renderInfo.localBox = Geom::Box3(Geom::Vec3(-32, -32, -32), Geom::Vec3(32, 32, 32));
            glow->corona.material = String(c % 2 ? "fixture/corona" : "fixture/particle");
            glow->corona.color = Image::Color(255, 200, 100, 255);
            glow->corona.range = 1000.0f;
            glow->corona.nearSize = 4.0f;
            glow->corona.farSize = 24.0f;
            glow->UpdateRenderTransform();
            coronas.push_back(glow);
        }

        std::vector<FrameResult> frames;
        uint32_t quadsBefore = renderer.GetFrameStats().words[RenderFrameStats::kParticleQuadsDrawn];
        ContentDirectory content(folder.Root().string());   // where the effect shaders load from
        for (int32_t f = 0; f < kFrames; ++f) {
            host->RunFrame(FixtureMaps::DefaultCamera(), 0.25f);
            FrameResult result;
            for (const Engine::ParticleEffect* effect : effects)
                for (const Engine::ParticleEffect::EmitterState& state : effect->emitters) {
                    result.particles += state.particles.count;
                    const auto* bytes = reinterpret_cast<const uint8_t*>(state.particles.items);
                    const size_t size = size_t(state.particles.count) * sizeof(Engine::ParticleEffect::Particle);
                    for (size_t i = 0; i < size; ++i)
                        result.particleHash = (result.particleHash ^ bytes[i]) * 1099511628211ull;
                }
            const uint32_t quadsSoFar = renderer.GetFrameStats().words[RenderFrameStats::kParticleQuadsDrawn];
            result.quadsDrawn = quadsSoFar - quadsBefore;
            quadsBefore = quadsSoFar;
            for (const Engine::Actor* glow : coronas) {
                result.fades.push_back(glow->corona.fadeTo);
                result.fades.push_back(glow->corona.fadeOut);
            }
            frames.push_back(result);
        }
        EXPECT_TRUE(host->TakeGlErrors().IsEmpty());
        EXPECT_GE(frames.back().particles, kEffects * 1700) << "the effects filled";
        EXPECT_GT(frames.back().quadsDrawn, uint32_t(kEffects * 1000));
        const std::vector<float>& fades = frames.back().fades;
        EXPECT_GE(std::count(fades.begin(), fades.end(), 1.0f), 2) << "coronas in plain view";
        if (first.empty())
            first = frames;
        for (int32_t f = 0; f < kFrames; ++f) {
            const FrameResult& a = frames[size_t(f)];
            const FrameResult& b = first[size_t(f)];
            EXPECT_EQ(a.particles, b.particles) << "frame " << f;
            EXPECT_EQ(a.particleHash, b.particleHash) << "frame " << f;
            EXPECT_EQ(a.quadsDrawn, b.quadsDrawn) << "frame " << f;
            EXPECT_TRUE(a.fades == b.fades) << "frame " << f;
        }
        objects.clear();
        HeadlessHostTest::TearDown();
    }
}
