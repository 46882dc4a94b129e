/*
 * Starts the engine modules, shuts them down in reverse order, and in between ties one window to
 * its GL context and to the program's hooks. Create starts OpenGL when asked, makes or adopts an
 * X11 window, builds the context on it and passes it to AttachWindow, which stores the size and
 * flags. Fullscreen is not entered there but on activation. flags_ holds the present state and
 * appliedFlags_ the wished one, which lets a window leave fullscreen when deactivated and return
 * to it later.
 */
#include "app/application/GameApplication.h"

#include <algorithm>

#include "app/gamepad/EvdevGamepadSource.h"
#include "app/gamepad/GamepadInput.h"
#include "app/gui/GuiApplicationLink.h"
#include "app/opengl/OpenGLWrapper.h"
#include "app/opengl/RenderDeviceGLES20.h"
#include "app/os/OsX11Window.h"
#include "audio/Audio.h"
#include "core/system/Log.h"
#include "core/system/CommandLine.h"
#include "core/system/Core.h"
#include "geom/Geom.h"
#include "image/Image.h"

namespace {

GameApplication* g_gameApplication = nullptr;

}  // namespace

GameApplication* GameApplication::Instance()
{
    return g_gameApplication;
}

int32_t GameApplication::RunWindowed(ProgramMain programMain)
{
    int32_t count = 0;
    const char** vector = nullptr;
    CommandLine commandLine(count, vector);
    Array<String> arguments;
    // Index 0 is the program path, so the arguments start at 1.
    for (int32_t i = 1; i < count; ++i)
        arguments.Add(String(vector[i]));
    return programMain(arguments);
}

// The list is built on first use and shared by the whole process, which is why the constructor
// clears it and the destructor frees its storage.
Array<DisplayRecord>& GameApplication::Displays()
{
    static Array<DisplayRecord> displays;
    return displays;
}

GameApplication::GameApplication(const char* logFileName)
{
    Core::Init(logFileName);
    Geom::Init();
    Audio::Init();
    Image::Init();
    SetTargetFrameRate(kDefaultTargetFrameRate);
    g_gameApplication = this;
    ConnectGuiToApplication(true);
    Displays().Clear();
    PostDeferredCall.BindMethod(this, &GameApplication::PostToMainThread);
    RunDeferredCalls.BindMethod(this, &GameApplication::DrainMainThreadQueue);
    // Pad events go straight to DispatchEvent, so PreFilterEvent does not see them. The hooks hold
    // this object, and UnbindDeferredCalls drops the gamepads first.
    gamepads_ = std::make_unique<GamepadInput>(
        std::make_unique<EvdevGamepadSource>(), GamepadInput::PadHook::FromMethod(this, &GameApplication::OnGamepadConnected),
        GamepadInput::PadHook::FromMethod(this, &GameApplication::OnGamepadDisconnected),
        GamepadInput::EventHook::FromMethod(this, &GameApplication::DispatchEvent));
}

GameApplication::~GameApplication()
{
    UnbindDeferredCalls();
    Displays().Free();
    // The mode is put back through the window, so this must come before window_ is reset.
    if (window_ && IsFullscreen())
        window_->RestoreDisplayMode(displayIndex_);
    // Noted before DestroyContext can empty the record, since the OpenGL shut-down further down
    // depends on it too. The device goes before its context, and the context before the window it
    // was made on.
    const bool hadContext = context_.display != nullptr;
    device_.reset();
    if (hadContext)
        DestroyContext(context_);
    window_.reset();
    if (hadContext)
        OpenGLWrapper::Shutdown();
    queue_.Clear();
    // Lambda delegates live in Core's pools, which the last shut-down frees.
    tickDelegate.Reset();
    idleDelegate.Reset();
    userDelegate.Reset();
    Image::Shutdown();
    Audio::Shutdown();
    Geom::Shutdown();
    Core::Shutdown();
    ConnectGuiToApplication(false);
    g_gameApplication = nullptr;
}

void GameApplication::UnbindDeferredCalls()
{
    gamepads_.reset();
    PostDeferredCall.Reset();
    // The drain refers to this object too; the main thread's shut-down would
    // reset it only with Core's last user.
    RunDeferredCalls.Reset();
}

bool GameApplication::Create(const AppCreateSettings& settings)
{
    refreshRate_ = settings.refreshRate;
    if (window_)
        return false;
    const bool wantsGl = (settings.flags & AppFlag::kOpenGl) != 0;
    if (wantsGl && !StartOpenGl())
        return false;
    String failure;
    std::unique_ptr<X11AppWindow> window =
        settings.existingWindow ? X11AppWindow::Adopt(settings.existingWindow, failure)
                                : X11AppWindow::Create(settings.title, settings.width, settings.height, failure);
    if (!window)
        LogLine::Print("Failed to create main window!");
    // A null window stops the test before CreateMainContext would dereference it. Either failure
    // also undoes StartOpenGl.
    if (!window || (wantsGl && !CreateMainContext(*window, settings.flags))) {
        if (wantsGl)
            OpenGLWrapper::Shutdown();
        return false;
    }
    if (!AttachWindow(std::move(window), settings.title, settings.width, settings.height, settings.flags))
        return false;
    // A created window gets its activation from the server; an adopted one may have it already.
    if (settings.existingWindow && IsFullscreen())
        OnActivate(true);
    return true;
}

