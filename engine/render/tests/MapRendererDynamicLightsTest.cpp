// The deferred dynamic lights on the recording device: the light sphere's
// table, the frustum hull seen from outside and inside, the spot light's
// matrices, the instanced batches of plain point lights, the lights drawn
// one by one with their shadow maps and slots, lights wider than a
// perspective can hold, lists of any length, and the decal job finished
// before the first shadow view.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/render/CommandBufferLayouts.h"
#include "app/render/ImmediateGeometry.h"
#include "engine/runtime/host/recording/RecordingRenderDevice.h"
#include "core/reflect/ClassDesc.h"
#include "core/threads/Atomic.h"
#include "core/threads/Job.h"
#include "core/threads/JobSystem.h"
#include "engine/objects/DynamicLight.h"
#include "engine/render/Renderer.h"
#include "engine/render/tests/RendererTestSupport.h"
#include "engine/resources/map/MapFile.h"
#include "engine/runtime/host/HostModules.h"

namespace {

constexpr float kLightTestDegToRad = 0.017453292519943295f;

// Engine view axes to the projections' axes, as the GL device's basis.
const Geom::Mat4 kLightTestViewAxes{{0.0f, 0.0f, 1.0f, 0.0f}, {-1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f},
                           {0.0f, 0.0f, 0.0f, 1.0f}};


// The whole string must match, arguments included: "DrawIndexed(3, 0, 144)" does not count an
// instanced draw or a draw of another index count.
int32_t CountCalls(const std::vector<std::string>& calls, const std::string& call)
{
    return int32_t(std::count(calls.begin(), calls.end(), call));
}

// Searching backwards from position 0 can match only at the start of the call. The bracket in a
// prefix matters: "DrawIndexed(" leaves out the instanced draws, "DrawIndexed" counts both kinds.
int32_t CountCallsStarting(const std::vector<std::string>& calls, const std::string& prefix)
{
    return int32_t(std::count_if(calls.begin(), calls.end(),
                                 [&prefix](const std::string& call) { return call.rfind(prefix, 0) == 0; }));
}

// Keeps the calls in the order they were recorded, so a sequence of state changes can be compared
// as a whole.
std::vector<std::string> CallsStarting(const std::vector<std::string>& calls, const std::string& prefix)
{
    std::vector<std::string> matching;
    for (const std::string& call : calls)
        if (call.rfind(prefix, 0) == 0)
            matching.push_back(call);
    return matching;
}

// One infinite or NaN element fails the matrix, which is what a perspective of 180 degrees or an
// up vector parallel to the axis would lead to.
bool IsFiniteMatrix(const Geom::Mat4& m)
{
    for (const Geom::Vec4& row : m.rows)
        if (!std::isfinite(row.x) || !std::isfinite(row.y) || !std::isfinite(row.z) || !std::isfinite(row.w))
            return false;
    return true;
}

Geom::Vec3 VertexPosition(const PosColorUvVertex& vertex)
{
    return Geom::Vec3(vertex.x, vertex.y, vertex.z);
}

}  // namespace

// A program whose uniforms each have a location of their own: the index
// in kLightUniforms, -1 for any other name.
const char* const kLightUniforms[] = {"proj", "tex6", "light_radius", "light_color", "light_pos_view",
                                      "world_to_view", "spotlight_projection_matrix"};

// The order of kLightUniforms is part of the expected strings: "SetUniformInt(1, 5)" means tex6
// because tex6 has index 1. A name put in the middle of the table shifts the locations that the
// tests spell out.
class LightUniformProgram : public RenderProgram {
public:
    // Called here because a virtual call made later, from the base class's destructor, would no
    // longer reach the overrides of this class.
    ~LightUniformProgram() override { ReleaseLinks(); }
    bool AttachShader(RenderShader*) override { return true; }
    bool DetachShader(RenderShader*) override { return true; }
    bool Link() override { return true; }
    // Every attribute name gets a location, its length, so names of equal length share one. The
    // tests here compare no attribute locations.
    int32_t GetAttributeLocation(const HashedName& name) const override { return name.length; }
    int32_t GetUniformLocation(const HashedName& name) const override
    {
        // The string is built from pointer and length, so the comparison does not depend on where
        // the name's text ends in memory.
        const std::string wanted(name.text, size_t(name.length));
        for (int32_t i = 0; i < int32_t(std::size(kLightUniforms)); ++i)
            if (wanted == kLightUniforms[i])
                return i;
        return -1;
    }
};

// Hands out the fixture's named white texture for the one default the tests look for, 2D with
// colour 1, and null for any other. The pointer does not own the texture; the fixture's Ref does.
class LightTestDevice : public StatsDevice {
public:
    RenderTexture* white = nullptr;
    RenderTexture* GetDefaultTexture(int32_t kind, int32_t colour) override
    {
        return kind == Render::kTexture2D && colour == 1 ? white : nullptr;
    }
};

