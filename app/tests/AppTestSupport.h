/*
 * Lets shell tests run without a real window and compare what happened as text. The fixture hands
 * the application a scripted window; the shell drives that window through the AppWindow interface,
 * and each pump step gets the application back, so it can inject events that surface as hook
 * lines. Window requests and user hooks go to two separate lists, so the order between the two is
 * not recorded. Tests match the lines exactly, so their wording and spacing are part of the
 * contract.
 */
#pragma once
// What the application-shell tests share: a window that records what the
// shell asks of it and replays scripted events, and an application that
// records its user hooks.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/application/GameApplication.h"
#include "core/system/Log.h"
#include "core/tests/LogLineRecorder.h"

// Answers come from public fields that a test sets before the shell asks. Not every request leaves
// a line in calls: swaps and close requests are only counted, and size, mode, pointer and
// clipboard queries leave nothing.
class ScriptedAppWindow : public AppWindow {
public:
    // Each pump runs the next step (false: the window was destroyed); none left: true.
    std::vector<std::function<bool(GameApplication&)>> pumpSteps;
    size_t pumpCount = 0;
    int closeRequests = 0;
    int swaps = 0;
    std::vector<std::string> calls;
    Array<DisplayMode> modes;
    bool acceptModeChange = true;
    bool rawInputAvailable = true;
    int32_t pointerX = 0;
    int32_t pointerY = 0;
    int32_t desktopWidth = 1920;
    int32_t desktopHeight = 1080;

    bool PumpEvents(GameApplication& application) override
    {
        // The count also advances past the end of the script: with two steps, the third pump reads
        // index 2 and returns true. A script for the main loop therefore ends with a step
        // returning false.
        const size_t step = pumpCount++;
        return step < pumpSteps.size() ? pumpSteps[step](application) : true;
    }
    bool RequestClose() override
    {
        ++closeRequests;
        return true;
    }
    void SwapBuffers() override { ++swaps; }
    void EnterFullscreenStyle(int32_t x, int32_t y, int32_t width, int32_t height) override
    {
        calls.push_back("fullscreen " + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(width) +
                        "x" + std::to_string(height));
    }
    void ApplyWindowedStyle(bool resizable, int32_t width, int32_t height) override
    {
        calls.push_back(std::string(resizable ? "resizable " : "fixed ") + std::to_string(width) + "x" +
                        std::to_string(height));
    }
    bool GetDesktopSize(int32_t& width, int32_t& height) override
    {
        width = desktopWidth;
        height = desktopHeight;
        return true;
    }
    // The display index is ignored, and the list starts empty, so a test adds the modes it wants
    // found.
    void EnumerateDisplayModes(int32_t, Array<DisplayMode>& out) override { out.Assign(modes); }
    bool ChangeDisplayMode(int32_t, const DisplayMode& mode) override
    {
        // Logged before the answer, so a refused change still leaves its line.
        calls.push_back("mode " + std::to_string(mode.width) + "x" + std::to_string(mode.height));
        return acceptModeChange;
    }
    void RestoreDisplayMode(int32_t) override { calls.push_back("restore mode"); }
    bool CapturePointer() override
    {
        calls.push_back("capture");
        return true;
    }
    bool ReleasePointer() override
    {
        calls.push_back("release");
        return true;
    }
    bool StartRawInput() override { return rawInputAvailable; }
    uint32_t RawInputError() override { return 0xBADu; }
    void StopRawInput() override { calls.push_back("stop raw"); }
    void ReadPointer(int32_t& x, int32_t& y) override
    {
        x = pointerX;
        y = pointerY;
    }
    void WarpPointer(int32_t x, int32_t y) override
    {
        // Moves the stored pointer, so the next ReadPointer returns the warped position.
        pointerX = x;
        pointerY = y;
        calls.push_back("warp " + std::to_string(x) + "," + std::to_string(y));
    }
    void SetCursorVisible(bool visible) override { calls.push_back(visible ? "cursor on" : "cursor off"); }
    bool SetClipboardText(const String& text) override
    {
        clipboard = text;
        return true;
    }
    String GetClipboardText() override { return clipboard; }

    String clipboard;
};

// Records every user hook as one text line.
class RecordingApplication : public GameApplication {
public:
    RecordingApplication() : GameApplication(nullptr) {}

