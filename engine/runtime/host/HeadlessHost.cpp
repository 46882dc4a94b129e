/*
 * Runs the engine's runtime against offscreen targets and reads the results back as bitmaps. Start
 * brings up modules, GL context, device, targets, runtime and frame driver, each resting on those
 * before it, and Stop takes them down again. RunFrame stores the camera and starts the driver,
 * whose afterTick hook calls RenderSteps to draw with that camera; ReadPixels can then fetch a
 * target. Loading a map, resizing and stopping all finish the driver first. GL errors collect in
 * glErrors_ across calls until TakeGlErrors hands them over.
 */
#include "engine/runtime/host/HeadlessHost.h"

#include "app/opengl/GlEntryPoints.h"
#include "app/opengl/GlTypes.h"
#include "app/render/RenderResource.h"
#include <cstdlib>

#include "core/io/AppPaths.h"
#include "core/io/File.h"
#include "core/io/FileSystem.h"
#include "engine/runtime/host/HostGlContext.h"
#include "engine/runtime/host/HostModules.h"
#include "image/png/PngWrite.h"

namespace {

// A context that keeps failing must not hold the loop forever.
constexpr int32_t kMaxErrorsPerDrain = 64;
constexpr int32_t kPngCompression = 6;

}  // namespace

HeadlessHost::HeadlessHost(const HostSettings& settings) : settings_(settings) {}

HeadlessHost::~HeadlessHost()
{
    Stop();
}

bool HeadlessHost::Start(String& failure)
{
    if (modulesStarted_) {
        failure = String("already started");
        return false;
    }
    HostModules::Start(settings_.runtime.jobThreadCount);
    // Set at once because Stop returns early without it: each later failure in Start relies on
    // Stop to undo the steps already done, after which Start can be called again.
    modulesStarted_ = true;
    // Folders mounted before Start were only remembered; they take effect here, before the runtime
    // is made.
    ApplyContentFolders();
    // The context has to exist before the device, which creates GL objects when the targets are
    // made.
    if (!HostGlContext::Get(settings_.llvmpipeThreads, failure)) {
        Stop();
        return false;
    }
    device_ = std::make_unique<RenderDeviceGLES20>();
    commandBuffer_ = std::make_unique<CommandBufferPosColorUv>();
    commandBuffer_->SetDevice(device_.get(), false);
    canvas_ = Ref<Canvas2D>(new Canvas2D());
    if (!MakeTargets(failure)) {
        Stop();
        return false;
    }
    runtime_ = Runtime::Create();
    if (!runtime_) {
        failure = String("the runtime cannot be made");
        Stop();
        return false;
    }
    runtime_->Init(device_.get(), commandBuffer_.get(), nullptr, canvas_.Get(), &settings_.runtime);
    HandTargetsToRenderer();
    driver_ = std::make_unique<RuntimeFrameDriver>(*runtime_);
    // The hook captures this, so the host must stay at its address while the driver lives.
    driver_->afterTick = [this] { RenderSteps(); };
    return true;
}

// Does nothing when the host is not started, so repeated calls and the destructor are fine. It
// also copes with a Start that failed halfway, where later members are still null.
void HeadlessHost::Stop()
{
    if (!modulesStarted_)
        return;
    // The driver holds a reference to the runtime, so it is finished and dropped before the
    // runtime is destroyed.
    if (driver_)
        driver_->Finish();
    driver_.reset();
    glCounters_.reset();
    if (runtime_) {
        Runtime::Destroy();
        runtime_ = nullptr;
    }
    // Needs the device to unbind the frame buffer, so it comes before the device is reset.
    ReleaseTargets();
    canvas_ = Ref<Canvas2D>();
    commandBuffer_.reset();
    device_.reset();
    glErrors_.Clear();
    RestoreCurrentDir();
    HostModules::Stop();
    modulesStarted_ = false;
}

bool HeadlessHost::MountContent(const String& sourceRoot)
{
    const String content = sourceRoot + "/engine/render/content";
    const String testData = sourceRoot + "/engine/runtime/host/testdata";
    // Both folders are checked before either is stored, so a failed mount leaves the earlier one
    // in force.
    if (!FileSystem::DirExists(content) || !FileSystem::DirExists(testData))
        return false;
    contentFolder_ = content;
    testDataFolder_ = testData;
    if (modulesStarted_)
        ApplyContentFolders();
    return true;
}

String HeadlessHost::DefaultSourceRoot()
{
    // A variable that is set but empty counts as unset and gives way to ENGINE_HOST_SOURCE_DIR.
    const char* source = std::getenv("ENGINE_SOURCE_DIR");
    return String(source && *source ? source : ENGINE_HOST_SOURCE_DIR);
}

