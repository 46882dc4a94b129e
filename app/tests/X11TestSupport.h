#pragma once
// A window of the shell on a real X server (Xvfb in the test run) and a
// second connection that plays the other programs: drag sources, clipboard
// owners, a window manager's listener. Skips with "no X display" where no
// server can be reached.
#include <chrono>
#include <string>
#include <thread>

#include "app/os/OsX11Window.h"
#include "app/tests/AppTestSupport.h"

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

class X11ServicesTest : public ::testing::Test {
protected:
    // One connection for the whole program: an X server that loses its last
    // client resets and refuses connections meanwhile.
    static ::Display* Peer()
    {
        static ::Display* peer = XOpenDisplay(nullptr);
        return peer;
    }

    void SetUp() override
    {
        app_ = std::make_unique<RecordingApplication>();
        Log::Get()->AddCallback(callback_);
        peer_ = Peer();
        if (!peer_)
            GTEST_SKIP() << "no X display";
        ASSERT_TRUE(app_->Create(createSettings_));
        window_ = static_cast<X11AppWindow*>(app_->GetWindow());
        PumpUntil([this] { return app_->IsActive(); });
        app_->TakeHooks();
    }
    void TearDown() override
    {
        if (app_)
            EndApplication();
    }
    // The log callback goes with the application: the recorder dies with
    // the fixture, and the program logs on after it.
    void EndApplication()
    {
        Log::Get()->RemoveCallback(callback_);
        app_.reset();
    }

    bool Has(const std::string& hook) const
    {
        for (const std::string& h : app_->hooks) {
            if (h == hook)
                return true;
        }
        return false;
    }
    // Pumps the window's events until done holds or the time passes.
    template <typename Done>
    bool PumpUntil(Done done, int milliseconds = 3000)
    {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > limit)
                return false;
            if (!window_->PumpEvents(*app_))
                return done();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    AppCreateSettings createSettings_ = {"x11 services test", 320, 240, 0, 0};
    std::unique_ptr<RecordingApplication> app_;
    X11AppWindow* window_ = nullptr;
    ::Display* peer_ = nullptr;
    LogLineRecorder log_;
    LogCallback callback_ = LogCallback::FromMethod(&log_, &LogLineRecorder::Record);
};
