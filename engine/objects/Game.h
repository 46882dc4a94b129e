#pragma once
// Engine::Game: the game object, an actor that holds the frame times, the
// pause and play switches, the map files of the menu background and the
// start, the difficulty and the scripts' 2-D canvas. Engine::Render2D: that
// canvas: a stack of 256 draw states, the current state index and the
// resolution. Neither has reflected properties of its own; scripts reach
// their fields through natives.
#include <cstdint>

#include "core/object/Object.h"
#include "core/object/RefCounted.h"
#include "core/text/String.h"
#include "engine/objects/Actor.h"
#include "geom/Mat4.h"
#include "geom/Vec2.h"
#include "geom/Vec4.h"

namespace Engine {

class Render2D : public Core::Object {
public:
    static constexpr int32_t kStateCount = 256;

    struct DrawState {
        Geom::Vec4 color{1.0f, 1.0f, 1.0f, 1.0f};
        Geom::Vec2 scale{1.0f, 1.0f};
        Geom::Vec4 clip{0.0f, 0.0f, 0.0f, 0.0f};      // position and size
        int32_t blendMode = 1;
        String material;
    };

    Render2D();
    ~Render2D() override;

    static void RegisterClass(bool doRegister);
    static ClassDesc* StaticClass() { return staticClass; }
    static inline ClassDesc* staticClass = nullptr;

    DrawState states[kStateCount];
    int32_t stateIndex = 0;
    Geom::Vec2 resolution{0.0f, 0.0f};
    Geom::Mat4 projection{{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}};  // set with the resolution
};

class Game : public Actor {
public:
    Game();
    ~Game() override;

    static void RegisterClass(bool doRegister);
    static ClassDesc* StaticClass() { return staticClass; }
    static inline ClassDesc* staticClass = nullptr;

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

inline const char* ReflectedTypeName(const Render2D*) { return "Engine::Render2D"; }
inline const char* ReflectedTypeName(const Game*) { return "Engine::Game"; }

}  // namespace Engine
