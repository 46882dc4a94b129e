#pragma once
// What the GUI system tests share: a GUI system over a recording device with
// the canvas test font as its default font (so sizes are measured), widgets
// that log their hook calls into one script log, and event helpers.
#include <memory>
#include <string>
#include <vector>

#include "app/gui/GuiApplicationLink.h"
#include "app/gui/GuiSystem.h"
#include "app/input/KeyCodes.h"
#include "app/tests/Canvas2DTestSupport.h"
#include "engine/runtime/host/recording/RecordingRenderDevice.h"
#include "app/tests/WidgetTestSupport.h"
#include "core/system/Log.h"
#include "core/tests/LogLineRecorder.h"

// Logs every hook as "<name> <hook> <arguments>".
class LogWidget : public Widget {
public:
    // The log is borrowed, not owned, and has to outlive the widget. A press of button 1 on a
    // widget named "a" is logged as "a button 1 down".
    LogWidget(std::vector<std::string>* log, std::string name) : log_(log), name_(std::move(name)) {}

    bool captureOnPress = false;                          // button 1: capture on press, release on release

    void OnKeyDown(int32_t key, bool pressed) override { Note("key " + std::to_string(key) + Down(pressed)); }
    void OnChar(int32_t c) override { Note("char " + std::to_string(c)); }
    void OnMouseButton(int32_t button, bool pressed) override
    {
        // Logged before the capture changes, so any lines that change causes come after the
        // button's own line.
        Note("button " + std::to_string(button) + Down(pressed));
        if (captureOnPress && button == 1) {
            if (pressed)
                Capture(0);
            else
                ReleaseCapture();
        }
    }
    void OnWheel(int32_t delta) override { Note("wheel " + std::to_string(delta)); }
    void OnMouseMove(int32_t x, int32_t y) override { Note("move " + Pair(x, y)); }
    void OnMouseDelta(int32_t dx, int32_t dy) override { Note("delta " + Pair(dx, dy)); }
    void OnHoverEnter() override
    {
        // The hover and focus hooks run the base class first, so its state is already updated when
        // the line is added. The other hooks replace the base behaviour and only log.
        Widget::OnHoverEnter();
        Note("enter");
    }
    void OnHoverLeave() override
    {
        Widget::OnHoverLeave();
        Note("leave");
    }
    void OnClick(int32_t index, int32_t x, int32_t y, bool pressed) override
    {
        Note("click " + std::to_string(index) + " " + Pair(x, y) + Down(pressed));
    }
    void OnDoubleClick(int32_t index, int32_t x, int32_t y) override
    {
        Note("double " + std::to_string(index) + " " + Pair(x, y));
    }
    void OnModalBegin() override { Note("modal begin"); }
    void OnModalEnd() override { Note("modal end"); }
    void OnFocusGained() override
    {
        Widget::OnFocusGained();
        Note("focus gained");
    }
    void OnFocusLost() override
    {
        Widget::OnFocusLost();
        Note("focus lost");
    }
    void OnPressElsewhere() override { Note("elsewhere"); }
    bool HandleEvent(const InputEvent&) override
    {
        Note("event");
        // Returning false leaves the event unclaimed, so logging it does not count as handling it.
        return false;
    }

private:
    static std::string Down(bool pressed) { return pressed ? " down" : " up"; }
    static std::string Pair(int32_t a, int32_t b) { return std::to_string(a) + "," + std::to_string(b); }
    void Note(const std::string& what) { log_->push_back(name_ + " " + what); }

    std::vector<std::string>* log_;
    std::string name_;
};

