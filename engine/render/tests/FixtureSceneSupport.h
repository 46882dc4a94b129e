#pragma once
// FixtureSceneTest: a headless host drawing the fixture maps with their flat
// materials, what the renderer's GL tests start from. The host starts under
// the renderer's content; the fixture's shaders (and a test's own) go to the
// test folder's Shaders/Fixture/, where the materials look for them once a
// map is loaded from that folder.
#include <cstdlib>
#include <string>
#include <utility>

#include "core/tests/TestFolder.h"
#include "engine/render/tests/ModelSceneSupport.h"
#include "engine/render/tests/RendererTestSupport.h"
#include "engine/render/MapRenderer.h"
#include "engine/render/RenderView.h"
#include "engine/resources/MaterialCache.h"
#include "engine/resources/map/MapFile.h"
#include "engine/runtime/host/FixtureMaps.h"
#include "engine/runtime/host/tests/HeadlessHostTestSupport.h"

class FixtureSceneTest : public HeadlessHostTest {
protected:
    // The host's test data: the fixture materials and their shaders.
    static std::string HostTestData()
    {
        const char* source = std::getenv("ENGINE_SOURCE_DIR");
        EXPECT_NE(source, nullptr);
        return std::string(source ? source : ".") + "/engine/runtime/host/testdata";
    }
    // The host started under the renderer's content; false (the test
    // skipped) without GL.
    bool StartInContent()
    {
        {
            ContentDirectory content;
            StartHost();
        }
        return host != nullptr;
    }
    // The fixture's flat shaders and each (file name, text) given, in the
    // folder's Shaders/Fixture/.
    void WriteFixtureShaders(std::initializer_list<std::pair<const char*, const char*>> own = {})
    {
        const std::string testdata = HostTestData();
        for (const char* shader : {"flat.vs", "flat.fs"})
            folder.Write(std::string("Shaders/Fixture/") + shader, folder.Read(testdata + "/Shaders/Fixture/" + shader));
        for (const auto& [name, text] : own)
            folder.Write(std::string("Shaders/Fixture/") + name, text);
    }
    MaterialCache& Materials() { return host->GetRuntime()->renderer.materialCache; }
    // The host started, the shaders written and "fixture.mat" loaded; false
    // without GL.
    bool StartWithFixtureMaterials(std::initializer_list<std::pair<const char*, const char*>> own = {})
    {
        if (!StartInContent())
            return false;
        WriteFixtureShaders(own);
        EXPECT_TRUE(Materials().LoadFile(String((HostTestData() + "/fixture.mat").c_str())));
        return true;
    }
    // The fixture materials' text with every flat material also writing the
    // deferred targets (draw buffer mask 15): the passes that read the
    // scene's diffuse and normals need them.
    std::string FixtureMaterialsWritingAllTargets() const
    {
        return ModelScene::WritingAllTargets(folder.Read(HostTestData() + "/fixture.mat"));
    }
    // The text written to the folder as a material file and loaded.
    void LoadMaterialText(const char* file, const std::string& text)
    {
        folder.Write(file, text);
        EXPECT_TRUE(Materials().LoadFile(folder.Path(file)));
    }
    MapRenderer& Map() { return host->GetRuntime()->renderer.mapRenderer; }
    // The buckets emptied, then every poly keep(poly index) accepts filed in
    // its material's bucket, in the list of its page and buffer, as
    // visibility files them.
    template <typename Keep>
    void FilePolys(Keep keep)
    {
        const MapFile& loaded = host->GetRuntime()->mapFile;
        const int32_t buffers = loaded.vertexBufferSizes.count;
        for (MaterialBucket& bucket : Map().materialBuckets) {
            for (Array<int32_t>& list : bucket.drawLists)
                list.Clear();
            bucket.visibleCount = 0;
        }
        for (int32_t p = 0; p < loaded.polys.count; ++p) {
            if (!keep(p))
                continue;
            const MapPoly& poly = loaded.polys[p];
            MaterialBucket& bucket = Map().materialBuckets[poly.materialIndex];
            bucket.drawLists[(poly.lightmapPage + 1) * buffers + poly.vertexBuffer].Add(p);
            ++bucket.visibleCount;
        }
    }
    void FileEveryPoly()
    {
        FilePolys([](int32_t) { return true; });
    }
    // The host's scene target bound and cleared to the clear colour and
    // depth 1; the viewport.
    Rect ClearSceneTarget()
    {
        CommandBufferPosColorUv& commandBuffer = *host->GetCommandBuffer();
        const Rect viewport(0, 0, settings.width, settings.height);
        commandBuffer.BindFrameBuffer(host->GetFrameBuffer());
        commandBuffer.SetDrawBuffers(15);
        commandBuffer.SetViewport(viewport);
        commandBuffer.SetClearColor(settings.clearColor);
        commandBuffer.SetClearDepth(1.0f);
        commandBuffer.Clear(Render::kClearColor | Render::kClearDepth);
        return viewport;
    }
    // One scene from the camera with the view's visibility taken as run
    // (and flags); the scene target read back.
    Bitmap DrawScene(int32_t flags = 0, const HostCamera& camera = FixtureMaps::DefaultCamera())
    {
        const Rect viewport = ClearSceneTarget();
        host->GetRuntime()->renderer.RenderScene(camera.ToRenderCamera(settings.width, settings.height), viewport,
                                                 RenderViewFlags::kVisibilityStarted | flags);
        host->GetCommandBuffer()->Flush(false);
        return host->ReadPixels(0);
    }
    // The default camera's view, as the renderer makes it.
    RenderView DefaultView()
    {
        const Geom::Mat4 basis = host->GetDevice()->GetBasisMatrix();
        return MakeRenderView(FixtureMaps::DefaultCamera().ToRenderCamera(settings.width, settings.height), &basis,
                              Rect(0, 0, settings.width, settings.height), 0);
    }
    // The named fixture map written to the folder and loaded from there.
    bool LoadFixtureMap(const char* name)
    {
        const String path = folder.Path(std::string(name) + ".cmap");
        EXPECT_TRUE(FixtureMaps::Write(String(name), path));
        ContentDirectory content(folder.Root().string());
        return host->LoadMap(path);
    }

    TestFolder folder;
};
