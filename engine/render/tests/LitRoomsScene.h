#pragma once
// The whole lit "rooms" scene on a started headless host, for the frame
// tests and benchmarks: the fixture map "rooms" with one lightmap page under
// every floor (the floors drawn with the lightmapped "fixture/grey" of the
// renderer's content), fog, two spot lights casting shadows, point lights
// spread over the four rooms, three moving fixture cubes floating over the
// floors with ground shadows, and any number of small static cubes on the
// floors; and a camera path through the four rooms. Seeded: every build of
// the same counts is the same scene.
//
// The host must have been started in the renderer's content folder (its own
// materials and programs); the scene's shaders, materials and map go to the
// caller's folder. The actors are made outside any heap and filed into the
// map's leaves, so that visibility finds them and no tick moves them;
// Release drops them, which must happen while the host still runs.
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "core/io/FileSystem.h"
#include "engine/objects/DynamicLight.h"
#include "engine/objects/MapInfo.h"
#include "engine/objects/Model.h"
#include "engine/render/MapRenderer.h"
#include "engine/render/RenderView.h"
#include "engine/render/tests/ModelSceneSupport.h"
#include "engine/resources/Material.h"
#include "engine/resources/MaterialCache.h"
#include "engine/resources/map/MapFile.h"
#include "engine/runtime/host/FixtureMapBuilder.h"
#include "engine/runtime/host/FixtureMaps.h"
#include "engine/runtime/host/HeadlessHost.h"
#include "engine/runtime/host/HostCamera.h"