bool GameApplication::Create(int32_t width, int32_t height, uint32_t flags, const char* title,
                             uint32_t existingWindow)
{
    AppCreateSettings settings;
    settings.existingWindow = existingWindow;
    settings.title = title;
    settings.width = width;
    settings.height = height;
    settings.flags = flags;
    return Create(settings);
}

bool GameApplication::ForwardToRunningInstance(const char* title, const String& message)
{
    const char* wanted = title && *title ? title : title_.CStr();
    // The size counts the closing NUL, so "abc" sends 4 bytes; 0 stands for a mere look.
    const int32_t size = message.IsEmpty() ? 0 : message.Length() + 1;
    return X11AppWindow::ForwardToInstance(wanted, message.CStr(), size);
}

bool GameApplication::SetClipboardText(const String& text)
{
    return window_ && window_->SetClipboardText(text);
}

String GameApplication::GetClipboardText()
{
    return window_ ? window_->GetClipboardText() : String();
}

bool GameApplication::AttachWindow(std::unique_ptr<AppWindow> window, const char* title, int32_t width,
                                   int32_t height, uint32_t flags)
{
    if (window_ || !window)
        return false;
    window_ = std::move(window);
    window_->ListDisplays(Displays());
    window_->AcceptDroppedFiles((flags & AppFlag::kAcceptFiles) != 0);
    title_ = title;
    // Only the creation bits are replaced; state bits such as kActive keep their values.
    flags_ = (flags_ & ~AppFlag::kCreationMask) | (flags & AppFlag::kCreationMask);
    width_ = width;
    height_ = height;
    appliedFlags_ = flags_;
    // A fullscreen window gets no style yet: OnActivate(true) finds the wish in appliedFlags_ and
    // makes the switch.
    if (!(flags_ & AppFlag::kFullscreen))
        ApplyWindowedStyle();
    return true;
}

void GameApplication::GetSize(int32_t& width, int32_t& height) const
{
    width = width_;
    height = height_;
}

int32_t GameApplication::GetUiScale() const
{
    // Adding 512 rounds to the nearest 1024: a longer side of 1920 gives 2432 >> 10 = 2, 1280
    // gives 1, and 300 gives 0, raised to 1.
    return std::max((std::max(width_, height_) + 512) >> 10, 1);
}

bool GameApplication::Close()
{
    return window_ && window_->RequestClose();
}

void GameApplication::HandleWindowDestroyed()
{
    // Calls already posted run before OnDestroy, and the surface is released only after that hook
    // has returned.
    DrainMainThreadQueue();
    OnDestroy();
    ReleaseWindowSurface();
    windowDestroyed_ = true;
}

void GameApplication::OnActivate(bool active)
{
    // A repeated notice changes nothing and does not reach the Activated hook.
    if (IsActive() == active)
        return;
    if (!active) {
        ReleaseAllInput();
        if (!(flags_ & AppFlag::kStayFullscreenWhileInactive) && IsFullscreen()) {
            // The applied flags keep the wish, so that activation returns.
            const uint32_t wished = appliedFlags_;
            SetFullscreen(false);
            appliedFlags_ = wished;
        }
    } else {
        // Takes the fullscreen bit from the wish, as deactivation may have cleared it in flags_.
        flags_ = (flags_ & ~AppFlag::kFullscreen) | (appliedFlags_ & AppFlag::kFullscreen);
        if (IsFullscreen()) {
            // The bit is taken off again so that IsFullscreen is false when SetFullscreen starts
            // the switch.
            flags_ &= ~AppFlag::kFullscreen;
            SetFullscreen(true);
        }
    }
    // kActive changes after the fullscreen switch, so IsActive still gives the old state during
    // SetFullscreen and the new one in Activated.
    flags_ = active ? flags_ | AppFlag::kActive : flags_ & ~AppFlag::kActive;
    Activated(active);
}

void GameApplication::OnResize(int32_t width, int32_t height)
{
    // Stored before the hook runs, so GetSize inside Resized already gives the new size.
    width_ = width;
    height_ = height;
    Resized(width, height);
}

void GameApplication::InvokeUserDelegate()
{
    userDelegate.Invoke();
}

void GameApplication::SetGamepadsEnabled(bool enabled)
{
    // gamepads_ is null once UnbindDeferredCalls has run, and the call then does nothing.
    if (gamepads_)
        gamepads_->SetEnabled(enabled);
}

uint32_t GameApplication::GetConnectedGamepads() const
{
    return gamepads_ ? gamepads_->ConnectedMask() : 0;
}