class GuiFixture : public WidgetTest {
protected:
    void SetUp() override
    {
        WidgetTest::SetUp();
        // Registered before the GUI objects are made, so lines logged during their setup are
        // recorded too.
        Log::Get()->AddCallback(logCallback_);
        font_ = Ref<Font>(new Font());
        BuildCanvasTestFont(*font_);
        canvas_ = Ref<Canvas2D>(new Canvas2D());
        // The font must be bound to the device before Init receives the canvas, or texts would
        // have no glyphs to be measured with.
        ASSERT_TRUE(canvas_->SetFont(font_.Get(), device_, 0));
        buffer_ = std::make_unique<InspectableBufferUv2>();
        buffer_->SetDevice(&device_, false);
        gui_ = Ref<GuiSystem>(new GuiSystem(false));
        gui_->Init(buffer_.get(), canvas_.Get(), nullptr);
        // Gives the tests a fixed 200 x 200 area. Expected positions near the edges depend on it.
        gui_->Resize(200, 200);
        root_ = gui_->GetRoot();
    }
    void TearDown() override
    {
        // Goes before the buffer and the canvas, since Init was given plain pointers to both. From
        // here on root_ must not be used.
        gui_.Reset();
        buffer_->SetDevice(nullptr, false);
        buffer_.reset();
        canvas_.Reset();
        font_.Reset();
        Log::Get()->RemoveCallback(logCallback_);
        WidgetTest::TearDown();
    }

    // A logging widget under parent at x, y, w, h.
    LogWidget* AddLogged(Widget* parent, const char* name, int32_t x, int32_t y, int32_t w, int32_t h)
    {
        auto* w_ = new LogWidget(&log_, name);
        parent->AddChild(w_, 0.0f, -1);
        w_->SetSize(w, h);
        w_->SetPosition(x, y);
        return w_;
    }
    template <typename T>
    T* Place(Widget* parent, T* widget, int32_t x, int32_t y, int32_t w, int32_t h)
    {
        parent->AddChild(widget, 0.0f, -1);
        widget->SetSize(w, h);
        widget->SetPosition(x, y);
        return widget;
    }
    void Move(int32_t x, int32_t y) { gui_->HandleEvent(InputEvent::MouseMove(x, y)); }
    void Button(int32_t button, bool down) { gui_->HandleEvent(InputEvent::MouseButtonEvent(button, down)); }
    // The move comes first because a button event carries no position: the press goes to wherever
    // the pointer was last. The button stays down until a test sends the release.
    void Press(int32_t x, int32_t y)
    {
        Move(x, y);
        Button(1, true);
    }
    std::vector<std::string> TakeLog()
    {
        std::vector<std::string> taken;
        // Swapping empties log_ but keeps the vector object in place, so the widgets' pointers to
        // it stay valid.
        taken.swap(log_);
        return taken;
    }

    std::vector<std::string> log_;
    LogLineRecorder logLines_;
    // Kept as a member so that TearDown removes the same callback that SetUp added to the global
    // log.
    LogCallback logCallback_ = LogCallback::FromMethod(&logLines_, &LogLineRecorder::Record);
    RecordingRenderDevice device_;
    Ref<Font> font_;
    Ref<Canvas2D> canvas_;
    std::unique_ptr<InspectableBufferUv2> buffer_;
    Ref<GuiSystem> gui_;
    Widget* root_ = nullptr;
};

// An application stand-in behind the GUI's application link: a key state,
// a clipboard and a count of suppress requests. Installed for its lifetime.
class FakeGuiApplication {
public:
    FakeGuiApplication()
    {
        // Set before the link is installed, so its functions never run without an instance. The
        // destructor undoes this in reverse.
        instance_ = this;
        previous_ = g_guiApplicationLink;
        g_guiApplicationLink = &kLink;
    }
    ~FakeGuiApplication()
    {
        g_guiApplicationLink = previous_;
        instance_ = nullptr;
    }

    bool keys[Key::kCount] = {};
    std::string clipboard;
    int suppressed = 0;

private:
    // A key code outside the table reads as not pressed instead of indexing past the array.
    static bool IsKeyDown(int32_t key) { return key >= 0 && key < Key::kCount && instance_->keys[key]; }
    static String GetClipboard() { return String(instance_->clipboard.c_str()); }
    static void SetClipboard(const String& text) { instance_->clipboard = text.CStr(); }
    static void Suppress() { ++instance_->suppressed; }

    static inline FakeGuiApplication* instance_ = nullptr;
    // Static, so the address stored in the global link does not depend on the object's lifetime.
    static constexpr GuiApplicationLink kLink = {IsKeyDown, GetClipboard, SetClipboard, Suppress};
    const GuiApplicationLink* previous_ = nullptr;
};
