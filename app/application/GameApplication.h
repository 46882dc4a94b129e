#pragma once
// GameApplication: the shell of a windowed engine program. One object per
// process starts the engine modules, owns the main window, keeps the input
// state, runs the frame loop and offers the window services a game or tool
// needs. Programs derive from it and override the hooks.
//
// Every event goes through PreFilterEvent (wheel accumulation, relative-mouse
// conversion) and DispatchEvent (routing by type). Handlers (On...) keep the
// key and button state and then call the matching user hook, which is empty
// here. Everything runs on the main thread except PostToMainThread.
//
// Errors: creation and platform operations return false and log one line.
#include <cstdint>
#include <memory>

#include "app/application/AppWindow.h"
#include "app/application/DisplayMode.h"
#include "app/application/MainThreadQueue.h"
#include "app/application/MainWindowContext.h"
#include "app/input/InputEvent.h"
#include "core/containers/Array.h"
#include "core/containers/Delegate.h"
#include "core/object/RefCounted.h"
#include "core/text/String.h"

class GamepadInput;
class RenderDeviceGLES20;
class X11AppWindow;

// Creation flags: the low 14 bits given to Create.
namespace AppFlag {
constexpr uint32_t kFullscreen = 0x1;
constexpr uint32_t kOpenGl = 0x2;
constexpr uint32_t kFinishEachFrame = 0x4;       // glFinish at the end of each frame instead of fences
constexpr uint32_t kStencil = 0x8;
constexpr uint32_t kNoDepth = 0x10;
constexpr uint32_t kMultisample2x = 0x20;
constexpr uint32_t kMultisample4x = 0x40;        // falls back to 2x
constexpr uint32_t kRunWhileInactive = 0x80;
constexpr uint32_t kStayFullscreenWhileInactive = 0x100;
constexpr uint32_t kRenderOnDemand = 0x200;
constexpr uint32_t kAcceptFiles = 0x400;
constexpr uint32_t kResizable = 0x800;
constexpr uint32_t kSingleBuffered = 0x1000;
constexpr uint32_t kNoFences = 0x2000;
constexpr uint32_t kCreationMask = 0x3FFF;

// State bits of the same word.
constexpr uint32_t kMouseCaptured = 1u << 26;
constexpr uint32_t kRelativeMouse = 1u << 27;
constexpr uint32_t kRawInput = 1u << 28;
constexpr uint32_t kRawInputUnavailable = 1u << 29;
constexpr uint32_t kActive = 1u << 30;
}  // namespace AppFlag

struct AppCreateSettings {
    const char* title = "";
    int32_t width = 0;
    int32_t height = 0;
    uint32_t flags = 0;                              // AppFlag creation bits
    int32_t refreshRate = 0;                         // wanted in fullscreen; 0: any
    uint32_t existingWindow = 0;                     // a window to adopt (an X window id), kept at the end; 0: create one
};

class GameApplication : public RefCounted {
public:
    using FrameDelegate = Delegate<void(float)>;     // the frame time in seconds

    static constexpr int32_t kDefaultTargetFrameRate = 150;
    static constexpr int32_t kDefaultMinFrameMilliseconds = 6;
    static constexpr int32_t kInitialRedrawFrames = 3;
    static constexpr int32_t kRedrawRequestFrames = 2;
    static constexpr int32_t kMouseButtonCount = 5;
    static constexpr int32_t kKeyWordCount = 7;      // 193 key bits

    // Starts Core (with the log file, may be null), Geom, Audio and Image.
    explicit GameApplication(const char* logFileName);
    virtual ~GameApplication();

    static GameApplication* Instance();              // null while none exists

    // The entry of a windowed program: the process's arguments without the
    // program path, handed to programMain, whose result is returned.
    using ProgramMain = int32_t (*)(const Array<String>& arguments);
    static int32_t RunWindowed(ProgramMain programMain);

