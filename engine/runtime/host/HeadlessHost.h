#pragma once
// HeadlessHost: the engine without a window, for tests and tools. It starts
// the modules as the windowed application does (no window, no audio), makes
// the device objects on the process's shared headless context, the offscreen
// targets the renderer draws into, and the Runtime; it drives frames in the
// Runtime's host order and reads the targets back.
//
// Targets: one frame buffer of W x H, colour attachment 0 the "rgba" scene
// texture, 1 to 3 the deferred diffuse ("rgba"), normal ("rgba16f") and
// specular ("rgba") textures, attachment 4 a "depth" texture; a separate
// "rgba" copy texture. Handed to the renderer through its four setters
// (slot 0 is the host's: no pass binds it).
//
// The frame (RunFrame): the Runtime's frame through RuntimeFrameDriver, with
// after the tick the host frame buffer bound, all four colour attachments
// enabled, colour (the settings' clear colour) and depth cleared, then
// SetView (early visibility only), RenderScene (flag 8 after SetView, else
// 0) and CollectFrameStats; after EndFrameProfiler the command buffer is
// flushed and the GL errors collected. The next frame waits for this one's
// end-of-frame job before its tick.
//
// Content: MountContent puts the renderer's content folder and the host's
// test data at the root of the file layer's relative paths, the only two
// disk roots it has: the content as the application folder, the test data
// ("fixture.mat", "Shaders/Fixture/") as the current directory, which Stop
// puts back. LoadMaterials reads a material file into the renderer's cache,
// which Runtime::Init fills only with "Materials/default.mat".
//
// Use on the thread that started it; one host at a time (the Runtime and
// the script module are process-wide).
#include <cstdint>
#include <memory>

#include "app/gui/Canvas2D.h"
#include "app/opengl/RenderDeviceGLES20.h"
#include "app/render/CommandBufferLayouts.h"
#include "core/containers/Array.h"
#include "core/object/RefCounted.h"
#include "core/text/String.h"
#include "engine/runtime/Runtime.h"
#include "engine/runtime/host/HostCamera.h"
#include "engine/runtime/host/HostGlCounters.h"
#include "engine/runtime/host/HostSettings.h"
#include "engine/runtime/host/RuntimeFrameDriver.h"
#include "image/bitmap/Bitmap.h"

class RenderFrameBuffer;
class RenderTexture;

class HeadlessHost {
public:
    static constexpr int32_t kTargetCount = 4;       // colour attachments 0 to 3
    static constexpr int32_t kSceneFlagsAfterSetView = 8;

    explicit HeadlessHost(const HostSettings& settings);
    ~HeadlessHost();                                 // Stop
    HeadlessHost(const HeadlessHost&) = delete;
    HeadlessHost& operator=(const HeadlessHost&) = delete;

    // Modules, context, device objects, targets and the Runtime. False with
    // failure set ("no OpenGL: " and the step when there is no context);
    // what started is stopped again.
    bool Start(String& failure);
    void Stop();                                     // in reverse; nothing when not started
    bool Resize(int32_t width, int32_t height);      // the targets made again at the new size

    // Before Start (the renderer reads its content in Runtime::Init), or
    // after it: sourceRoot/engine/render/content and
    // sourceRoot/engine/runtime/host/testdata at the root. False when either
    // folder is missing.
    bool MountContent(const String& sourceRoot = DefaultSourceRoot());
    static String DefaultSourceRoot();               // ENGINE_SOURCE_DIR, else the tree this library was built from
    // After Start: the material file, found as any relative path is, into
    // the renderer's material cache.
    bool LoadMaterials(const String& file = String("fixture.mat"));

    bool LoadMap(const String& path);                // Runtime::LoadMap after the last frame's job
    void RunFrame(const HostCamera& camera, float dt);

    // Target 0 to 3 as 0xAARRGGBB pixels, row 0 on top; empty on failure.
    Bitmap ReadPixels(int32_t target);
    static bool WritePng(const Bitmap& bitmap, const String& path);
    // The GL errors since the last call, oldest first.
    Array<uint32_t> TakeGlErrors();
    // From now until Stop each frame's GL calls are counted, from the start
    // of RunFrame to its flush; the counters, for the last frame's counts.
    HostGlCounters& CountGlCalls();

    const HostSettings& GetSettings() const { return settings_; }
    Runtime* GetRuntime() const { return runtime_; }
    RenderDeviceGLES20* GetDevice() const { return device_.get(); }
    CommandBufferPosColorUv* GetCommandBuffer() const { return commandBuffer_.get(); }
    RenderFrameBuffer* GetFrameBuffer() const { return frameBuffer_.Get(); }
    RenderTexture* GetTargetTexture(int32_t target) const { return targets_[target].Get(); }
    RenderTexture* GetDepthTexture() const { return depthTexture_.Get(); }
    RenderTexture* GetCopyTexture() const { return copyTexture_.Get(); }
    RuntimeFrameDriver* GetFrameDriver() const { return driver_.get(); }

private:
    bool MakeTargets(String& failure);
    void ReleaseTargets();
    void HandTargetsToRenderer();
    void RenderSteps();                              // the driver's after-tick step
    void CollectGlErrors();
    void ApplyContentFolders();                      // once the core's paths exist
    void RestoreCurrentDir();

    HostSettings settings_;
    bool modulesStarted_ = false;
    std::unique_ptr<RenderDeviceGLES20> device_;
    std::unique_ptr<CommandBufferPosColorUv> commandBuffer_;
    Ref<Canvas2D> canvas_;
    Ref<RenderFrameBuffer> frameBuffer_;
    Ref<RenderTexture> targets_[kTargetCount];
    Ref<RenderTexture> depthTexture_;
    Ref<RenderTexture> copyTexture_;
    Runtime* runtime_ = nullptr;
    std::unique_ptr<RuntimeFrameDriver> driver_;
    HostCamera frameCamera_;                         // the camera of the frame being run
    Array<uint32_t> glErrors_;
    std::unique_ptr<HostGlCounters> glCounters_;
    String contentFolder_;                           // empty: nothing mounted
    String testDataFolder_;
    String savedCurrentDir_;                         // empty: the current directory is the caller's
};