class MapRendererDynamicLightsTest : public ::testing::Test {
protected:
    void SetUp() override { Start(1); }
    void TearDown() override { Stop(); }

    // Separate from SetUp so that a test can call Stop and start again with another number of
    // workers. The modules come first and are the last thing Stop ends, so the device and the
    // renderer live entirely between the two.
    void Start(int32_t workers)
    {
        HostModules::Start(workers);
        device = std::make_unique<LightTestDevice>();
        white = Ref<RenderTexture>(device->CreateTexture(Render::kTexture2D, 1, 1, Render::kFormatRgba));
        // The name is what a recorded call shows for the texture, as in "BindTexture(0, 5,
        // white)".
        white->SetName(String("white"));
        device->white = white.Get();
        commandBuffer = std::make_unique<CommandBufferPosColorUv>();
        map = std::make_unique<MapFile>();
        renderer = std::make_unique<Renderer>();
        {
            // Of the steps in this fixture only Init runs while this object lives; the programs
            // the light materials need are put in by hand below.
            ContentDirectory content;
            renderer->Init(device.get(), commandBuffer.get(), map.get());
        }
        MapRenderer& mapRenderer = renderer->mapRenderer;
        // Each slot gets a texture and a frame buffer numbered after it, so the recorded calls
        // show which slot a shadow view was drawn to and which one a light read.
        for (int32_t slot = 0; slot < MapRenderer::kShadowTargetCount; ++slot) {
            ShadowTarget& target = mapRenderer.shadowTargets[slot];
            target.texture = Ref<RenderTexture>(device->CreateTexture(Render::kTexture2D, 512, 512, Render::kFormatDepth16));
            target.texture->SetName(String(("shadow" + std::to_string(slot)).c_str()));
            target.frameBuffer = Ref<RenderFrameBuffer>(device->CreateFrameBuffer());
            target.frameBuffer->SetName(String(("target" + std::to_string(slot)).c_str()));
        }
        for (const char* name : {"dynamic_light", "dynamic_light_instanced"})
            GiveProgram(name);
        commandBuffer->Flush(false);
        // Throws away the calls made by the set-up, so that the first list a test takes holds only
        // its own.
        device->TakeCalls();
    }
    // Takes things down in the reverse of their dependence: what was created on the device goes
    // before the device, and the modules end last. Calling it twice is fine for the members, as a
    // reset pointer can be reset again, but each call also stops the modules and so needs a start
    // before it.
    void Stop()
    {
        lights.clear();
        renderer.reset();
        map.reset();
        commandBuffer.reset();
        white = Ref<RenderTexture>();
        device.reset();
        HostModules::Stop();
    }
    // Puts a program into slot 0 and marks the material loaded, so that the pass can bind it
    // without any shader being built. The name, such as "program:dynamic_light", is what
    // SetProgram shows in the recorded calls.
    void GiveProgram(const char* name)
    {
        Material* material = renderer->materialCache.FindMaterial(String(name));
        // A failed assertion returns from this helper only; the test that called it runs on.
        ASSERT_NE(material, nullptr) << name;
        material->programs[0] = Ref<RenderProgram>(new LightUniformProgram());
        material->programs[0]->SetName(String((std::string("program:") + name).c_str()));
        device->GetResourceManager()->Register(material->programs[0].Get());
        material->loaded = true;
    }
    // The material stays marked as loaded but has nothing in slot 0, which is the state in which
    // the tests expect binding to fail.
    void DropProgram(const char* name)
    {
        Material* material = renderer->materialCache.FindMaterial(String(name));
        ASSERT_NE(material, nullptr) << name;
        material->programs[0] = Ref<RenderProgram>();
    }

    // A visible light at origin; a point light unless a cone angle below 180 is given.
    Engine::DynamicLight* AddLight(const Geom::Vec3& origin, float radius, float coneAngle = 180.0f,
                                   const Geom::Vec3& direction = Geom::Vec3(1.0f, 0.0f, 0.0f), bool shadows = false)
    {
        lights.emplace_back(ClassDesc::CreateInstance(Engine::DynamicLight::StaticClass()));
        auto* light = static_cast<Engine::DynamicLight*>(lights.back().Get());
        light->origin = origin;
        light->localToWorld = Geom::Mat4::Identity;
        light->localToWorld.SetTranslation(origin);
        light->radius = radius;
        light->innerRadius = radius * 0.25f;
        // Cone angles are measured from the axis, so 30 here makes a frustum 60 degrees wide.
        light->outerConeAngle = coneAngle;
        light->innerConeAngle = coneAngle * 0.5f;
        light->coneDirection = direction;
        light->castShadows = shadows;
        // The lights are never ticked here, so a spot light's cosines are set by hand from the
        // same angles.
        if (coneAngle < 180.0f) {
            light->cosOuterCone = std::cos(coneAngle * kLightTestDegToRad);
            light->cosInnerCone = std::cos(light->innerConeAngle * kLightTestDegToRad);
        }
        VisibleActor entry;
        entry.actor = light;
        renderer->mapRenderer.visibleActors.Add(entry);
        return light;
    }