    // --- Window ---
    // Creates the main window (X11); false, with one log line, on failure or
    // when the application has a window already (only the refresh rate is
    // taken then).
    bool Create(const AppCreateSettings& settings);
    bool Create(int32_t width, int32_t height, uint32_t flags, const char* title, uint32_t existingWindow = 0);
    AppWindow* GetWindow() { return window_.get(); }
    // Hands message (its bytes and a NUL) to the window of this program's
    // class titled title (this application's title when empty); true when
    // such a window exists. An empty message only looks.
    bool ForwardToRunningInstance(const char* title, const String& message);
    bool SetClipboardText(const String& text);       // false without a window or when refused
    String GetClipboardText();                       // empty without a window or text
    // Takes the platform window over (the X11 layer makes one in Create);
    // false when the application already has one.
    bool AttachWindow(std::unique_ptr<AppWindow> window, const char* title, int32_t width, int32_t height,
                      uint32_t flags);
    bool HasWindow() const { return window_ != nullptr; }
    RenderDeviceGLES20* GetRenderDevice() { return device_.get(); }  // null without the GL flag
    const String& GetTitle() const { return title_; }
    void GetSize(int32_t& width, int32_t& height) const;
    int32_t GetWidth() const { return width_; }
    int32_t GetHeight() const { return height_; }
    int32_t GetUiScale() const;                      // (max(w, h) + 512) >> 10, at least 1
    bool Close();                                    // a close request; true when sent
    void SetSize(int32_t width, int32_t height);     // the client size, stored whatever the window manager does
    bool Minimize();                                 // each true when the request was made
    bool Maximize();
    bool Restore();
    bool BringToFront();                             // a minimised window is restored (its result), else true
    // Opens a file or URL with the desktop's program (xdg-open, no shell);
    // true when the program started.
    bool OpenWithShell(const String& target);
    uint32_t GetFlags() const { return flags_; }
    uint32_t GetAppliedFlags() const { return appliedFlags_; }
    bool IsActive() const { return (flags_ & AppFlag::kActive) != 0; }

    // --- Displays and fullscreen ---
    int32_t GetDisplayCount() const;                 // at least 1
    bool SelectDisplay(int32_t index);
    int32_t GetSelectedDisplay() const { return displayIndex_; }
    bool GetDisplaySize(int32_t& width, int32_t& height, int32_t index) const;
    virtual bool SetFullscreen(bool on);
    bool IsFullscreen() const { return (flags_ & AppFlag::kFullscreen) != 0; }
    bool ToggleFullscreen() { return SetFullscreen(!IsFullscreen()); }
    void SetStayFullscreenWhenInactive(bool stay);
    void SetRefreshRate(int32_t hertz) { refreshRate_ = hertz; }
    bool FindDisplayMode(int32_t width, int32_t height, int32_t refresh, DisplayMode& mode, bool allowRotated);
    // The search's rules over one list of modes (a display's, in the
    // system's order).
    static bool ChooseDisplayMode(const Array<DisplayMode>& modes, int32_t width, int32_t height, int32_t refresh,
                                  bool allowRotated, DisplayMode& mode);
    static Array<DisplayRecord>& Displays();         // the primary display first

    // --- The main window's OpenGL context (EGL on the window's X display) ---
    // The record's native window, display and visual are set; fills the
    // rest. On failure logs one line, leaves the record empty and returns
    // false. A context whose required entry points are missing fails too.
    bool CreateContext(uint32_t flags, MainWindowContext& record);
    void DestroyContext(MainWindowContext& record);  // deletes the fences, then context, surface and display
    // The probed multisample config for the flags' 2x or 4x wish (4x falls
    // back to 2x); 0 when none.
    static int32_t FindMultisampleFormat(uint32_t flags);
    bool MakeContextCurrent();
    bool ReleaseContextCurrent();

    // --- Loop and frames ---
    int32_t RunMainLoop();                           // 0 once the window is gone
    void SetTargetFrameRate(int32_t framesPerSecond);
    int32_t GetTargetFrameRate() const { return targetFrameRate_; }
    int32_t GetMinFrameMilliseconds() const { return minFrameMilliseconds_; }
    void SetPrecisePacing(bool precise) { precisePacing_ = precise; }
    void RequestRedraw();
    bool IsRenderingThisFrame() const { return renderThisFrame_ != 0; }
    virtual void BeginFrame();
    virtual void EndFrame();
    virtual void Tick(float seconds);
    virtual void Idle(float seconds);
    FrameDelegate tickDelegate;
    FrameDelegate idleDelegate;
    Delegate<void()> userDelegate;

    // --- Main-thread queue ---
    void PostToMainThread(const DeferredCall& call); // any thread
    virtual void DrainMainThreadQueue();             // main thread only
    void UnbindDeferredCalls();                      // the first steps of destruction

    // --- Input ---
    virtual void PreFilterEvent(InputEvent& event);
    virtual bool DispatchEvent(const InputEvent& event);
    void HandleEvent(InputEvent event);              // PreFilterEvent, then DispatchEvent
    virtual void SynthesiseChar(int32_t key, bool pressed);
    void SuppressNextChar() { suppressNextChar_ = true; }
    void PostClick(int32_t pointerId, int32_t x, int32_t y, int32_t state);
    bool IsKeyDown(int32_t key) const;
    bool IsMouseButtonDown(int32_t button) const;
    void GetMousePosition(int32_t& x, int32_t& y) const;
    float GetWheelAccumulator() const { return wheelAccumulator_; }
    int32_t GetActivePointerCount() const { return activePointers_.count; }
    bool CaptureMouse(bool relative);
    bool ReleaseMouse();
    bool ShowCursor(bool show);
    void ReleaseAllInput();
    void ReleaseAllKeys();
    void EnterRelativeMouse();

