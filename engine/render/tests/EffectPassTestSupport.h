#pragma once
// What the particle and corona pass tests share: the host's modules with a
// chosen number of job workers, a Renderer on the recording device with a
// command buffer whose vertex storage the test can read, materials of the
// test's own with programs, free actors (in no heap), and a view from the
// origin along +x (90 degrees, square) whose frustum the passes test against.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/render/CommandBufferLayouts.h"
#include "app/render/ImmediateGeometry.h"
#include "engine/runtime/host/recording/RecordingRenderDevice.h"
#include "core/reflect/ClassDesc.h"
#include "core/tests/TestFolder.h"
#include "engine/objects/Actor.h"
#include "engine/render/Renderer.h"
#include "engine/render/tests/RendererTestSupport.h"
#include "engine/runtime/host/HostModules.h"

class ReadableCommandBuffer : public CommandBufferPosColorUv {
public:
    const PosColorUvVertex* Vertices() const { return reinterpret_cast<const PosColorUvVertex*>(VertexStorage()); }
    int32_t VertexCount() const { return vertexWriteCount_; }
};

class EffectPassTest : public ::testing::Test {
protected:
    // Before anything else of a test; workers: the job system's thread count.
    void Start(int32_t workers, const char* materialText)
    {
        HostModules::Start(workers);
        started_ = true;
        device = std::make_unique<RecordingRenderDevice>();
        commandBuffer = std::make_unique<ReadableCommandBuffer>();
        renderer = std::make_unique<Renderer>();
        {
            ContentDirectory content;
            renderer->Init(device.get(), commandBuffer.get(), nullptr);
        }
        folder.Write("effects.mat", materialText);
        ASSERT_TRUE(renderer->materialCache.LoadFile(folder.Path("effects.mat")));
        map = &renderer->mapRenderer;
        commandBuffer->Flush(false);
        commandBuffer->BeginFrame(false);
        device->TakeCalls();
    }
    void TearDown() override
    {
        actors.clear();
        renderer.reset();
        commandBuffer.reset();
        device.reset();
        if (started_)
            HostModules::Stop();
    }
    // The material gets a program named after it, so its binds show as SetProgram.
    void GiveProgram(const char* name)
    {
        Material* material = renderer->materialCache.FindMaterial(String(name));
        ASSERT_NE(material, nullptr) << name;
        material->programs[0] = Ref<RenderProgram>(device->CreateProgram());
        material->programs[0]->SetName(String((std::string("program:") + name).c_str()));
        material->loaded = true;
    }
    template <typename T>
    T* MakeActor(ClassDesc* type, const Geom::Vec3& origin)
    {
        actors.emplace_back(ClassDesc::CreateInstance(type));
        auto* actor = static_cast<T*>(actors.back().Get());
        actor->origin = origin;
        return actor;
    }
    static RenderView View()
    {
        RenderView view;
        view.viewMatrix = Geom::Mat4::Identity;
        // Engine axes (forward x, left y, up z) to the projection's (left x, up y, forward z).
        view.viewAxes = Geom::Mat4::Identity;
        view.viewAxes.rows[0] = Geom::Vec4(0, 0, 1, 0);
        view.viewAxes.rows[1] = Geom::Vec4(1, 0, 0, 0);
        view.viewAxes.rows[2] = Geom::Vec4(0, 1, 0, 0);
        view.projection.SetPerspective(90.0f, 1.0f, 1.0f, 4096.0f);
        view.viewProjection = view.viewAxes * view.projection;
        Geom::Frustum::FromViewProjection(view.frustum, view.viewProjection);
        view.viewport = Rect(0, 0, 64, 64);
        return view;
    }
    int32_t CountCalls(const std::vector<std::string>& calls, const std::string& prefix) const
    {
        int32_t count = 0;
        for (const std::string& call : calls)
            count += call.rfind(prefix, 0) == 0 ? 1 : 0;
        return count;
    }

    std::unique_ptr<RecordingRenderDevice> device;
    std::unique_ptr<ReadableCommandBuffer> commandBuffer;
    std::unique_ptr<Renderer> renderer;
    MapRenderer* map = nullptr;
    std::vector<Ref<Core::Object>> actors;
    TestFolder folder;

private:
    bool started_ = false;
};
