// Arbitrary bytes loaded as an object package whose first Engine::MapInfo
// becomes the map info of a small hand-made map (one group: four walls
// around the eye, every poly visible): its decal ring ages, a timed and a
// permanent decal are placed into its stores, the frame's decals are
// collected (the backdrop view's share too) and the decal pass builds its
// vertices into a recording device with no GL. Whatever the records hold,
// nothing may read outside the vertices, the material names, the groups or
// the polys.
//
// Seeds: fuzz/seeds/DecalStoreFuzz.py runs this program with
// DECAL_FUZZ_WRITE_SEEDS naming a folder: it writes packages there, one with
// decals placed on its walls and one per hostile record (a vertex count of
// 11 and of -3, material 99, group 7), and stops.
// fuzz-libraries: engine_render engine_host_recording engine_resources engine_objects image geom
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/render/CommandBufferLayouts.h"
#include "engine/runtime/host/recording/RecordingRenderDevice.h"
#include "core/io/File.h"
#include "core/io/MemoryStream.h"
#include "core/object/Package.h"
#include "core/reflect/ClassRegistry.h"
#include "engine/objects/MapInfo.h"
#include "engine/objects/tests/NullDelegateHooks.h"
#include "engine/render/Renderer.h"
#include "engine/resources/map/MapFile.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/MapFuzzSetup.h"