    // From eye looking along +x, 90 degrees wide, 64 x 48.
    static RenderView View(const Geom::Vec3& eye = Geom::Vec3(0.0f, 0.0f, 0.0f))
    {
        RenderView view;
        view.eye = eye;
        view.viewMatrix = Geom::Mat4::Identity;
        // Moving the world by minus the eye puts the eye at the origin.
        view.viewMatrix.SetTranslation(Geom::Vec3(-eye.x, -eye.y, -eye.z));
        // The left matrix is applied first, as for row vectors: the eye moves to the origin, then
        // the axes are exchanged. Seen from the origin, the point (100, 20, 5) becomes (-20, 5,
        // 100), so the distance ahead ends up in z.
        view.viewAxes = view.viewMatrix * kLightTestViewAxes;
        view.projection.SetPerspective(90.0f, 4.0f / 3.0f, 1.0f, 4096.0f);
        view.cameraExtra = Geom::Mat4::Identity;
        view.viewProjection = view.viewAxes * view.projection;
        // The planes are taken from the combined matrix, so this has to follow the product above.
        Geom::Frustum::FromViewProjection(view.frustum, view.viewProjection);
        view.viewport = Rect(0, 0, 64, 48);
        return view;
    }

    std::vector<std::string> RunPass(const RenderView& view = View())
    {
        // The counters start from zero for each pass, so LightsDrawn tells of the last pass alone
        // even when a test runs several.
        renderer->ResetFrameStats();
        renderer->mapRenderer.RenderDynamicLightsDeferred(renderer->mapRenderer.frameStamp, view);
        // The pass only fills the command buffer; without this flush its last commands would be
        // missing from the calls taken below.
        commandBuffer->Flush(true);
        return device->TakeCalls();
    }
    uint32_t LightsDrawn() const
    {
        return renderer->GetFrameStats().words[RenderFrameStats::kDynamicLightsDrawn];
    }

    std::unique_ptr<LightTestDevice> device;
    Ref<RenderTexture> white;                        // the device's default white texture
    std::unique_ptr<CommandBufferPosColorUv> commandBuffer;
    std::unique_ptr<MapFile> map;
    std::unique_ptr<Renderer> renderer;
    // Keeps the lights alive for the visible list and for the pointers AddLight returns; these
    // stay usable until Stop clears the vector.
    std::vector<Ref<Core::Object>> lights;
};

TEST_F(MapRendererDynamicLightsTest, TheSphereIsAClosedOutwardHullAroundTheUnitBall)
{
    PosColorUvVertex vertices[MapRenderer::kLightVolumeVertexCount];
    uint16_t indices[MapRenderer::kLightVolumeIndexCount];
    MapRenderer::BuildLightVolume(vertices, indices);

    // The vertices lie outside the unit ball because a flat triangle between them passes closer to
    // the centre than its corners do.
    const float r = 1.216079f;
    struct Row {
        int32_t index;
        Geom::Vec3 position;
    };
    // The upper ring lies at latitude 54: height 1.216079 x 0.8090 = 0.9838 and distance from the
    // axis 1.216079 x 0.5878 = 0.7148.
    const float top = r * std::sin(54.0f * kLightTestDegToRad);
    const float across = r * std::cos(54.0f * kLightTestDegToRad);
    const Row rows[] = {
        {0, {0.0f, top, -across}},                                       // the 180-degree meridian first
        {4, {0.0f, -r, 0.0f}},                                           // the bottom pole
        {13, {0.0f, r, 0.0f}},                                           // the top pole
        {14, {0.0f, top, across}},                                       // azimuth 0: +z
        {9, {across * std::sin(60.0f * kLightTestDegToRad), top, across * 0.5f}}, // azimuth 60, toward +x
        {25, {across * std::sin(240.0f * kLightTestDegToRad), -top, across * std::cos(240.0f * kLightTestDegToRad)}},
    };
    for (const Row& row : rows) {
        const Geom::Vec3 p = VertexPosition(vertices[row.index]);
        EXPECT_NEAR(p.x, row.position.x, 1e-5f) << row.index;
        EXPECT_NEAR(p.y, row.position.y, 1e-5f) << row.index;
        EXPECT_NEAR(p.z, row.position.z, 1e-5f) << row.index;
    }
    for (const PosColorUvVertex& vertex : vertices) {
        // The AND of the four bytes is 255 only if each of them is 255, and the OR below is 0 only
        // if both coordinates are 0.
        EXPECT_EQ(vertex.color[0] & vertex.color[1] & vertex.color[2] & vertex.color[3], 255);
        EXPECT_EQ(vertex.u | vertex.v, 0);
    }
    std::map<std::pair<int32_t, int32_t>, int32_t> edges;   // directed edge -> uses
    // Starts above the vertex radius, so the first triangle is sure to replace it.
    float nearest = 2.0f;
    for (int32_t t = 0; t < MapRenderer::kLightVolumeIndexCount; t += 3) {
        const int32_t a = indices[t], b = indices[t + 1], c = indices[t + 2];
        // Has to stop the test, since the indices are used on the vertex array right below.
        ASSERT_LT(std::max({a, b, c}), MapRenderer::kLightVolumeVertexCount);
        const Geom::Vec3 pa = VertexPosition(vertices[a]);
        Geom::Vec3 normal = Geom::Cross(VertexPosition(vertices[b]) - pa, VertexPosition(vertices[c]) - pa);
        normal.Normalize();
        // With a unit normal this is the distance of the triangle's plane from the centre. It is
        // negative if the winding turns the normal inward, and between 0 and 1 if the plane cuts
        // into the ball.
        const float distance = Geom::Dot(normal, pa);
        EXPECT_GT(distance, 1.0f) << "triangle " << t / 3 << " faces outward, no closer than 1";
        nearest = std::min(nearest, distance);
        ++edges[{a, b}];
        ++edges[{b, c}];
        ++edges[{c, a}];
    }
    // Bounds the hull from above too: a much larger sphere would pass the test against 1 but cover
    // more of the screen than the light reaches.
    EXPECT_NEAR(nearest, 1.0016f, 0.0005f) << "the nearest faces just cover the unit ball";
    // 48 triangles have 144 directed edges, which pair up to 72 edges. With the 26 vertices, 26 -
    // 72 + 48 = 2, as for any closed surface shaped like a sphere.
    EXPECT_EQ(edges.size(), 144u);
    for (const auto& [edge, uses] : edges) {
        EXPECT_EQ(uses, 1) << edge.first << "-" << edge.second;
        EXPECT_EQ(edges.count({edge.second, edge.first}), 1u) << "closed: each edge met once each way";
    }
}