    // --- Gamepads ---
    void SetGamepadsEnabled(bool enabled);
    uint32_t GetConnectedGamepads() const;
    GamepadInput* GetGamepadInput() { return gamepads_.get(); }

    // --- Handlers: bookkeeping, then the user hook ---
    virtual void OnActivate(bool active);
    virtual void OnResize(int32_t width, int32_t height);
    virtual void OnKey(int32_t key, bool down);
    virtual void OnMouseButton(int32_t button, bool down);
    virtual void OnMouseWheel(float notches);
    virtual void OnMouseWheelSteps(int32_t steps);
    virtual void OnMouseMove(int32_t x, int32_t y);
    virtual void OnMouseRelativeMove(int32_t dx, int32_t dy);
    virtual void OnMouseCapture(bool captured);
    virtual void OnClick(int32_t index, int32_t x, int32_t y, int32_t state);
    virtual void InvokeUserDelegate();

    // --- User hooks, empty here ---
    virtual void OnGamepadButton(int32_t pad, int32_t button, bool pressed) {}
    virtual void OnGamepadTrigger(int32_t pad, int32_t trigger, float value) {}
    virtual void OnGamepadStick(int32_t pad, int32_t stick, float x, float y) {}
    virtual void OnGamepadConnected(int32_t pad) {}
    virtual void OnGamepadDisconnected(int32_t pad) {}
    virtual void Resized(int32_t width, int32_t height) {}
    virtual void Activated(bool active) {}
    virtual void KeyChanged(int32_t key, bool down) {}
    virtual void CharTyped(int32_t character) {}
    virtual void MouseButtonChanged(int32_t button, bool down) {}
    virtual void MouseMoved(int32_t x, int32_t y) {}
    virtual void MouseMovedRelative(int32_t dx, int32_t dy) {}
    virtual void MouseWheeled(float notches) {}
    virtual void MouseWheelStepped(int32_t steps) {}
    virtual void MouseCaptureChanged(bool captured) {}
    virtual void Clicked(int32_t index, int32_t x, int32_t y, bool pressed) {}
    virtual void DoubleClicked(int32_t index, int32_t x, int32_t y) {}
    virtual bool CanClose() { return true; }
    virtual void OnEnterMainLoop() {}
    virtual void OnDestroy() {}
    virtual void OnDropFiles(const Array<String>& paths) {}
    virtual void OnCopyData(const String& message) {}

    // The window's destruction (after CanClose allowed it, before the window
    // goes): drains the queue, calls OnDestroy and lets go of the window's GL
    // surface; the context stays current without one until destruction.
    void HandleWindowDestroyed();

private:
    struct ActivePointer {
        int32_t id;
        int32_t x;
        int32_t y;
    };

    void SetKeyBit(int32_t key, bool down);
    void SetButtonBit(int32_t button, bool down);
    bool EndMouseCapture();                          // ReleaseMouse's work; false when the capture stays
    void ApplyWindowedStyle();
    bool WaitForFrameStart(uint32_t elapsedMilliseconds, uint64_t previousFrameStart);  // true when it waited
    float MeasureFrameTime(uint64_t& previousFrameStart);
    bool StartOpenGl();                              // OpenGLWrapper::Init, timed; false when unusable
    bool CreateMainContext(X11AppWindow& window, uint32_t flags);  // the context and the render device
    void WaitForOldestFence();                       // the end-of-frame fence ring's step
    void ReleaseWindowSurface();                     // the context stays current without it
    void SwapMainBuffers();

    String title_;
    std::unique_ptr<AppWindow> window_;
    MainWindowContext context_;
    std::unique_ptr<RenderDeviceGLES20> device_;
    FrameFenceRing fences_;
    uint32_t flags_ = 0;
    uint32_t appliedFlags_ = 0;
    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t refreshRate_ = 0;
    uint32_t keyBits_[kKeyWordCount] = {};
    uint32_t buttonBits_ = 0;
    int32_t mouseX_ = 0;
    int32_t mouseY_ = 0;
    float wheelAccumulator_ = 0.0f;
    int32_t targetFrameRate_ = kDefaultTargetFrameRate;
    int32_t minFrameMilliseconds_ = kDefaultMinFrameMilliseconds;
    int32_t redrawFramesLeft_ = kInitialRedrawFrames;
    int32_t renderThisFrame_ = 1;
    int32_t savedCursorX_ = 0;
    int32_t savedCursorY_ = 0;
    MainThreadQueue queue_;
    int32_t displayIndex_ = -1;
    bool cursorShown_ = true;
    bool suppressNextChar_ = false;
    bool precisePacing_ = false;
    bool windowDestroyed_ = false;
    Array<ActivePointer> activePointers_;
    std::unique_ptr<GamepadInput> gamepads_;
};