namespace {

const char kMaterial[] = "decal/fuzz";

struct DecalWorld {
    MapFile map;
    RecordingRenderDevice device;
    CommandBufferPosColorUv commandBuffer;
    Renderer renderer;
    RenderView view;
};

DecalWorld* world = nullptr;

void AddWall(MapFile& map, const Geom::Vec3 (&corners)[4])
{
    MapPoly poly{};
    poly.firstTriangle = map.triangles.count;
    poly.planeIndex = -1;
    poly.numTriangles = 2;
    poly.lightmapPage = -1;
    const int32_t index = map.polys.Add(poly);
    int32_t packed[4];
    for (int32_t i = 0; i < 4; ++i) {
        MapPackedVertex vertex{};
        vertex.position = map.positions.Add(corners[i]);
        vertex.normal = vertex.tangent = vertex.uv = vertex.lightmapUv = vertex.extra = -1;
        packed[i] = map.packedVertices.Add(vertex);
        map.polys[index].bounds.AddPoint(corners[i]);
    }
    map.triangles.Add(MapTriangle{{packed[0], packed[1], packed[2]}, index, -1});
    map.triangles.Add(MapTriangle{{packed[0], packed[2], packed[3]}, index, -1});
}

// Four walls 64 units from the origin, facing it.
void BuildMap(MapFile& map)
{
    for (int32_t side = 0; side < 4; ++side) {
        const float sx = side == 0 ? 64.0f : (side == 1 ? -64.0f : 0.0f);
        const float sy = side == 2 ? 64.0f : (side == 3 ? -64.0f : 0.0f);
        Geom::Vec3 corners[4];
        for (int32_t i = 0; i < 4; ++i) {
            const float a = (i == 1 || i == 2) ? 64.0f : -64.0f;
            const float z = i >= 2 ? 64.0f : -64.0f;
            corners[i] = sx != 0.0f ? Geom::Vec3(sx, sx > 0.0f ? a : -a, z) : Geom::Vec3(sy > 0.0f ? -a : a, sy, z);
        }
        AddWall(map, corners);
    }
    map.groups.Resize(1);
    MapGroup& group = map.groups[0];
    group.polyCount = map.polys.count;
    for (int32_t t = 0; t < map.triangles.count; ++t) {
        Geom::Box3 box;
        for (const int32_t vertex : map.triangles[t].vertices)
            box.AddPoint(map.positions[map.packedVertices[vertex].position]);
        group.renderTree.AddElement(box, t);
    }
    FuzzCheck(group.renderTree.Build(4, false));
    FuzzCheck(group.renderTree.ResetQueryContexts());
}

RenderView MakeView()
{
    RenderView view;
    view.eye = Geom::Vec3(0.0f, 0.0f, 0.0f);
    view.viewMatrix = Geom::Mat4::Identity;
    view.viewAxes = Geom::Mat4::Identity;
    view.projection.SetPerspective(90.0f, 1.0f, 1.0f, 4096.0f);
    view.cameraExtra = view.projection;
    // A box of clip space around the whole map, so that the frustum passes every wall.
    view.viewProjection = Geom::Mat4{{0.005f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.005f, 0.0f, 0.0f},
                                     {0.0f, 0.0f, 0.001f, 0.0f}, {0.0f, 0.0f, 0.5f, 1.0f}};
    Geom::Frustum::FromViewProjection(view.frustum, view.viewProjection);
    view.viewport = Rect(0, 0, 64, 64);
    return view;
}

Core::Package* NewPackage()
{
    auto* package = static_cast<Core::Package*>(ClassRegistry::Get()->CreateObject(Name("Core::Package")));
    FuzzCheck(package != nullptr);
    package->AddRef();
    package->name = Name("meta");
    package->hook.BindFunction(&NullDelegateHooks::Install);
    return package;
}

Engine::MapInfo* FirstMapInfo(Core::Package& package)
{
    for (Core::Object* child : package.children)
        if (child && child->IsA(Engine::MapInfo::StaticClass()))
            return static_cast<Engine::MapInfo*>(child);
    return nullptr;
}

void PlaceOnEveryWall(MapRenderer& mapRenderer, float lifetime)
{
    const Geom::Vec3 directions[4] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
    for (const Geom::Vec3& direction : directions)
        mapRenderer.PlaceDecal(String(kMaterial), direction * 64.0f + Geom::Vec3(0, 0, 10), direction, 8.0f, 30.0f,
                               lifetime, 2.0f);
}

// A package of one map info holding decals placed on the walls, altered by alter.
bool WriteSeed(const std::string& folder, const char* name, void (*alter)(Engine::MapInfo& info))
{
    Core::Package* package = NewPackage();
    auto* info = static_cast<Engine::MapInfo*>(package->CreateObject(Name("Engine::MapInfo"), false));
    FuzzCheck(info != nullptr);
    info->decals.Resize(8);
    world->map.mapInfo = info;
    PlaceOnEveryWall(world->renderer.mapRenderer, 5.0f);
    PlaceOnEveryWall(world->renderer.mapRenderer, -1.0f);
    world->map.mapInfo = nullptr;
    alter(*info);
    MemoryStream bytes;
    const bool saved = package->Save(bytes, false);
    package->Release();
    File file;
    return saved && file.OpenWrite(String((folder + "/" + name).c_str()), File::ShareRead) &&
           file.WriteAll(bytes.GetData(), int32_t(bytes.GetSize())) && file.Close();
}

void WriteSeedsAndStop(const std::string& folder)
{
    const bool written =
        WriteSeed(folder, "placed", [](Engine::MapInfo&) {}) &&
        WriteSeed(folder, "vertex-count-11", [](Engine::MapInfo& info) { info.permanentDecals[0].vertexCount = 11; }) &&
        WriteSeed(folder, "vertex-count-negative", [](Engine::MapInfo& info) { info.decals[1].vertexCount = -3; }) &&
        WriteSeed(folder, "material-99", [](Engine::MapInfo& info) { info.permanentDecals[1].mi = 99; }) &&
        WriteSeed(folder, "group-7", [](Engine::MapInfo& info) {
            info.decals[2].bi = 7;
            info.permanentDecals[2].bi = 7;
        });
    std::_Exit(written ? 0 : 1);
}

void RunFrame(Engine::MapInfo& info, bool backdrop)
{
    MapRenderer& mapRenderer = world->renderer.mapRenderer;
    world->map.mapInfo = &info;
    world->renderer.TickDecals(0.75f);
    PlaceOnEveryWall(mapRenderer, 3.0f);
    PlaceOnEveryWall(mapRenderer, -1.0f);
    mapRenderer.backdropDepth = backdrop ? 1 : 0;
    mapRenderer.PrepareDecals(1, world->view);
    for (const Engine::MapInfo::Decal* decal : mapRenderer.decalDrawList)
        FuzzCheck(decal->vertexCount > 0 && decal->vertexCount <= Engine::MapInfo::kDecalVertices);
    mapRenderer.RenderDecals(world->view);
    world->commandBuffer.Flush(true);
    world->device.calls.clear();
    mapRenderer.backdropDepth = 0;
    mapRenderer.decalDrawList.Clear();
    world->map.mapInfo = nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    InitializeMapFuzzModules();
    world = new DecalWorld;
    BuildMap(world->map);
    world->renderer.Init(&world->device, &world->commandBuffer, &world->map);
    Material* material = world->renderer.materialCache.GetMaterial(String(kMaterial));
    FuzzCheck(material != nullptr);
    material->programs[0] = Ref<RenderProgram>(world->device.CreateProgram());
    material->loaded = true;
    world->renderer.mapRenderer.polyStamps.Resize(world->map.polys.count);
    world->renderer.mapRenderer.polyStamps.Fill(1);
    world->view = MakeView();
    world->device.calls.clear();
    if (const char* folder = std::getenv("DECAL_FUZZ_WRITE_SEEDS"))
        WriteSeedsAndStop(folder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    Core::Package* package = NewPackage();
    MemoryStream input = MemoryStream::FromBuffer(data, int32_t(size));
    if (package->Load(input))
        if (Engine::MapInfo* info = FirstMapInfo(*package)) {
            RunFrame(*info, false);
            RunFrame(*info, true);
        }
    package->Release();
    return 0;
}