TEST_F(MapRendererDynamicLightsTest, InitUploadsTheSphereOnce)
{
    // The fixture's renderer has already been initialised, so the test starts over with a new
    // device. The modules are started again by hand because TearDown will stop them once more.
    Stop();
    HostModules::Start(1);
    device = std::make_unique<LightTestDevice>();
    // Only the device is set, which is enough for CreateLightVolume. Being local, the renderer
    // gives up its buffers before TearDown destroys the device.
    MapRenderer mapRenderer;
    mapRenderer.device = device.get();
    mapRenderer.CreateLightVolume();
    const std::vector<std::string> calls = device->TakeCalls();
    EXPECT_EQ(CountCalls(calls, "SetVertexBufferData(0, 26)"), 1);
    EXPECT_EQ(CountCalls(calls, "SetIndexBufferData(0, 144)"), 1);
    EXPECT_TRUE(mapRenderer.lightVolumeVertexBuffer);
    EXPECT_TRUE(mapRenderer.lightVolumeIndexBuffer);
}

// A light frustum along +x from the origin, 60 degrees wide, reaching 100:
// seen from behind its apex only the far face remains, from beyond its far
// face all but the far face, from inside all twelve triangles.
TEST_F(MapRendererDynamicLightsTest, TheFrustumHullKeepsTheFacesTurnedAwayFromTheEye)
{
    Engine::DynamicLight* light = AddLight(Geom::Vec3(0.0f, 0.0f, 0.0f), 100.0f, 30.0f);
    MapRenderer& mapRenderer = renderer->mapRenderer;
    // Fills in the light's frustum, which the hull is built from; the pass itself is not run here.
    mapRenderer.PrepareDynamicLight(*light, View());
    struct Row {
        const char* name;
        Geom::Vec3 eye;
        int32_t triangles;
    };
    // A face is kept if the eye is on its inner side. A side face has a normal such as (-0.5,
    // 0.866, 0): for the eye at x = -50 the product is 25, outside, so it is dropped; at x = 300
    // it is -150, inside, so it is kept. That leaves the far face, 2 triangles, in the first row,
    // and four sides and the near face, 10, in the second.
    const Row rows[] = {
        {"behind the apex", {-50.0f, 0.0f, 0.0f}, 2},
        {"beyond the far face", {300.0f, 0.0f, 0.0f}, 10},
        {"inside", {50.0f, 0.0f, 0.0f}, 12},
    };
    for (const Row& row : rows) {
        RenderView view = View(row.eye);
        mapRenderer.DrawFrustumVolume(view, light->frustum, *commandBuffer);
        commandBuffer->Flush(true);
        const std::vector<std::string> calls = device->TakeCalls();
        const std::vector<std::string> draws = CallsStarting(calls, "DrawIndexed(3, ");
        ASSERT_EQ(draws.size(), 1u) << row.name;
        // Only the end of the call is compared, because the first index depends on what the
        // dynamic buffer already holds.
        const std::string count = ", " + std::to_string(3 * row.triangles) + ")";
        EXPECT_EQ(draws[0].substr(draws[0].size() - count.size()), count) << row.name << ": " << draws[0];
    }
    // The far face's two triangles (vertices 0 to 3, the white ones) are what stays behind the apex.
    commandBuffer->BeginFrame(true);
    mapRenderer.DrawFrustumVolume(View(Geom::Vec3(-50.0f, 0.0f, 0.0f)), light->frustum, *commandBuffer);
    // Read before the flush, with this hull the only thing added since the frame began, so its
    // indices are the first in the buffer.
    const uint16_t* indices = commandBuffer->DynamicIndices();
    for (int32_t i = 0; i < 6; ++i)
        EXPECT_LT(indices[i], 4) << i;
    commandBuffer->Flush(true);
}