namespace LitRooms {

struct SceneCounts {
    int32_t pointLights = 30;
    int32_t staticModels = 0;
};

inline constexpr int32_t kSpotLights = 2;
inline constexpr int32_t kShadowModels = 3;
inline constexpr int32_t kCubeIndices = 36;          // the fixture cube's one submesh
inline constexpr int32_t kLightmapPageSize = 64;
inline constexpr float kShadowCubeHalf = 16.0f;
inline constexpr float kStaticCubeHalf = 6.0f;

// The rooms of the fixture (FixtureMaps.h): room 0 at the origin, 1 and 2
// along +x, 3 beside room 2 along +y; all 256 high.
inline const Geom::Box3 kRooms[4] = {Geom::Box3(Geom::Vec3(-256, -256, 0), Geom::Vec3(256, 256, 256)),
                                     Geom::Box3(Geom::Vec3(256, -256, 0), Geom::Vec3(768, 256, 256)),
                                     Geom::Box3(Geom::Vec3(768, -256, 0), Geom::Vec3(1280, 256, 256)),
                                     Geom::Box3(Geom::Vec3(768, 256, 0), Geom::Vec3(1280, 768, 256))};
// The floors' lightmap coordinates span the rooms' bounds.
inline const Geom::Box3 kFloorSpan(Geom::Vec3(-256, -256, 0), Geom::Vec3(1280, 768, 0));

// The camera path: from the back of room 0 along +x through the doorways
// into room 2, then along +y into room 3, at doorway height, looking ahead
// with a sway and a look down at the floor.
inline HostCamera CameraAt(int32_t frame, int32_t frames)
{
    const Geom::Vec3 start(-160.0f, 0.0f, 72.0f), corner(1024.0f, 0.0f, 72.0f), end(1024.0f, 600.0f, 72.0f);
    const float first = (corner - start).Length();
    const float along = float(frame) / float(frames - 1) * (first + (end - corner).Length());
    HostCamera camera;
    float heading;
    if (along <= first) {
        camera.eye = start + (corner - start) * (along / first);
        heading = 0.0f;
    } else {
        camera.eye = corner + (end - corner) * ((along - first) / (end - corner).Length());
        heading = 90.0f;
    }
    camera.yaw = heading + 35.0f * std::sin(float(frame) * 0.08f);
    camera.pitch = -18.0f + 8.0f * std::sin(float(frame) * 0.05f);
    return camera;
}

// The frame's view as the renderer makes it for the camera.
inline RenderView ViewOf(HeadlessHost& host, const HostCamera& camera)
{
    const int32_t w = host.GetSettings().width;
    const int32_t h = host.GetSettings().height;
    return MakeRenderView(camera.ToRenderCamera(w, h), &host.GetDevice()->GetBasisMatrix(),
                          HostCamera::Viewport(w, h), 0);
}

// The lights among the view's visible actors that the light pass draws,
// and the plain point lights among them (those it draws instanced).
struct PassLights {
    int32_t drawn = 0;
    int32_t plain = 0;
};

inline PassLights LightsOfPass(const MapRenderer& map, const RenderView& view)
{
    PassLights lights;
    for (const VisibleActor& entry : map.visibleActors) {
        if (!entry.actor->IsA(Engine::DynamicLight::StaticClass()))
            continue;
        const auto& light = *static_cast<const Engine::DynamicLight*>(entry.actor);
        if (light.radius <= 0.0f)
            continue;
        const bool spot = light.outerConeAngle < 180.0f;
        if (spot && light.outerConeAngle <= MapRenderer::kMaxSpotConeAngle &&
            MapRenderer::IsSpotLightCulled(view.frustum, light.frustum))
            continue;
        ++lights.drawn;
        lights.plain += !spot && !light.castShadows && light.projectedMaterialName.IsEmpty();
    }
    return lights;
}

// The visible model actors of each model file.
inline int32_t VisibleModelsOf(const MapRenderer& map, const ModelFile* file)
{
    int32_t count = 0;
    for (const VisibleActor& entry : map.visibleActors)
        count += entry.actor->IsA(Engine::Model::StaticClass()) &&
                 static_cast<const Engine::Model*>(entry.actor)->model.Get() == file;
    return count;
}

class Scene {
public:
    Scene() = default;
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // sourceRoot: the project's source folder (the fixture shaders and the
    // renderer's content). False with failure set when a step fails.
    bool Build(HeadlessHost& host, const std::filesystem::path& folder, const std::filesystem::path& sourceRoot,
               const SceneCounts& counts, std::string& failure)
    {
        host_ = &host;
        const std::filesystem::path content = sourceRoot / "engine/render/content";
        const std::filesystem::path testdata = sourceRoot / "engine/runtime/host/testdata";
        if (!WriteFiles(folder, content, testdata)) {
            failure = "the scene's files cannot be written";
            return false;
        }
        MaterialCache& cache = host.GetRuntime()->renderer.materialCache;
        for (const std::filesystem::path& file :
             {folder / "fixture.mat", content / ModelScene::kMaterialFile, content / "Materials/fixture_lit_floor.mat"})
            if (!cache.LoadFile(String(file.string().c_str()))) {
                failure = "cannot load " + file.string();
                return false;
            }
        if (!WriteMap(folder / "rooms.cmap") || !InFolder(folder, [&] { return host.LoadMap(MapPath(folder)); })) {
            failure = "the map does not load";
            return false;
        }
        if (!LightMaterialsLoaded()) {
            failure = "the light materials do not load";
            return false;
        }
        SetFog();
        shadowCube_ = ModelScene::MakeCube(kShadowCubeHalf, false);
        shadowCube_->groundShadow[0] = 0.0f;
        shadowCube_->groundShadow[1] = -48.0f;       // the shadow box reaches 8 below the floor
        staticCube_ = ModelScene::MakeCube(kStaticCubeHalf, true);
        InFolder(folder, [&] {
            for (const Ref<ModelFile>& cube : {shadowCube_, staticCube_})
                cube->CreateRenderData(*host.GetDevice(), cache, String());
            return true;
        });
        // The render data went to the device directly, behind the command
        // buffer's back: the buffer's state back on the device.
        host.GetCommandBuffer()->ApplyState();
        if (!shadowCube_->materials[0].resolved || !staticCube_->materials[0].resolved) {
            failure = "the cube material does not resolve";
            return false;
        }
        AddShadowCubesAndSpotLights();
        AddPointLights(counts.pointLights);
        AddStaticCubes(counts.staticModels);
        for (Engine::Actor* actor : filed_)
            if (actor->renderInfo.leaves.IsEmpty()) {
                failure = "an actor lies in no leaf";
                return false;
            }
        return true;
    }
    void Release()
    {
        filed_.clear();
        lights_.clear();
        actors_.Clear();
        shadowCube_ = Ref<ModelFile>();
        staticCube_ = Ref<ModelFile>();
    }