    std::vector<std::string> hooks;
    bool allowClose = true;

    bool CanClose() override { return allowClose; }

    void KeyChanged(int32_t key, bool down) override { Note("key", key, down); }
    void CharTyped(int32_t character) override { Note("char", character); }
    void MouseButtonChanged(int32_t button, bool down) override { Note("button", button, down); }
    void MouseMoved(int32_t x, int32_t y) override { Note("move", x, y); }
    void MouseMovedRelative(int32_t dx, int32_t dy) override { Note("relative", dx, dy); }
    // Formatted here because Note would cut the fraction: 1.5 notches give "wheel 1.500000".
    void MouseWheeled(float notches) override { hooks.push_back("wheel " + std::to_string(notches)); }
    void MouseWheelStepped(int32_t steps) override { Note("steps", steps); }
    void MouseCaptureChanged(bool captured) override { Note("captured", captured); }
    void Clicked(int32_t index, int32_t x, int32_t y, bool pressed) override { Note("click", index, x, y, pressed); }
    void DoubleClicked(int32_t index, int32_t x, int32_t y) override { Note("double", index, x, y); }
    void Activated(bool active) override { Note("activated", active); }
    void OnGamepadButton(int32_t pad, int32_t button, bool pressed) override { Note("pad button", pad, button, pressed); }
    void OnGamepadConnected(int32_t pad) override { Note("connected", pad); }
    void OnGamepadDisconnected(int32_t pad) override { Note("disconnected", pad); }
    void OnDestroy() override { hooks.push_back("destroy"); }
    void OnDropFiles(const Array<String>& paths) override
    {
        std::string line = "drop";
        for (const String& path : paths)
            line += std::string(" ") + path.CStr();
        hooks.push_back(line);
    }
    void OnCopyData(const String& message) override
    {
        // The explicit length keeps zero bytes inside the message.
        hooks.push_back("copy " + std::string(message.CStr(), size_t(message.Length())));
    }
    void Tick(float seconds) override
    {
        // Recorded before the base runs, so hooks set off by the base Tick would follow this line.
        hooks.push_back("tick");
        GameApplication::Tick(seconds);
    }
    // Unlike Tick and EndFrame, this replaces the base version without calling it.
    void Idle(float) override { hooks.push_back("idle"); }
    void EndFrame() override
    {
        // Read before the base call, while the ending frame's state still stands; a frame that is
        // not rendered adds no line.
        if (IsRenderingThisFrame())
            hooks.push_back("render");
        GameApplication::EndFrame();
    }

    // Empties the list, so each call returns just the lines since the previous one; tests also use
    // it to discard setup noise.
    std::vector<std::string> TakeHooks()
    {
        std::vector<std::string> taken;
        taken.swap(hooks);
        return taken;
    }

private:
    // Appends the values in argument order, each converted to int, so a bool reads 0 or 1: key 65
    // pressed gives "key 65 1".
    template <typename... Values>
    void Note(const char* name, Values... values)
    {
        std::string line = name;
        ((line += " " + std::to_string(int(values))), ...);
        hooks.push_back(line);
    }
};

// An application with a scripted window of 800 x 600, log lines recorded.
class AppShellTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Created before the log is touched, since the application keeps Core, and the log with
        // it, running. TearDown goes the other way round.
        app_ = std::make_unique<RecordingApplication>();
        Log::Get()->AddCallback(callback_);
        auto window = std::make_unique<ScriptedAppWindow>();
        // Taken before the move empties the local pointer. The application owns the window from
        // then on, so this pointer must not be used after app_ is reset.
        window_ = window.get();
        ASSERT_TRUE(app_->AttachWindow(std::move(window), "shell test", 800, 600, 0));
        // Drops what attaching the window recorded, so tests see only their own requests. Hook
        // lines are not cleared here.
        window_->calls.clear();
    }
    void TearDown() override
    {
        Log::Get()->RemoveCallback(callback_);
        app_.reset();
    }

    std::unique_ptr<RecordingApplication> app_;
    ScriptedAppWindow* window_ = nullptr;
    LogLineRecorder log_;
    // Holds the address of log_, and is kept as a member so that TearDown removes the same
    // callback SetUp added.
    LogCallback callback_ = LogCallback::FromMethod(&log_, &LogLineRecorder::Record);
};