TEST_F(MapRendererDynamicLightsTest, ASpotLightAlongTheVerticalTakesXAsItsUpVector)
{
    struct Row {
        Geom::Vec3 direction;
        Geom::Vec3 up;
    };
    // Up is z unless the axis is parallel to it, where the cross product of the two would be zero
    // and leave no side vector. The lengths 3 and 2 show that a direction need not be a unit
    // vector.
    const Row rows[] = {
        {{0.0f, 0.0f, -1.0f}, {1.0f, 0.0f, 0.0f}},
        {{0.0f, 0.0f, 3.0f}, {1.0f, 0.0f, 0.0f}},
        {{1.0f, 0.0f, -1.0f}, {0.0f, 0.0f, 1.0f}},
        {{0.0f, 2.0f, 0.0f}, {0.0f, 0.0f, 1.0f}},
    };
    for (const Row& row : rows) {
        Engine::DynamicLight* light = AddLight(Geom::Vec3(10.0f, 20.0f, 30.0f), 64.0f, 40.0f, row.direction);
        renderer->mapRenderer.PrepareDynamicLight(*light, View());
        const Geom::Vec3 axis = row.direction.Normalized();
        // The light's view looks along its own x, so the axis has to come out as (1, 0, 0).
        const Geom::Vec3 ahead = light->shadowView.TransformDirection(axis);
        EXPECT_NEAR(ahead.x, 1.0f, 1e-5f);
        const Geom::Vec3 origin = light->shadowView.TransformPoint(light->origin);
        EXPECT_NEAR(origin.Length(), 0.0f, 1e-4f);
        // The up vector made perpendicular to the axis is the light's z.
        Geom::Vec3 up = row.up - axis * Geom::Dot(axis, row.up);
        // For the direction (1, 0, -1) the axis is (0.707, 0, -0.707), the part of z perpendicular
        // to it is (0.5, 0, 0.5), and its unit vector is (0.707, 0, 0.707).
        up.Normalize();
        EXPECT_NEAR(light->shadowView.TransformDirection(up).z, 1.0f, 1e-5f)
            << row.direction.x << " " << row.direction.y << " " << row.direction.z;
        EXPECT_TRUE(IsFiniteMatrix(light->spotlightMatrix));
    }
}

TEST_F(MapRendererDynamicLightsTest, TwentyThreePlainPointLightsAreTwoInstancedDraws)
{
    for (int32_t i = 0; i < 23; ++i)
        AddLight(Geom::Vec3(100.0f + float(i), 0.0f, 0.0f), 50.0f);
    std::vector<std::string> calls = RunPass();
    // A batch takes at most 22 lights, so 23 make one full batch and one of a single light, each
    // drawing the sphere's 144 indices.
    EXPECT_EQ(CountCalls(calls, "DrawIndexedInstanced(3, 0, 144, 22)"), 1);
    EXPECT_EQ(CountCalls(calls, "DrawIndexedInstanced(3, 0, 144, 1)"), 1);
    EXPECT_EQ(CountCallsStarting(calls, "DrawIndexed("), 0);
    EXPECT_EQ(CountCalls(calls, "SetProgram(program:dynamic_light_instanced)"), 1);
    // Location 0 is "proj" in kLightUniforms. Only the full batch sets 22 elements, hence one call
    // and not two.
    EXPECT_EQ(CountCallsStarting(calls, "SetUniformMat4Array(0, 22,"), 1) << "\"proj\" per instance";
    EXPECT_EQ(LightsDrawn(), 23u);
    EXPECT_EQ(CountCallsStarting(calls, "SetUniformVec4Array(2, 22,"), 1) << "\"light_radius\" per instance";
    EXPECT_EQ(CountCallsStarting(calls, "SetUniformVec4Array(3, 22,"), 1) << "\"light_color\" per instance";
    EXPECT_EQ(CountCallsStarting(calls, "SetUniformVec3Array(4, 22,"), 1) << "\"light_pos_view\" per instance";
    // The pass's greater test, the material's own, greater again, and less-or-equal when done.
    EXPECT_EQ(CallsStarting(calls, "SetDepthFunc("),
              (std::vector<std::string>{"SetDepthFunc(4)", "SetDepthFunc(1)", "SetDepthFunc(4)", "SetDepthFunc(3)"}));
    EXPECT_EQ(CallsStarting(calls, "SetCullMode(").back(), "SetCullMode(2)");

    // Without the instanced material's program they are drawn one by one.
    DropProgram("dynamic_light_instanced");
    calls = RunPass();
    EXPECT_EQ(CountCallsStarting(calls, "DrawIndexedInstanced("), 0);
    // The visible list is unchanged, so the same 23 lights now take one sphere draw each.
    EXPECT_EQ(CountCalls(calls, "DrawIndexed(3, 0, 144)"), 23);
    EXPECT_EQ(CountCalls(calls, "SetProgram(program:dynamic_light)"), 1) << "bound once for all";
    EXPECT_EQ(LightsDrawn(), 23u);
}

