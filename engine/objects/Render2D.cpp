// Engine::Render2D: construction, registration and drawing.
#include "engine/objects/Render2D.h"

#include <cstring>

#include "app/gui/Canvas2D.h"
#include "app/render/CommandBufferLayouts.h"
#include "app/render/ImmediateGeometry.h"
#include "app/render/RenderDevice.h"
#include "app/render/RenderTypes.h"
#include "core/io/Path.h"
#include "engine/objects/ActorWorld.h"
#include "engine/objects/Registration.h"
#include "engine/resources/Material.h"
#include "engine/resources/MaterialCache.h"
#include "image/bitmap/Bitmap.h"

namespace Engine {

namespace {

constexpr int32_t kCanvasBlendPreset = 1;
constexpr int32_t kTextureFormat = Render::kFormatRgb;

// Switches the text canvas's inline colour codes on for one call.
class ColorCodesOn {
public:
    explicit ColorCodesOn(Canvas2D& canvas) : canvas_(canvas), previous_(canvas.SetColorCodes(true)) {}
    ~ColorCodesOn() { canvas_.SetColorCodes(previous_); }
    ColorCodesOn(const ColorCodesOn&) = delete;
    ColorCodesOn& operator=(const ColorCodesOn&) = delete;

private:
    Canvas2D& canvas_;
    bool previous_;
};

// NaN counts as 0.
uint8_t ColorByte(float value)
{
    const float clamped = value > 0.0f ? (value < 1.0f ? value : 1.0f) : 0.0f;
    return uint8_t(int32_t(clamped * 255.0f + 0.5f));
}

// A rectangle's texture coordinates from the top left around, as a fan.
const Unorm16x2 kRectCornerUvs[4] = {PackUnorm16x2(0.0f, 0.0f), PackUnorm16x2(1.0f, 0.0f), PackUnorm16x2(1.0f, 1.0f),
                                     PackUnorm16x2(0.0f, 1.0f)};

void WriteCorner(PosColorUvVertex& vertex, float x, float y, Image::Color color, Unorm16x2 uv)
{
    vertex.x = x;
    vertex.y = y;
    vertex.z = 0.0f;
    vertex.color[0] = color.r;
    vertex.color[1] = color.g;
    vertex.color[2] = color.b;
    vertex.color[3] = color.a;
    vertex.u = uv.u;
    vertex.v = uv.v;
}

}  // namespace

Render2D::Render2D() = default;

Render2D::~Render2D() = default;

void Render2D::RegisterClass(bool doRegister)
{
    RegisterEngineClass<Render2D>(doRegister, "Engine::Render2D", Core::Object::StaticClass(), 0, nullptr);
}

void Render2D::SetTargets(CommandBufferPosColorUv* buffer, Canvas2D* text, RenderProgram* canvasProgram)
{
    commandBuffer = buffer;
    textCanvas = text;
    program = canvasProgram;
}

void Render2D::SetViewport(int32_t width, int32_t height)
{
    resolution = Geom::Vec2(float(width), float(height));
    projection.SetOrtho(0.0f, 0.0f, float(width), float(height), 0.0f, 1.0f);
}

Image::Color Render2D::ConvertColor(const Geom::Vec4& color)
{
    return Image::Color(ColorByte(color.x), ColorByte(color.y), ColorByte(color.z), ColorByte(color.w));
}

void Render2D::SetMaterial(const String& name)
{
    State().material = name;
    customTexture = nullptr;
}

void Render2D::SetCustomTexture(const String& name)
{
    if (Ref<RenderTexture>* cached = textureCache.FindValue(name)) {
        customTexture = cached->Get();
        return;
    }
    Ref<RenderTexture> texture = LoadTexture(name);
    if (!texture)
        return;
    customTexture = texture.Get();
    textureCache.FindOrAdd(name).Value() = texture;
}

// The PNG of that name (whatever extension it was given), as a clamped,
// unmipmapped 2-D texture; null without a device or when it does not load.
Ref<RenderTexture> Render2D::LoadTexture(const String& name)
{
    RenderDevice* device = commandBuffer ? commandBuffer->GetDevice() : nullptr;
    if (device == nullptr)
        return Ref<RenderTexture>();
    Path path(name);
    path.SetExtension(String("png"));
    Bitmap bitmap;
    if (!bitmap.LoadFile(path.GetString()))
        return Ref<RenderTexture>();
    Ref<RenderTexture> texture(device->CreateTexture(Render::kTexture2D, bitmap.Width(), bitmap.Height(), kTextureFormat));
    if (!texture)
        return texture;
    device->BindTexture(Render::kTexture2D, 0, texture.Get());
    device->SetTextureFilter(false, 0);
    device->SetTextureWrap(true, true);
    device->SetTextureData(0, bitmap, Render::kFace2D);
    device->UnbindTexture(0);
    return texture;
}

void Render2D::ClearCustomTextures()
{
    customTexture = nullptr;
    textureCache.Clear();
}

Geom::Vec2 Render2D::TextSize(const String& text)
{
    if (textCanvas == nullptr)
        return Geom::Vec2(0.0f, 0.0f);
    ColorCodesOn codes(*textCanvas);
    const int32_t width = textCanvas->MeasureText(text.CStr(), 1.0f, -1);
    const int32_t height = textCanvas->GetLineHeight();
    return Geom::Vec2(float(width) * State().scale.x, float(height) * State().scale.y);
}

void Render2D::DrawText(const Geom::Vec2& position, const String& text)
{
    if (textCanvas == nullptr || commandBuffer == nullptr)
        return;
    ColorCodesOn codes(*textCanvas);
    textCanvas->SetColor(ConvertColor(State().color));
    textCanvas->DrawText(*commandBuffer, text.CStr(), position, State().scale);
}

void Render2D::DrawRect(const Geom::Vec2& position, const Geom::Vec2& size)
{
    if (commandBuffer == nullptr)
        return;
    CommandBufferPosColorUv& buffer = *commandBuffer;
    const DrawState& state = State();
    Material* material = nullptr;
    if (!state.material.IsEmpty()) {
        MaterialCache* materials = ActorWorld::Current() ? ActorWorld::Current()->GetMaterialCache() : nullptr;
        material = materials ? materials->FindMaterial(state.material) : nullptr;
    }
    if (material != nullptr) {
        material->Bind(buffer, 0, nullptr);
    } else {
        buffer.SetProgram(program);
        buffer.SetBlendMode(kCanvasBlendPreset);
    }
    if (customTexture != nullptr)
        buffer.BindTexture(Render::kTexture2D, 0, customTexture);
    buffer.SetUniformMat4("proj", &projection[0].x);

    auto* vertices = static_cast<PosColorUvVertex*>(buffer.BeginQuad(int32_t(sizeof(PosColorUvVertex))));
    if (vertices == nullptr)
        return;
    const Image::Color color = RectColor(state.color);
    const float x1 = position.x + size.x;
    const float y1 = position.y + size.y;
    WriteCorner(vertices[0], position.x, position.y, color, kRectCornerUvs[0]);
    WriteCorner(vertices[1], x1, position.y, color, kRectCornerUvs[1]);
    WriteCorner(vertices[2], x1, y1, color, kRectCornerUvs[2]);
    WriteCorner(vertices[3], position.x, y1, color, kRectCornerUvs[3]);
    buffer.EndPrimitive();
}

// Scripts draw runs of rectangles in one colour: the conversion of the last
// colour (by its bits) is kept.
Image::Color Render2D::RectColor(const Geom::Vec4& color)
{
    if (std::memcmp(&color, &convertedColor_, sizeof(color)) != 0) {
        convertedColor_ = color;
        convertedBytes_ = ConvertColor(color);
    }
    return convertedBytes_;
}

}  // namespace Engine
