#pragma once
// X11AppWindow: the main window on X11 through Xlib, one display connection
// per window. Holds no Xlib types in its interface (they stay in the .cpp).
//
// Events become InputEvents for the application: key codes from the key's
// unshifted KeySym (OsKeySyms), characters from Xutf8LookupString (Latin-1
// from XLookupString without an input method; OsKeyText), one event per code
// point; with detectable auto-repeat a held key repeats presses
// without releases. X buttons 1, 3 and 2 are buttons 1 (left), 2 (right) and
// 3 (middle); 4 and 5 are wheel notches +1 and -1; 6 and 7 are ignored.
// Leaving the window is a move to (INT_MIN, INT_MIN). WM_DELETE_WINDOW asks
// CanClose; when allowed the window is destroyed, the application's queue
// drained and OnDestroy called, and the pump reports the end.
#include <cstdint>
#include <memory>

#include "app/application/AppWindow.h"
#include "core/text/String.h"

constexpr const char* kGameWindowClass = "game_app_class{DE0EC499-312F-4503-9906-68C7FA6D9628}";

class X11AppWindow : public AppWindow {
public:
    // Null, with the reason in failure ("no X display", ...), when no window can be made.
    static std::unique_ptr<X11AppWindow> Create(const char* title, int32_t width, int32_t height, String& failure);
    // Takes another client's window (its XID) as the main window: its class
    // and title stay, and it is not destroyed with this object.
    static std::unique_ptr<X11AppWindow> Adopt(uint32_t window, String& failure);
    ~X11AppWindow() override;

    uint32_t NativeWindow() const;                   // the XID, 0 once destroyed
    void* NativeDisplay() const;                     // the window's Xlib Display*, for its GL context
    uint32_t NativeVisual() const;                   // the window's visual ID

    // The single-instance hand-over: looks through the top-level windows
    // (_NET_CLIENT_LIST where a window manager keeps one, else the root's
    // children) for one of the game class with the title. When found and
    // size is not 0, writes the bytes into the window's hand-over property
    // and sends it a client message tagged 0xFADE. True when the window
    // exists. The receiving pump reads and deletes the property and passes
    // the text to OnCopyData.
    static bool ForwardToInstance(const char* title, const char* bytes, int32_t size);
    static constexpr const char* kHandOverProperty = "GAME_APP_HAND_OVER";
    static constexpr int32_t kMaxHandOverBytes = 1 << 20;

    bool PumpEvents(GameApplication& application) override;
    bool RequestClose() override;
    void SwapBuffers() override;
    void EnterFullscreenStyle(int32_t x, int32_t y, int32_t width, int32_t height) override;
    void ApplyWindowedStyle(bool resizable, int32_t width, int32_t height) override;
    bool SetClientSize(int32_t width, int32_t height) override;
    bool Minimize() override;
    bool Maximize() override;
    bool Restore() override;
    bool IsMinimized() override;
    bool HasFocus() override;
    void Activate() override;
    bool GetDesktopSize(int32_t& width, int32_t& height) override;
    void ListDisplays(Array<DisplayRecord>& displays) override;
    void EnumerateDisplayModes(int32_t display, Array<DisplayMode>& modes) override;
    bool ChangeDisplayMode(int32_t display, const DisplayMode& mode) override;
    void RestoreDisplayMode(int32_t display) override;
    bool CapturePointer() override;
    bool ReleasePointer() override;
    bool StartRawInput() override;
    uint32_t RawInputError() override;
    void StopRawInput() override;
    void ReadPointer(int32_t& x, int32_t& y) override;
    void WarpPointer(int32_t x, int32_t y) override;
    void SetCursorVisible(bool visible) override;
    // The CLIPBOARD selection in UTF8_STRING (X11Clipboard: the pump answers
    // other programs' requests, large texts go in INCR pieces).
    bool SetClipboardText(const String& text) override;
    String GetClipboardText() override;
    int32_t ClipboardChunkBytes() const;             // the largest INCR piece this window sends
    // XDND drops of text/uri-list (X11DragDrop); XdndAware while accepted.
    void AcceptDroppedFiles(bool accept) override;

    struct State;

private:
    explicit X11AppWindow(std::unique_ptr<State> state);

    std::unique_ptr<State> state_;
};
