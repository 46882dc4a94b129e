// What a map leaves in the renderer once it is cleared: a frame after an
// unload or a failed load draws none of its plants, whose models the clear
// may have unloaded and whose triangles a failed load took away, and none of
// its decals, which lived in the map info the clear let go, and no backdrop
// scene from its backdrop actor. Run on the decal tests' Runtime over the
// recording device.
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>

#include "core/io/MemoryStream.h"
#include "core/object/Package.h"
#include "core/system/CVarTable.h"
#include "engine/model/ModelDefs.h"
#include "engine/render/tests/DecalTestSupport.h"
#include "engine/render/tests/ModelSceneSupport.h"
#include "engine/runtime/host/HostCamera.h"

namespace {

class MapRendererClearMapTest : public DecalTestSupport::DecalTest {
protected:
    void TearDown() override
    {
        CVars::r_foliage_range.value = CVars::r_foliage_range.GetDefault();
        DecalTest::TearDown();
    }
    // The host's foliage: the fixture floor bearing a cube every 12 units,
    // in range from anywhere.
    void GrowFoliage()
    {
        const char* source = std::getenv("ENGINE_SOURCE_DIR");
        ASSERT_NE(source, nullptr);
        const std::string testdata = std::string(source) + "/engine/runtime/host/testdata";
        for (const char* file : {"fixture.mat", "foliage.mat"})
            ASSERT_TRUE(runtime->renderer.materialCache.LoadFile(String((testdata + "/" + file).c_str())));
        ASSERT_TRUE(runtime->renderer.modelDefs.LoadFile(String((testdata + "/fixture.mdef").c_str())));
        const Ref<ModelFile> cube = ModelScene::MakeCube(2.0f, true);
        cube->materials[0].name = String("fixture/plant");
        MemoryStream out;
        ASSERT_TRUE(cube->Save(out));
        folder.Write("Models/fixture_plant.mdl",
                     std::string(reinterpret_cast<const char*>(out.GetData()), size_t(out.GetSize())));
        CVars::r_foliage_range.value = 100000.0f;
    }
    // The room fixture under a name of its own, so that no load is the same map again.
    bool LoadRoomAs(const std::string& name)
    {
        const String path = folder.Path(name + ".cmap");
        ContentDirectory content(folder.Root().string());
        return FixtureMaps::Write(String("room"), path) && runtime->LoadMap(path, false);
    }
    // One scene looking down on the floor; the plants and the decals it drew.
    std::pair<int32_t, int32_t> Frame()
    {
        HostCamera down;
        down.eye = Geom::Vec3(20.0f, -30.0f, 64.0f);
        down.pitch = -90.0f;
        runtime->renderer.RenderScene(down.ToRenderCamera(64, 48), Rect(0, 0, 64, 48), 0);
        commandBuffer->Flush(true);
        device->TakeCalls();
        return {mapRenderer->plantDrawList.count, mapRenderer->decalDrawList.count};
    }
};

TEST_F(MapRendererClearMapTest, NothingOfAClearedMapIsDrawn)
{
    GrowFoliage();
    struct Case {
        const char* name;
        std::function<void(Runtime&, const String& absent)> clear;
    };
    const Case cases[] = {
        {"unload", [](Runtime& r, const String&) { r.UnloadMap(false); }},
        {"unload keeping resources", [](Runtime& r, const String&) { r.UnloadMap(true); }},
        {"failed load", [](Runtime& r, const String& absent) { EXPECT_FALSE(r.LoadMap(absent, false)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(LoadRoomAs(c.name));
        ASSERT_GT(Frame().first, 0);
        // A decal on the floor at the foot of a plant the view holds.
        const VisiblePlant& seen = mapRenderer->plantDrawList[0];
        const Geom::Vec3 foot = seen.cache->plants[seen.plant].transform.rows[3].Xyz();
        GiveDecalMaterialAProgram();
        runtime->renderer.PlaceDecal(String(DecalTestSupport::kDecalMaterial), foot, Geom::Vec3(0.0f, 0.0f, -1.0f),
                                     8.0f, 0.0f, DecalTestSupport::kNoLifetime, 0.0f);
        ASSERT_GT(Frame().second, 0);
        ASSERT_NE(runtime->mapFile.mapHeap->CreateObject(Name("Engine::Backdrop"), false), nullptr);
        mapRenderer->AttachActors(false);
        ASSERT_NE(mapRenderer->backdropActor, nullptr);
        mapRenderer->Tick(0.1f);                     // the frame's plants into the main cache
        ASSERT_GT(Frame().first, 0);
        c.clear(*runtime, folder.Path("absent.cmap"));
        EXPECT_EQ(runtime->mapFile.mapInfo, nullptr);
        EXPECT_EQ(mapRenderer->backdropActor, nullptr);
        EXPECT_EQ(Frame(), std::make_pair(0, 0));
        mapRenderer->Tick(0.1f);
        EXPECT_EQ(Frame(), std::make_pair(0, 0));
    }
}

}  // namespace
