#pragma once
// What the renderer's tests share:
// - ContentDirectory: the current directory set to the renderer's content
//   folder (or another one) while it lives, so that "Materials/default.mat"
//   and the shader files are found as a game finds them;
// - StatsDevice: the recording device with device statistics a test sets,
//   and a hook on the basis the renderer asks it for;
// - RecordingRendererTest: Core running, the log recorded, and a Renderer
//   initialised on a StatsDevice with a command buffer in the content
//   folder;
// - RuntimeMapRendererTest: the host's modules started and a Runtime
//   initialised without a device, with its map renderer at hand.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/render/CommandBufferLayouts.h"
#include "engine/runtime/host/recording/RecordingRenderDevice.h"
#include "core/io/FileSystem.h"
#include "core/system/Core.h"
#include "core/system/Log.h"
#include "core/tests/LogLineRecorder.h"
#include "engine/render/MapRenderer.h"
#include "engine/render/Renderer.h"
#include "engine/runtime/Runtime.h"
#include "engine/runtime/host/HostModules.h"
#include "geom/Geom.h"
#include "image/Image.h"

class ContentDirectory {
public:
    static std::string RendererContent()
    {
        const char* source = std::getenv("ENGINE_SOURCE_DIR");
        return std::string(source ? source : ".") + "/engine/render/content";
    }
    explicit ContentDirectory(const std::string& folder = RendererContent()) : saved_(FileSystem::GetCurrentDir())
    {
        FileSystem::SetCurrentDir(String(folder.c_str()));
    }
    ~ContentDirectory() { FileSystem::SetCurrentDir(saved_); }
    ContentDirectory(const ContentDirectory&) = delete;
    ContentDirectory& operator=(const ContentDirectory&) = delete;

private:
    String saved_;
};

class StatsDevice : public RecordingRenderDevice {
public:
    RenderStats stats;
    RenderStats& GetStats(RenderStats& out) override { return out = stats; }
    void ResetStats() override { stats = RenderStats(); }
    const Geom::Mat4& GetBasisMatrix() override
    {
        if (onBasisMatrix)
            onBasisMatrix();
        return RecordingRenderDevice::GetBasisMatrix();
    }

    std::function<void()> onBasisMatrix;
};

class RecordingRendererTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Core::Init(nullptr);
        Geom::Init();
        Image::Init();
        logCallback_.BindMethod(&log, &LogLineRecorder::Record);
        Log::Get()->AddCallback(logCallback_);
        device = std::make_unique<StatsDevice>();
        commandBuffer = std::make_unique<CommandBufferPosColorUv>();
        renderer = std::make_unique<Renderer>();
    }
    void TearDown() override
    {
        renderer.reset();
        commandBuffer.reset();
        device.reset();
        Log::Get()->RemoveCallback(logCallback_);
        Image::Shutdown();
        Geom::Shutdown();
        Core::Shutdown();
    }
    void InitRenderer()
    {
        ContentDirectory content;
        renderer->Init(device.get(), commandBuffer.get(), nullptr);
    }
    // hook runs inside every scene: Renderer::RenderScene asks the device
    // for its basis as it builds the scene's view, after saving the debug
    // lists and setting "rcp_resolution", before the map's passes.
    void DuringEachScene(std::function<void()> hook) { device->onBasisMatrix = std::move(hook); }
    // The device calls since the last take that start with prefix.
    std::vector<std::string> TakeCalls(const std::string& prefix = "")
    {
        std::vector<std::string> matching;
        for (const std::string& call : device->TakeCalls())
            if (call.compare(0, prefix.size(), prefix) == 0)
                matching.push_back(call);
        return matching;
    }

    LogLineRecorder log;
    std::unique_ptr<StatsDevice> device;
    std::unique_ptr<CommandBufferPosColorUv> commandBuffer;
    std::unique_ptr<Renderer> renderer;

private:
    LogCallback logCallback_;
};

class RuntimeMapRendererTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        HostModules::Start(1);
        runtime = Runtime::Create();
        ASSERT_NE(runtime, nullptr);
        runtime->Init(nullptr, nullptr, nullptr, nullptr, nullptr);
        map = &runtime->renderer.mapRenderer;
    }
    void TearDown() override
    {
        map = nullptr;
        Runtime::Destroy();
        HostModules::Stop();
    }

    Runtime* runtime = nullptr;
    MapRenderer* map = nullptr;
};