// A light without a positive radius is not collected: it is neither drawn
// nor counted, and the pass draws nothing when no other light is left.
TEST_F(MapRendererDynamicLightsTest, LightsWithoutAPositiveRadiusAreIgnored)
{
    struct Case {
        const char* what;
        std::vector<float> radii;
        uint32_t drawn;
    };
    const Case cases[] = {{"zero and negative only", {0.0f, -5.0f}, 0u},
                          {"one positive among them", {0.0f, 50.0f, -5.0f}, 1u}};
    for (const Case& c : cases) {
        // The lights of the previous case are still listed and would be drawn again.
        renderer->mapRenderer.visibleActors.Clear();
        for (size_t i = 0; i < c.radii.size(); ++i)
            AddLight(Geom::Vec3(100.0f + float(i), 0.0f, 0.0f), c.radii[i]);
        const std::vector<std::string> calls = RunPass();
        // The bare prefix covers every kind of draw call. One number serves for calls and lights
        // alike, since a single light makes a single batch.
        EXPECT_EQ(CountCallsStarting(calls, "Draw"), int(c.drawn)) << c.what;
        EXPECT_EQ(CountCalls(calls, "DrawIndexedInstanced(3, 0, 144, 1)"), int(c.drawn)) << c.what;
        EXPECT_EQ(LightsDrawn(), c.drawn) << c.what;
    }
}

// A light whose material cannot be bound is neither drawn (its volume would
// take whatever program the last draw left) nor counted; the lights after it
// with a material that binds still are.
TEST_F(MapRendererDynamicLightsTest, ALightWhoseMaterialFailsToBindIsSkipped)
{
    // Both have to go: with only the instanced program missing, plain lights are drawn singly
    // through "dynamic_light".
    DropProgram("dynamic_light_instanced");
    DropProgram("dynamic_light");
    for (int32_t i = 0; i < 3; ++i)
        AddLight(Geom::Vec3(100.0f + float(i), 0.0f, 0.0f), 50.0f);
    std::vector<std::string> calls = RunPass();
    EXPECT_EQ(CountCallsStarting(calls, "DrawIndexed"), 0);
    EXPECT_EQ(LightsDrawn(), 0u);

    Engine::DynamicLight* projected = AddLight(Geom::Vec3(110.0f, 0.0f, 0.0f), 50.0f);
    // Naming a material takes the light out of the batch, even when it is the batch's own
    // material.
    projected->projectedMaterialName = String("dynamic_light_instanced");
    Engine::DynamicLight* unknown = AddLight(Geom::Vec3(111.0f, 0.0f, 0.0f), 50.0f);
    unknown->projectedMaterialName = String("no_such_light_material");
    GiveProgram("dynamic_light_instanced");
    calls = RunPass();
    EXPECT_EQ(CountCalls(calls, "DrawIndexedInstanced(3, 0, 144, 3)"), 1) << "the plain ones, instanced again";
    EXPECT_EQ(CountCalls(calls, "DrawIndexed(3, 0, 144)"), 1) << "the projected one alone";
    // Five lights are visible: three in the batch, the projected one alone, and the one with the
    // unknown material left out.
    EXPECT_EQ(LightsDrawn(), 4u);
}

// A point light with shadows has no shadow map: it is drawn alone and its
// shadow unit holds white, never a shadow target.
TEST_F(MapRendererDynamicLightsTest, AShadowedPointLightIsDrawnAloneWithWhiteOnUnitFive)
{
    AddLight(Geom::Vec3(100.0f, 0.0f, 0.0f), 50.0f);
    Engine::DynamicLight* shadowed = AddLight(Geom::Vec3(120.0f, 0.0f, 0.0f), 50.0f, 180.0f,
                                              Geom::Vec3(1.0f, 0.0f, 0.0f), true);
    const std::vector<std::string> calls = RunPass();
    // The plain light still goes through a batch, so a shadowed neighbour does not change how it
    // is drawn.
    EXPECT_EQ(CountCalls(calls, "DrawIndexedInstanced(3, 0, 144, 1)"), 1);
    EXPECT_EQ(CountCalls(calls, "DrawIndexed(3, 0, 144)"), 1);
    EXPECT_EQ(CountCalls(calls, "BindTexture(0, 5, white)"), 1);
    EXPECT_EQ(CountCalls(calls, "SetUniformInt(1, 5)"), 1) << "\"tex6\" = 5";
    EXPECT_EQ(CountCallsStarting(calls, "BindTexture(0, 5, shadow"), 0);
    EXPECT_EQ(CountCallsStarting(calls, "BindFrameBuffer(target"), 0) << "no shadow view";
    // -1 means that the light was given no shadow slot.
    EXPECT_EQ(shadowed->renderIndex, -1);
    EXPECT_EQ(LightsDrawn(), 2u);
}

