#pragma once
// Engine::Render2D: the scripts' 2-D canvas. It records rectangles into the
// game's command buffer and draws text with the game's text canvas, with the
// current draw state's colour and scale; a material from the runtime's
// cache or a PNG texture loaded by name (and kept) covers the rectangles.
// Clipping and the blend mode are stored for scripts only.
#include <cstdint>

#include "core/containers/HashMap.h"
#include "core/object/Object.h"
#include "core/object/RefCounted.h"
#include "core/text/String.h"
#include "geom/Mat4.h"
#include "geom/Vec2.h"
#include "geom/Vec4.h"
#include "image/Color.h"

class Canvas2D;
class CommandBufferPosColorUv;
class RenderProgram;
class RenderTexture;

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

    // The host's: where drawing goes (none is owned), and the canvas size,
    // which also sets the orthographic projection (y down, depth 0..1).
    void SetTargets(CommandBufferPosColorUv* buffer, Canvas2D* text, RenderProgram* canvasProgram);
    void SetViewport(int32_t width, int32_t height);

    // The scripts' operations, on the current draw state.
    DrawState& State() { return states[stateIndex]; }
    void SetMaterial(const String& name);            // also drops the custom texture
    void SetCustomTexture(const String& name);       // cached by name; a failed load changes nothing
    void ClearCustomTextures();
    Geom::Vec2 TextSize(const String& text);
    void DrawText(const Geom::Vec2& position, const String& text);
    // Position and size as a script passes them: four float slots from the
    // first argument (the native hands over their address).
    void DrawRect(const uint32_t* arguments);

    // A colour component clamped to 0..1, then to a byte rounded half up.
    static Image::Color ConvertColor(const Geom::Vec4& color);

    DrawState states[kStateCount];
    int32_t stateIndex = 0;
    Geom::Vec2 resolution{0.0f, 0.0f};
    Geom::Mat4 projection{{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}};  // set with the resolution
    CommandBufferPosColorUv* commandBuffer = nullptr;
    Canvas2D* textCanvas = nullptr;
    RenderProgram* program = nullptr;
    RenderTexture* customTexture = nullptr;          // one of textureCache's, or null
    HashMap<String, Ref<RenderTexture>> textureCache;

private:
    Ref<RenderTexture> LoadTexture(const String& name);
    uint32_t RectColor(const Geom::Vec4& color);      // the converted colour's bytes as a word
    void KeepConvertedColor(const Geom::Vec4& color);

    uint32_t convertedBits_[4] = {};                 // the colour converted last, by its bits (0, 0, 0, 0)
    uint32_t convertedBytes_ = 0;
};

inline const char* ReflectedTypeName(const Render2D*) { return "Engine::Render2D"; }

}  // namespace Engine
