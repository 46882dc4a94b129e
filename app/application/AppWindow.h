#pragma once
// AppWindow: what GameApplication asks of the platform's main window. The
// X11 layer implements it over Xlib; tests give the application a window of
// their own to watch the shell's decisions without a display.
//
// Sizes are client sizes in pixels. Every operation runs on the main thread.
#include <cstdint>

#include "app/application/DisplayMode.h"
#include "core/containers/Array.h"
#include "core/text/String.h"

class GameApplication;

class AppWindow {
public:
    virtual ~AppWindow() = default;

    // Handles every waiting event through the application; false once the
    // window was destroyed (the quit that ends the main loop).
    virtual bool PumpEvents(GameApplication& application) = 0;
    virtual bool RequestClose() = 0;                 // the close request of the window manager's close box
    virtual void SwapBuffers() = 0;

    // Fullscreen: the window without decoration at (x, y) with the given size.
    virtual void EnterFullscreenStyle(int32_t x, int32_t y, int32_t width, int32_t height) = 0;
    virtual void ApplyWindowedStyle(bool resizable, int32_t width, int32_t height) = 0;

    virtual bool GetDesktopSize(int32_t& width, int32_t& height) = 0;   // the root window's size
    // The displays attached to the desktop, the primary one first; none where
    // the system cannot tell. The display modes of a display (-1: the default
    // one) and their change; RestoreDisplayMode puts back the mode before the
    // first change.
    virtual void ListDisplays(Array<DisplayRecord>& displays) { displays.Clear(); }
    virtual void EnumerateDisplayModes(int32_t display, Array<DisplayMode>& modes) = 0;
    virtual bool ChangeDisplayMode(int32_t display, const DisplayMode& mode) = 0;
    virtual void RestoreDisplayMode(int32_t display) = 0;

    // The pointer: capture, raw relative input, position in client pixels.
    virtual bool CapturePointer() = 0;
    virtual bool ReleasePointer() = 0;               // false when the capture could not be ended
    virtual bool StartRawInput() = 0;                // false (with the system's error) when unavailable
    virtual uint32_t RawInputError() = 0;
    virtual void StopRawInput() = 0;
    virtual void ReadPointer(int32_t& x, int32_t& y) = 0;
    virtual void WarpPointer(int32_t x, int32_t y) = 0;
    virtual void SetCursorVisible(bool visible) = 0;

    // Placement through the window manager; each true when the request was made.
    virtual bool SetClientSize(int32_t width, int32_t height) { return false; }
    virtual bool Minimize() { return false; }
    virtual bool Maximize() { return false; }
    virtual bool Restore() { return false; }         // from minimised or maximised
    virtual bool IsMinimized() { return false; }
    virtual bool HasFocus() { return false; }
    virtual void Activate() {}                       // to the front, with the focus

    // Dropped files reach GameApplication::OnDropFiles while accepted.
    virtual void AcceptDroppedFiles(bool accept) {}

    // The clipboard's text (UTF-8); empty when it holds none.
    virtual bool SetClipboardText(const String& text) = 0;
    virtual String GetClipboardText() = 0;
};
