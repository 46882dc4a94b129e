// Runtime: input routing and the overlay entries. The console sees keys and
// characters while any part of it shows; the profiler view sees keys, mouse
// motion, wheel and buttons; gamepads go to the game alone.
#include <algorithm>
#include <cmath>

#include "core/object/RefCounted.h"
#include "core/system/CVarTable.h"
#include "engine/objects/Game.h"
#include "engine/runtime/Console.h"
#include "engine/runtime/ProfilerView.h"
#include "engine/runtime/Runtime.h"

namespace {

constexpr int32_t kFirstMouseButtonKey = 159;      // button n arrives as key code 159 + n
constexpr float kMaxMouseSensitivity = 20.0f;

bool IsMouseButtonKey(int32_t keyCode) { return keyCode >= 160 && keyCode <= 162; }

// The user's sensitivity 0..20 on a logarithmic scale: about 0.229 at 0,
// 0.750 at the default 8 and 4.458 at 20.
float MouseScale()
{
    const float sensitivity =
        std::clamp(float(CVars::i_mouse_sensitivity_ui.value), 0.0f, kMaxMouseSensitivity);
    return float(6.0 * std::pow(0.7429999709129333, 11.0 - 0.5 * double(sensitivity)));
}

ProfilerView* OpenProfiler()
{
    ProfilerView* view = ProfilerView::Get();
    return view && view->targetAlpha > 0.0f ? view : nullptr;
}

}  // namespace

bool Runtime::IsInMenu() const
{
    const Engine::Game* game = GetGame();
    return game && game->paused;
}

bool Runtime::OnKey(int32_t keyCode, bool down)
{
    if (IsConsoleOpen()) {
        Console::Get()->OnKey(keyCode, down);
        return true;
    }
    if (ProfilerView* view = OpenProfiler(); view && view->OnKey(keyCode, down))
        return true;
    if (!IsMouseButtonKey(keyCode)) {
        GameInputEvent event;
        event.keyCode = keyCode;
        event.keyDown = down ? 1 : 0;
        inputQueue.Add(event);
    }
    return IsInMenu();
}

bool Runtime::OnChar(int32_t character)
{
    if (IsConsoleOpen()) {
        Console::Get()->OnChar(character);
        return true;
    }
    if (character != 0) {
        GameInputEvent event;
        event.character = character;
        inputQueue.Add(event);
    }
    return false;
}

bool Runtime::OnMouseMove(int32_t dx, int32_t dy)
{
    ProfilerView* view = ProfilerView::Get();
    if (view && view->OnMouseMove(dx, dy))
        return true;
    if (IsConsoleOpen())
        return true;
    const bool hasGame = GetGame() != nullptr;
    const bool inMenu = IsInMenu();
    // In play the game reads the mouse itself; the events serve the menu.
    if (hasGame && !inMenu)
        return false;
    if (OpenProfiler())
        return true;
    const float scale = MouseScale();
    GameInputEvent event;
    event.mouseX = float(dx) * scale;
    event.mouseY = float(dy) * scale * CVars::i_mouse_vertical_sensitivity_scale_ui.value;
    inputQueue.Add(event);
    return inMenu;
}

bool Runtime::OnMouseWheel(float delta)
{
    if (ProfilerView* view = ProfilerView::Get(); view && view->OnMouseWheel(delta))
        return true;
    GameInputEvent event;
    event.wheel = delta;
    inputQueue.Add(event);
    return false;
}

bool Runtime::OnMouseButton(int32_t button, bool down)
{
    if (ProfilerView* view = ProfilerView::Get(); view && view->OnMouseButton(button, down))
        return true;
    GameInputEvent event;
    event.keyCode = kFirstMouseButtonKey + button;
    event.keyDown = down ? 1 : 0;
    inputQueue.Add(event);
    return false;
}

bool Runtime::OnGamepadButton(int32_t gamepad, int32_t button, bool down)
{
    GameInputEvent event;
    event.gamepad = gamepad;
    event.button = button;
    event.buttonDown = down ? 1 : 0;
    inputQueue.Add(event);
    return false;
}

bool Runtime::OnGamepadAxis(int32_t gamepad, int32_t stick, float x, float y)
{
    GameInputEvent event;
    event.gamepad = gamepad;
    event.stick = stick;
    event.stickX = x;
    event.stickY = y;
    inputQueue.Add(event);
    return false;
}

// Held for the call: the handler may replace the game object.
void Runtime::SendInputEvent(GameInputEvent& event)
{
    if (const Ref<Engine::Game> game{GetGame()})
        game->CallOnInputEvent(&event);
}

void Runtime::RenderConsole()
{
    if (Console* console = Console::Get())
        console->Render();
}

void Runtime::ToggleConsole()
{
    if (Console* console = Console::Get())
        console->Toggle();
}

bool Runtime::IsConsoleOpen() const
{
    const Console* console = Console::Get();
    return console && console->visibility > 0.0f;
}

void Runtime::RenderProfiler()
{
    if (ProfilerView* view = ProfilerView::Get())
        view->RenderProfiler();
}