// A 120-degree cone cannot be a perspective: its matrices use 89 degrees,
// it is drawn with the sphere (so the point 100 degrees off its axis is
// inside what is drawn) and is not culled by its clamped frustum.
TEST_F(MapRendererDynamicLightsTest, ASpotLightWiderThanAPerspectiveIsDrawnWithTheSphere)
{
    Engine::DynamicLight* light =
        AddLight(Geom::Vec3(200.0f, 0.0f, 50.0f), 150.0f, 120.0f, Geom::Vec3(0.0f, 1.0f, 0.0f), true);
    const std::vector<std::string> calls = RunPass();
    EXPECT_TRUE(IsFiniteMatrix(light->shadowProjection));
    EXPECT_TRUE(IsFiniteMatrix(light->shadowView));
    EXPECT_TRUE(IsFiniteMatrix(light->spotlightMatrix));
    for (const Geom::Vec3& corner : light->frustum.corners)
        EXPECT_TRUE(std::isfinite(corner.x) && std::isfinite(corner.y) && std::isfinite(corner.z));
    Geom::Mat4 clamped;
    // The width is twice the clamped angle, 2 x 89 = 178, and the far distance is the light's
    // radius.
    clamped.SetPerspective(178.0f, 1.0f, 0.1f, 150.0f);
    EXPECT_EQ(light->shadowProjection, clamped);
    EXPECT_EQ(CountCalls(calls, "DrawIndexed(3, 0, 144)"), 1) << "the sphere, not the hull";
    EXPECT_EQ(CountCalls(calls, "BindFrameBuffer(target0)"), 1) << "its shadow map covers the clamped view";
    EXPECT_EQ(LightsDrawn(), 1u);

    // A floor point 100 degrees off the axis, within the radius: inside the
    // sphere that is drawn, outside the clamped frustum, and the cone factor
    // the shader computes for it is above 0.
    const float angle = 100.0f * kLightTestDegToRad;
    // With cos 100 = -0.174 and sin 100 = 0.985 the point is (200, -8.7, 0.8): its y is below the
    // light's, so it lies behind the plane through the light.
    const Geom::Vec3 point = light->origin + Geom::Vec3(0.0f, std::cos(angle), -std::sin(angle)) * 50.0f;
    EXPECT_LT((point - light->origin).Length(), light->radius);
    // The planes' normals point outward, so a point is inside only if n . p + d is at most 0 for
    // every plane.
    bool insideClamped = true;
    for (int32_t p = 0; p < light->frustum.planeCount; ++p)
        insideClamped = insideClamped && Geom::Dot(light->frustum.planes[p].n, point) + light->frustum.planes[p].d <= 0.0f;
    EXPECT_FALSE(insideClamped);
    const float cosAngle = Geom::Dot((point - light->origin).Normalized(), light->coneDirection);
    // The cosines are -0.174 for the point, -0.5 for 120 degrees and 0.5 for 60, so the factor is
    // (-0.174 + 0.5) / 1 = 0.326.
    EXPECT_GT((cosAngle - light->cosOuterCone) / (light->cosInnerCone - light->cosOuterCone), 0.0f);
}

TEST_F(MapRendererDynamicLightsTest, ThreeThousandVisibleLightsAreAllDrawn)
{
    for (int32_t i = 0; i < 3000; ++i)
        AddLight(Geom::Vec3(100.0f + float(i % 50), float(i / 50), 0.0f), 20.0f);
    // These cast shadows and so are drawn one by one; as point lights they take no shadow slot.
    for (int32_t i = 0; i < 10; ++i)
        AddLight(Geom::Vec3(100.0f, float(i), 0.0f), 20.0f, 180.0f, Geom::Vec3(1.0f, 0.0f, 0.0f), true);
    const std::vector<std::string> calls = RunPass();
    // The division drops the remainder: 136 full batches hold 2992 lights, and the 8 left over
    // make the last batch.
    EXPECT_EQ(CountCalls(calls, "DrawIndexedInstanced(3, 0, 144, 22)"), 3000 / 22);
    EXPECT_EQ(CountCalls(calls, "DrawIndexedInstanced(3, 0, 144, 8)"), 1);
    EXPECT_EQ(CountCalls(calls, "DrawIndexed(3, 0, 144)"), 10);
    EXPECT_EQ(LightsDrawn(), 3010u);
}

