// Arbitrary bytes as a script for a GUI system: each step is one byte of
// command and a few bytes of argument: an input event (move, relative move,
// button, wheel, key, character, pointer click), a tick, a draw-free frame
// step, or a change of the tree (a modal widget shown, ended or deleted with
// its parent, a widget hidden with deletion on hide, the deferred calls
// run). The sanitizers watch for stale widgets; the check is that the modal
// stack only ever holds widgets of the tree. An application stand-in holds
// the keys the script pressed and a clipboard that starts as the script's
// own bytes (anything another program may have copied, valid text or not),
// so that copying and pasting into the edit boxes run too.
// fuzz-libraries: app
#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/gui/CheckBox.h"
#include "app/gui/Edit.h"
#include "app/gui/GuiApplicationLink.h"
#include "app/gui/GuiSystem.h"
#include "app/gui/Label.h"
#include "app/gui/Layout.h"
#include "app/input/KeyCodes.h"
#include "core/system/Core.h"
#include "fuzz/FuzzSupport.h"

namespace {

// The posted deletions, run when the script says so. Bound as a method, so
// the delegate holds nothing that outlives the pools at exit.
struct GuiEventFuzzQueue {
    std::vector<DeferredCall> calls;

    void Push(const DeferredCall& call) { calls.push_back(call); }
    void Run()
    {
        std::vector<DeferredCall> running;
        running.swap(calls);
        for (const DeferredCall& call : running)
            call.Invoke();
    }
};

GuiEventFuzzQueue gGuiEventFuzzQueue;

// The application stand-in: pressed keys and the clipboard.
struct GuiEventFuzzApplication {
    bool keys[Key::kCount] = {};
    String clipboard;
};

GuiEventFuzzApplication gGuiEventFuzzApplication;

const GuiApplicationLink kGuiEventFuzzLink = {
    [](int32_t key) { return key >= 0 && key < Key::kCount && gGuiEventFuzzApplication.keys[key]; },
    [] { return gGuiEventFuzzApplication.clipboard; },
    [](const String& text) { gGuiEventFuzzApplication.clipboard = text; },
    [] {},
};

// A panel of eight widgets in a 4 x 2 grid of 50 x 50 cells, each cell a
// layout holding one widget of each kind in turn.
void BuildGuiEventFuzzTree(Widget* root)
{
    for (int32_t i = 0; i < 8; ++i) {
        auto* cell = new Layout(0, 0);
        root->AddChild(cell, 0.0f, -1);
        cell->SetSize(50, 50);
        cell->SetPosition(50 * (i % 4), 50 * (i / 4));
        Widget* inner = nullptr;
        switch (i % 4) {
        case 0: inner = new Edit(); break;
        case 1: inner = new Label(); break;
        case 2: inner = new CheckBox(); break;
        default: inner = new Widget(); break;
        }
        cell->AddChild(inner, 0.0f, -1);
        inner->SetSize(40, 40);
        inner->SetPosition(5, 5);
        inner->SetTooltip(String("tip"));
    }
}

// The widget with the given number in a pre-order walk of the tree, or null.
Widget* NthGuiEventFuzzWidget(Widget* root, int32_t& n)
{
    if (n-- == 0)
        return root;
    for (Widget* child : root->children)
        if (Widget* found = NthGuiEventFuzzWidget(child, n))
            return found;
    return nullptr;
}

void CheckModalsGuiEventFuzz(GuiSystem& gui)
{
    for (Widget* w : gui.ModalStack()) {
        FuzzCheck(w->IsWithin(gui.GetRoot()));
        FuzzCheck(w->HasFlags(WF_MODAL));
    }
}

void RunGuiEventFuzz(const uint8_t* data, int32_t size)
{
    gGuiEventFuzzApplication = GuiEventFuzzApplication();
    gGuiEventFuzzApplication.clipboard = String(reinterpret_cast<const char*>(data), size);
    Ref<GuiSystem> gui(new GuiSystem(false));
    gui->Resize(200, 100);
    BuildGuiEventFuzzTree(gui->GetRoot());
    for (int32_t at = 0; at + 3 <= size; at += 3) {
        const uint8_t command = data[at];
        const int32_t a = data[at + 1];
        const int32_t b = data[at + 2];
        int32_t n = a % 24;
        Widget* target = NthGuiEventFuzzWidget(gui->GetRoot(), n);
        switch (command % 16) {
        case 0: gui->HandleEvent(InputEvent::MouseMove(a, b)); break;
        case 1: gui->HandleEvent(InputEvent::MouseRelativeMove(a - 128, b - 128)); break;
        case 2: gui->HandleEvent(InputEvent::MouseButtonEvent(a % 5, (b & 1) != 0)); break;
        case 3: gui->HandleEvent(InputEvent::MouseWheel(float(a - 128))); break;
        case 4:
            gGuiEventFuzzApplication.keys[a % Key::kCount] = (b & 1) != 0;
            gui->HandleEvent(InputEvent::Key(a % Key::kCount, (b & 1) != 0));
            break;
        case 5: gui->HandleEvent(InputEvent::Character(a)); break;
        case 6: gui->HandleEvent(InputEvent::Click(0, a, b, b % 3)); break;
        case 7: gui->Tick(float(a) / 64.0f); break;
        case 8:
            if (target)
                target->ShowModal();
            break;
        case 9:
            if (target)
                target->EndModal();
            break;
        case 10:
            if (target && target != gui->GetRoot())
                delete target;
            break;
        case 11:
            if (target) {
                target->AddFlags(WF_DELETE_ON_HIDE);
                target->SetVisible(false);
            }
            break;
        case 12:
            if (target)
                target->AddFlags(uint32_t(b) << 8 & (WF_CLOSE_ON_OUTSIDE | WF_DELETE_ON_MODAL_END | WF_KEEP_FOCUS |
                                                     WF_PART_OF_FOCUS | WF_MODAL_EXEMPT));
            break;
        case 13: gGuiEventFuzzQueue.Run(); break;
        case 14:
            if (target)
                target->DeleteChildren();
            break;
        default: gui->PopModal(); break;
        }
        CheckModalsGuiEventFuzz(*gui);
    }
    gui.Reset();
    gGuiEventFuzzQueue.Run();
    gGuiEventFuzzApplication = GuiEventFuzzApplication();  // no string left between runs
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Core::Init(nullptr);
    PostDeferredCall.BindMethod(&gGuiEventFuzzQueue, &GuiEventFuzzQueue::Push);
    g_guiApplicationLink = &kGuiEventFuzzLink;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 12))
        return 0;
    FuzzTrapOnLeak([=] { RunGuiEventFuzz(data, int32_t(size)); });
    return 0;
}