    const std::vector<Engine::DynamicLight*>& Lights() const { return lights_; }
    const ModelFile* ShadowCube() const { return shadowCube_.Get(); }
    const ModelFile* StaticCube() const { return staticCube_.Get(); }

private:
    template <typename Step>
    static bool InFolder(const std::filesystem::path& folder, Step step)
    {
        const String saved = FileSystem::GetCurrentDir();
        FileSystem::SetCurrentDir(String(folder.string().c_str()));
        const bool done = step();
        FileSystem::SetCurrentDir(saved);
        return done;
    }
    static String MapPath(const std::filesystem::path& folder) { return String((folder / "rooms.cmap").string().c_str()); }
    static std::string ReadText(const std::filesystem::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static bool WriteText(const std::filesystem::path& path, const std::string& text)
    {
        std::ofstream out(path, std::ios::binary);
        out << text;
        return bool(out);
    }

    // The shaders where the materials look for them once the map loads from
    // the folder ("Shaders/" of the current folder; the map's set-up loads
    // the light materials too), and the fixture materials writing all four
    // targets.
    static bool WriteFiles(const std::filesystem::path& folder, const std::filesystem::path& content,
                           const std::filesystem::path& testdata)
    {
        std::error_code error;
        const auto copy = [&](const std::filesystem::path& from, const char* into) {
            std::filesystem::create_directories(folder / "Shaders" / into, error);
            std::filesystem::copy_file(from, folder / "Shaders" / into / from.filename(),
                                       std::filesystem::copy_options::overwrite_existing, error);
        };
        for (const char* shader : {"flat.vs", "flat.fs"})
            copy(testdata / "Shaders/Fixture" / shader, "Fixture");
        for (const char* shader : {"model.vert", "model.frag", "lit_floor.vert", "lit_floor.frag"})
            copy(content / "Shaders/Fixture" / shader, "Fixture");
        for (const auto& shader : std::filesystem::directory_iterator(content / "Shaders/DynamicLight", error))
            copy(shader.path(), "DynamicLight");
        return !error && WriteText(folder / "fixture.mat", ModelScene::WritingAllTargets(ReadText(testdata / "fixture.mat")));
    }

    // "rooms" with one stored page of one layer under every floor poly, its
    // texels a smooth pattern of warm and cool patches (bytes B, G, R, A).
    static bool WriteMap(const std::filesystem::path& path)
    {
        FixtureMapBuilder builder;
        if (!FixtureMaps::Describe(String("rooms"), builder) || !builder.Build())
            return false;
        MapFile& map = builder.GetMap();
        MapLightmapPage page;
        page.width = kLightmapPageSize;
        page.height = kLightmapPageSize;
        page.kind = kMapLightmapPageStored;
        page.offset = map.lightmapData.count;
        page.layer0Size = kLightmapPageSize * kLightmapPageSize * 4;
        map.lightmapPages.Add(page);
        const Geom::Vec3 span = kFloorSpan.maxv - kFloorSpan.minv;
        for (int32_t y = 0; y < kLightmapPageSize; ++y)
            for (int32_t x = 0; x < kLightmapPageSize; ++x) {
                const float wx = kFloorSpan.minv.x + (float(x) + 0.5f) / kLightmapPageSize * span.x;
                const float wy = kFloorSpan.minv.y + (float(y) + 0.5f) / kLightmapPageSize * span.y;
                const float r = 0.5f + 0.3f * std::sin(wx / 90.0f);
                const float g = 0.5f + 0.25f * std::cos(wy / 70.0f);
                const float b = 0.45f + 0.2f * std::sin((wx + wy) / 130.0f);
                for (const float c : {b, g, r, 1.0f})
                    map.lightmapData.Add(uint8_t(std::lround(c * 255.0f)));
            }
        const int32_t pageIndex = map.lightmapPages.count - 1;
        for (int32_t p = 0; p < map.polys.count; ++p) {
            MapPoly& poly = map.polys[p];
            if (!(map.strings[poly.materialIndex] == "fixture/grey"))
                continue;
            poly.lightmapPage = pageIndex;
            for (int32_t t = poly.firstTriangle; t < poly.firstTriangle + poly.numTriangles; ++t)
                for (const int32_t v : map.triangles[t].vertices) {
                    MapPackedVertex& vertex = map.packedVertices[v];
                    const Geom::Vec3& at = map.positions[vertex.position];
                    vertex.lightmapUv = map.uvs.Add(Geom::Vec2((at.x - kFloorSpan.minv.x) / span.x,
                                                               (at.y - kFloorSpan.minv.y) / span.y));
                }
        }
        return builder.Save(String(path.string().c_str()));
    }

    // The map's set-up loads them from the map's folder.
    bool LightMaterialsLoaded() const
    {
        MaterialCache& cache = host_->GetRuntime()->renderer.materialCache;
        for (const char* name : {"dynamic_light", "dynamic_light_instanced"}) {
            const Material* material = cache.FindMaterial(String(name));
            if (!material || !material->programs[0])
                return false;
        }
        return true;
    }

    void SetFog()
    {
        Engine::MapInfo* info = host_->GetRuntime()->mapFile.mapInfo;
        if (!info)
            return;
        info->fogNear = 64.0f;
        info->fogFar = 1600.0f;
        info->fogPower = 1.5f;
        info->fogColor = Image::Color{90, 100, 125, 255};
    }

    // Placed, filed into the leaves its box touches, and kept.
    template <typename T>
    T* File(T* actor, const Geom::Box3& localBox)
    {
        actor->renderInfo.localBox = localBox;
        actor->UpdateRenderTransform();
        filed_.push_back(actor);
        return actor;
    }
    Engine::Model* AddModel(const Ref<ModelFile>& file, const Geom::Vec3& origin, float light)
    {
        Engine::Model* model = actors_.Add(file, origin);
        const float sample[Engine::Model::kLightSampleValues] = {0, 0, 1, light, light, light, 0.3f, 0.3f, 0.3f};
        std::copy(std::begin(sample), std::end(sample), model->lightSample);
        return File(model, file->header.bounds);
    }
    Engine::DynamicLight* AddLight(const Geom::Vec3& origin, float radius, const Geom::Vec4& colour)
    {
        auto* light = actors_.Create<Engine::DynamicLight>();
        light->origin = origin;
        light->radius = radius;
        light->innerRadius = 0.25f * radius;
        light->color = colour;
        lights_.push_back(light);
        return File(light, Geom::Box3(Geom::Vec3(-radius, -radius, -radius), Geom::Vec3(radius, radius, radius)));
    }

    // A cube over the floor of rooms 0, 1 and 2; a spot light casting
    // shadows aimed at the first and the last from above and aside.
    void AddShadowCubesAndSpotLights()
    {
        const Geom::Vec3 cubes[kShadowModels] = {{160, 96, 40}, {512, -128, 40}, {1024, 160, 40}};
        for (const Geom::Vec3& at : cubes)
            AddModel(shadowCube_, at, 0.4f);
        const struct {
            Geom::Vec3 origin, target;
            Geom::Vec4 colour;
        } spots[kSpotLights] = {{{80, 40, 230}, cubes[0], {1.0f, 0.85f, 0.6f, 1.0f}},
                                {{1120, 80, 230}, cubes[2], {0.6f, 0.8f, 1.0f, 1.0f}}};
        for (const auto& spot : spots) {
            Engine::DynamicLight* light = AddLight(spot.origin, 420.0f, spot.colour);
            light->outerConeAngle = 40.0f;
            light->innerConeAngle = 28.0f;
            light->cosOuterCone = std::cos(light->outerConeAngle * 0.017453292519943295f);
            light->cosInnerCone = std::cos(light->innerConeAngle * 0.017453292519943295f);
            light->coneDirection = (spot.target - spot.origin).Normalized();
            light->castShadows = true;
        }
    }

    // Plain point lights in seeded rooms, heights, reaches and colours.
    void AddPointLights(int32_t count)
    {
        std::mt19937 random(30);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        for (int32_t i = 0; i < count; ++i) {
            const Geom::Box3& room = kRooms[random() % 4];
            const Geom::Vec3 at(room.minv.x + 48.0f + unit(random) * 416.0f, room.minv.y + 48.0f + unit(random) * 416.0f,
                                24.0f + unit(random) * 136.0f);
            const float radius = 110.0f + unit(random) * 110.0f;
            AddLight(at, radius, Geom::Vec4(0.25f + 0.75f * unit(random), 0.25f + 0.75f * unit(random),
                                            0.25f + 0.75f * unit(random), 1.0f));
        }
    }

    // Small static cubes standing on seeded places of the floors.
    void AddStaticCubes(int32_t count)
    {
        std::mt19937 random(500);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        for (int32_t i = 0; i < count; ++i) {
            const Geom::Box3& room = kRooms[random() % 4];
            AddModel(staticCube_,
                     Geom::Vec3(room.minv.x + 16.0f + unit(random) * 480.0f, room.minv.y + 16.0f + unit(random) * 480.0f,
                                kStaticCubeHalf),
                     0.3f);
        }
    }

    HeadlessHost* host_ = nullptr;
    Ref<ModelFile> shadowCube_;
    Ref<ModelFile> staticCube_;
    ModelScene::Actors actors_;
    std::vector<Engine::Actor*> filed_;
    std::vector<Engine::DynamicLight*> lights_;
};

}  // namespace LitRooms