// Ten shadowed spot lights in view take the slots 0 to 7 and then 0 and 1
// again; each is drawn with the map of its slot. One behind the eye is
// culled: no shadow view, no draw.
TEST_F(MapRendererDynamicLightsTest, ShadowSlotsCycleThroughTheEightTargets)
{
    std::vector<Engine::DynamicLight*> spots;
    // The lights stand at y = -100 to 80, 200 ahead of the eye, well inside a view 90 degrees
    // wide.
    for (int32_t i = 0; i < 10; ++i)
        spots.push_back(AddLight(Geom::Vec3(200.0f, float(20 * i - 100), 0.0f), 80.0f, 30.0f,
                                 Geom::Vec3(1.0f, 0.0f, 0.0f), true));
    Engine::DynamicLight* behind =
        AddLight(Geom::Vec3(-300.0f, 0.0f, 0.0f), 80.0f, 30.0f, Geom::Vec3(-1.0f, 0.0f, 0.0f), true);
    const std::vector<std::string> calls = RunPass();
    std::vector<int32_t> slots;
    for (Engine::DynamicLight* light : spots)
        slots.push_back(light->renderIndex);
    // Sorted because the test fixes which slots are used, not which light gets which.
    std::sort(slots.begin(), slots.end());
    EXPECT_EQ(slots, (std::vector<int32_t>{0, 0, 1, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(behind->renderIndex, -1);
    // One scene is counted for each shadow view, so the culled light adds none.
    EXPECT_EQ(renderer->GetFrameStats().words[RenderFrameStats::kScenes], 10u);
    for (int32_t slot = 0; slot < 8; ++slot) {
        const std::string target = "BindFrameBuffer(target" + std::to_string(slot) + ")";
        // The ninth and tenth lights come back to slots 0 and 1, so those two targets are bound
        // twice.
        EXPECT_EQ(CountCalls(calls, target), slot < 2 ? 2 : 1) << slot;
        const std::string texture = "BindTexture(0, 5, shadow" + std::to_string(slot) + ")";
        EXPECT_GE(CountCalls(calls, texture), 1) << slot;
    }
    EXPECT_EQ(LightsDrawn(), 10u);
    EXPECT_EQ(CountCalls(calls, "SetProgram(program:dynamic_light)"), 1) << "one material for all";
    // Ten lights in front and the one behind: the shadow views collect their own actors, and the
    // list of the outer view has to be in place again afterwards.
    EXPECT_EQ(renderer->mapRenderer.visibleActors.count, 11) << "the view's lists are back";
}

class MapRendererDynamicLightsWorkersTest : public MapRendererDynamicLightsTest,
                                            public ::testing::WithParamInterface<int32_t> {};

// The decal job reads the poly stamps that the shadow views write: it has
// finished before the first shadow view advances the stamp.
TEST_P(MapRendererDynamicLightsWorkersTest, TheDecalJobFinishesBeforeTheFirstShadowView)
{
    // SetUp has already started everything with one worker; this starts it again with the number
    // under test, and TearDown stops that one.
    Stop();
    Start(GetParam());
    MapRenderer& mapRenderer = renderer->mapRenderer;
    AddLight(Geom::Vec3(200.0f, 0.0f, 0.0f), 80.0f, 30.0f, Geom::Vec3(1.0f, 0.0f, 0.0f), true);
    const int32_t stampBefore = mapRenderer.frameStamp;
    // Stays -1 if the job has not run by the time the pass returns, which fails the comparison
    // below.
    volatile int32_t stampSeen = -1;
    mapRenderer.decalJob = Job::AllocateHeld();
    mapRenderer.decalJob->SetBody(Job::Body::FromLambda([&](Job*) {
        // Gives a pass that does not wait the time to advance the stamp first; without the delay
        // the job might finish early by luck and the test would prove nothing.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        AtomicExchange(&stampSeen, AtomicLoad(&mapRenderer.frameStamp));
    }));
    JobSystem::Global()->Add(mapRenderer.decalJob.Get(), Job::kFlagWorkerThreads);
    RunPass();
    // Checked before the test itself waits for the job, so the value can be there only if the pass
    // waited.
    EXPECT_EQ(AtomicLoad(&stampSeen), stampBefore);
    // If no shadow view had advanced the stamp, the job would have seen the old value whether the
    // pass waited or not.
    EXPECT_NE(mapRenderer.frameStamp, stampBefore) << "the shadow view ran";
    // The job's body refers to locals of this test, so it must have ended before they go out of
    // scope, even when a check above has failed.
    mapRenderer.decalJob->Wait();
}

INSTANTIATE_TEST_SUITE_P(Workers, MapRendererDynamicLightsWorkersTest, ::testing::Values(1, 4));

