#pragma once
// Engine::Game: the game object, an actor that holds the frame times, the
// pause and play switches, the map files of the menu background and the
// start, the difficulty and the scripts' 2-D canvas. The runtime hands it
// the input events and asks it to draw its overlay and open its menu; a
// script class derived from it reacts to those. It also saves the user
// configuration and lists the save slots for the menu.
#include <cstdint>

#include "core/containers/Array.h"
#include "core/object/RefCounted.h"
#include "core/text/String.h"
#include "engine/objects/Actor.h"
#include "engine/objects/Render2D.h"

class Stream;
struct GameInputEvent;   // the runtime's; scripts read it by offset

namespace Engine {

class Game : public Actor {
public:
    // The save slots ScanSaves lists, quick saves first.
    static constexpr int32_t kSaveSlotCount = 12;
    static constexpr int32_t kQuickSlotCount = 2;
    static constexpr const char* kSaveSlots[kSaveSlotCount] = {
        "quick", "quick_previous", "save0", "save1", "save2", "save3",
        "save4", "save5", "save6", "save7", "save8", "save9",
    };

    Game();
    ~Game() override;

    static void RegisterClass(bool doRegister);
    static ClassDesc* StaticClass() { return staticClass; }
    static inline ClassDesc* staticClass = nullptr;

    // A new canvas drawing into these (a previous one is released).
    void Init(CommandBufferPosColorUv* commandBuffer, Canvas2D* textCanvas, RenderProgram* canvasProgram);

    // The engine's reactions; a script class overrides them.
    virtual void SaveConfig();                        // "user.cfg" from the variables of flag 1
    virtual void OnInputEvent(GameInputEvent* event); // nothing
    virtual void RenderOverlay();                     // nothing
    virtual void OpenMenu();                          // nothing

    // What the engine calls: the script override when there is one.
    void CallOnInputEvent(GameInputEvent* event);
    void CallRenderOverlay();
    void CallOpenMenu();

    // Twelve entries in each array, one per save slot; an unreadable save
    // is "--- Empty ---" and a missing thumbnail an empty path.
    static void ScanSaves(Array<String>& names, Array<String>& infos, Array<String>& savePaths,
                          Array<String>& thumbnailPaths);
    // The label and detail text a save opens with: the first two lines of
    // its length-prefixed info text. Both stay as they were when the text
    // cannot be read or has fewer lines.
    static void ReadSaveInfo(Stream& save, String& label, String& info);
    // Hand the slot name to the runtime; a name that could leave the saves
    // folder is refused and logged.
    static void LoadGameFile(const String& slot);
    static void SaveGameFile(const String& slot);
    static bool IsValidSlotName(const String& slot);
    static bool AcceptSlotName(const String& slot);   // IsValidSlotName, logging a refusal

    void SetGamepadConnected(int32_t connected) { gamepadConnected = connected; }
    int32_t IsGamepadConnected() const { return gamepadConnected; }

    float frameTime = 0.0f;
    float frameRealTime = 0.0f;
    uint8_t paused = 0;
    uint8_t playing = 1;
    String backgroundMapFile;
    String startMapFile;
    int32_t difficulty = 0;
    Ref<Render2D> canvas;                             // what Engine::Game::GetCanvas returns
    int32_t gamepadConnected = 0;
};

inline const char* ReflectedTypeName(const Game*) { return "Engine::Game"; }

}  // namespace Engine