bool HeadlessHost::LoadMaterials(const String& file)
{
    return runtime_ && runtime_->renderer.materialCache.LoadFile(file);
}

void HeadlessHost::ApplyContentFolders()
{
    if (contentFolder_.IsEmpty())
        return;
    AppPaths::SetAppFolder(contentFolder_);
    // Saved only the first time: on a second mount the current folder is already the test data,
    // and saving that would lose the one to return to.
    if (savedCurrentDir_.IsEmpty())
        savedCurrentDir_ = FileSystem::GetCurrentDir();
    FileSystem::SetCurrentDir(testDataFolder_);
}

void HeadlessHost::RestoreCurrentDir()
{
    if (savedCurrentDir_.IsEmpty())
        return;
    FileSystem::SetCurrentDir(savedCurrentDir_);
    // Emptied so that the next Start saves the current folder afresh.
    savedCurrentDir_ = String();
}

bool HeadlessHost::MakeTargets(String& failure)
{
    const int32_t w = settings_.width;
    const int32_t h = settings_.height;
    const int32_t formats[kTargetCount] = {Render::kFormatRgba, Render::kFormatRgba, Render::kFormatRgba16f,
                                           Render::kFormatRgba};
    // Passes sample the targets (the depth, the deferred targets): without
    // mipmaps they need a filter that reads level 0 only, or they sample as
    // incomplete textures.
    auto makeTexture = [&](int32_t format) {
        // The calls that follow name no texture, so they have to come straight after this one is
        // created. A failure gives a null texture, which the checks below turn into a failed
        // result.
        Ref<RenderTexture> texture(device_->CreateTexture(Render::kTexture2D, w, h, format));
        if (texture && !device_->SetTextureData(0, Bitmap(), Render::kFace2D))
            texture = Ref<RenderTexture>();
        if (texture) {
            device_->SetTextureFilter(false, 0);
            device_->SetTextureWrap(true, true);
        }
        return texture;
    };
    for (int32_t target = 0; target < kTargetCount; ++target)
        targets_[target] = makeTexture(formats[target]);
    depthTexture_ = makeTexture(Render::kFormatDepth);
    copyTexture_ = makeTexture(Render::kFormatRgba);
    frameBuffer_ = Ref<RenderFrameBuffer>(device_->CreateFrameBuffer());
    // Each step runs only while the ones before it succeeded, so nothing is attached to a missing
    // frame buffer. The copy texture must exist but is not attached.
    bool complete = frameBuffer_ && depthTexture_ && copyTexture_ && device_->BindFrameBuffer(frameBuffer_.Get());
    for (int32_t target = 0; complete && target < kTargetCount; ++target)
        complete = targets_[target] && device_->AttachTexture(target, targets_[target].Get(), 0, Render::kFace2D);
    // The status is asked last, once all colour targets and the depth are attached.
    complete = complete && device_->AttachTexture(Render::kAttachDepth, depthTexture_.Get(), 0, Render::kFace2D) &&
               device_->CheckFrameBufferStatus();
    device_->UnbindTextures(1);
    if (!complete) {
        failure = String("the offscreen targets cannot be made");
        return false;
    }
    return true;
}

// The four setters that only the host calls.
void HeadlessHost::HandTargetsToRenderer()
{
    Renderer& renderer = runtime_->renderer;
    // Has to be repeated whenever the targets are remade, as Resize does, or the renderer would go
    // on with the old ones.
    renderer.SetMainFrameBuffer(frameBuffer_.Get());
    for (int32_t target = 0; target < kTargetCount; ++target)
        renderer.SetTargetTexture(target, targets_[target].Get());
    renderer.SetDepthTexture(depthTexture_.Get());
    renderer.SetCopyTexture(copyTexture_.Get());
}

void HeadlessHost::ReleaseTargets()
{
    // The device is null when Start failed before making it. Otherwise the frame buffer is unbound
    // before its reference is dropped.
    if (device_)
        device_->BindFrameBuffer(nullptr);
    frameBuffer_ = Ref<RenderFrameBuffer>();
    for (Ref<RenderTexture>& target : targets_)
        target = Ref<RenderTexture>();
    depthTexture_ = Ref<RenderTexture>();
    copyTexture_ = Ref<RenderTexture>();
}

bool HeadlessHost::Resize(int32_t width, int32_t height)
{
    if (!device_ || width < 1 || height < 1)
        return false;
    if (driver_)
        driver_->Finish();
    ReleaseTargets();
    settings_.width = width;
    settings_.height = height;
    String failure;
    const bool made = MakeTargets(failure);
    // Done even when making the targets failed, so that the renderer is not left with the released
    // set.
    HandTargetsToRenderer();
    runtime_->OnResize(width, height);
    return made;
}

bool HeadlessHost::LoadMap(const String& path)
{
    if (!runtime_)
        return false;
    driver_->Finish();
    return runtime_->LoadMap(path, false);
}

// Needs a successful Start, as the driver is used unchecked. The camera is stored first because
// RenderSteps reads it while the driver runs.
void HeadlessHost::RunFrame(const HostCamera& camera, float dt)
{
    if (glCounters_)
        glCounters_->BeginFrame();
    frameCamera_ = camera;
    driver_->RunFrame(dt, dt);
    // Flushed before EndFrame and the error check, so commands still waiting in the buffer count
    // towards this frame.
    commandBuffer_->Flush(false);
    if (glCounters_)
        glCounters_->EndFrame();
    CollectGlErrors();
}

// Counting covers frames run after the first call. Stop destroys the counters, so the reference
// must not be kept beyond it.
HostGlCounters& HeadlessHost::CountGlCalls()
{
    if (!glCounters_)
        glCounters_ = std::make_unique<HostGlCounters>();
    return *glCounters_;
}

// Renderer::RenderScene clears only depth and stencil: the host clears the colour.
void HeadlessHost::RenderSteps()
{
    const int32_t w = settings_.width;
    const int32_t h = settings_.height;
    const Rect viewport = HostCamera::Viewport(w, h);
    commandBuffer_->BindFrameBuffer(frameBuffer_.Get());
    // 15 is 1 + 2 + 4 + 8, one bit for each of the four targets. It is set every frame before the
    // clear, since ReadPixels leaves only a single target's bit on.
    commandBuffer_->SetDrawBuffers(15);
    commandBuffer_->SetViewport(viewport);
    commandBuffer_->SetClearColor(settings_.clearColor);
    commandBuffer_->SetClearDepth(1.0f);
    commandBuffer_->Clear(Render::kClearColor | Render::kClearDepth);
    const RenderCamera camera = frameCamera_.ToRenderCamera(w, h);
    int32_t flags = 0;
    // With early visibility the view is set first and the flags tell RenderScene so; otherwise
    // RenderScene gets flags of 0.
    if (settings_.earlyVisibility) {
        runtime_->SetView(camera.eye, camera.viewMatrix, camera.projection, viewport, camera.nearPlane,
                          camera.farPlane);
        flags = kSceneFlagsAfterSetView;
    }
    runtime_->RenderScene(camera.eye, camera.viewMatrix, camera.projection, camera.cameraExtra, viewport,
                          camera.nearPlane, camera.farPlane, flags);
    runtime_->CollectFrameStats();
}

// The device sets the read buffer from the draw-buffer mask, to attachment 0
// or to nothing: a frame that ended with attachment 0 left out would read
// nothing, so the mask is set to the target's bit first; targets 1 to 3 then
// name their attachment as the read buffer themselves.
Bitmap HeadlessHost::ReadPixels(int32_t target)
{
    Bitmap bitmap;
    if (!device_ || target < 0 || target >= kTargetCount)
        return bitmap;
    device_->BindFrameBuffer(frameBuffer_.Get());
    // Target 2 gives mask 4 and, where glReadBuffer is available, colour attachment 2 as the
    // source.
    device_->SetDrawBuffers(1 << target);
    if (target > 0 && gl.glReadBuffer)
        gl.glReadBuffer(Gl::kColorAttachment0 + GLenum(target));
    if (!device_->ReadPixels(0, 0, settings_.width, settings_.height, bitmap))
        bitmap = Bitmap();
    CollectGlErrors();
    return bitmap;
}

bool HeadlessHost::WritePng(const Bitmap& bitmap, const String& path)
{
    File file;
    if (!file.OpenWrite(path, File::ShareRead))
        return false;
    return PngWrite(kPngCompression).Write(file, bitmap, -1);
}

Array<uint32_t> HeadlessHost::TakeGlErrors()
{
    // Picks up errors raised since the last frame or read, so the returned list is current.
    CollectGlErrors();
    Array<uint32_t> errors = std::move(glErrors_);
    glErrors_.Clear();
    return errors;
}

void HeadlessHost::CollectGlErrors()
{
    const HostGlContext::GetErrorEntry getError = HostGlContext::GetError();
    if (!getError)
        return;
    for (int32_t i = 0; i < kMaxErrorsPerDrain; ++i) {
        // glGetError hands out one recorded error per call and 0 when none is left, hence the
        // loop.
        const uint32_t error = getError();
        if (error == 0)
            return;
        glErrors_.Add(error);
    }
}
