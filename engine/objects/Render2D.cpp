// Engine::Render2D: construction, registration and drawing.
#include "engine/objects/Render2D.h"

#include <emmintrin.h>

#include <bit>
#include <cstddef>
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

// A rectangle's texture coordinates from the top left around, as a fan:
// PackUnorm16x2 of the unit square's corners, known when the program is
// built so that they are written as immediates.
constexpr Unorm16x2 kRectCornerUvs[4] = {{0, 0}, {0xFFFF, 0}, {0xFFFF, 0xFFFF}, {0, 0xFFFF}};

// The colour's four bytes and the texture coordinates' pair as one word
// each (u in the low half).
void WriteCorner(PosColorUvVertex& vertex, float x, float y, uint32_t color, Unorm16x2 uv)
{
    static_assert(offsetof(PosColorUvVertex, v) == offsetof(PosColorUvVertex, u) + sizeof(uint16_t));
    static_assert(std::endian::native == std::endian::little);
    const uint32_t uvWord = uint32_t(uv.u) | uint32_t(uv.v) << 16;
    vertex.x = x;
    vertex.y = y;
    vertex.z = 0.0f;
    std::memcpy(vertex.color, &color, sizeof(color));
    std::memcpy(reinterpret_cast<uint8_t*>(&vertex) + offsetof(PosColorUvVertex, u), &uvWord, sizeof(uvWord));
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

void Render2D::DrawRect(const uint32_t* arguments)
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
    // A material without a first-pass program (its shaders failed) binds
    // nothing: the canvas program draws rather than whatever was bound last.
    if (material == nullptr || !material->Bind(buffer, 0, nullptr)) {
        buffer.SetProgram(program);
        buffer.SetBlendMode(kCanvasBlendPreset);
    }
    if (customTexture != nullptr)
        buffer.BindTexture(Render::kTexture2D, 0, customTexture);
    buffer.SetUniformMat4("proj", &projection[0].x);

    auto* vertices = static_cast<PosColorUvVertex*>(buffer.BeginQuad(int32_t(sizeof(PosColorUvVertex))));
    if (vertices == nullptr)
        return;
    const uint32_t color = RectColor(state.color);
    const float x0 = std::bit_cast<float>(arguments[0]);
    const float y0 = std::bit_cast<float>(arguments[1]);
    const float x1 = x0 + std::bit_cast<float>(arguments[2]);
    const float y1 = y0 + std::bit_cast<float>(arguments[3]);
    WriteCorner(vertices[0], x0, y0, color, kRectCornerUvs[0]);
    WriteCorner(vertices[1], x1, y0, color, kRectCornerUvs[1]);
    WriteCorner(vertices[2], x1, y1, color, kRectCornerUvs[2]);
    WriteCorner(vertices[3], x0, y1, color, kRectCornerUvs[3]);
    buffer.EndPrimitive();
}

// Scripts draw runs of rectangles in one colour: the conversion of the last
// colour (by its bits) is kept, as the bytes of a vertex's colour.
uint32_t Render2D::RectColor(const Geom::Vec4& color)
{
    static_assert(sizeof(color) == sizeof(__m128i) && sizeof(convertedBits_) == sizeof(__m128i));
    const __m128i bits = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&color));
    const __m128i kept = _mm_loadu_si128(reinterpret_cast<const __m128i*>(convertedBits_));
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(bits, kept)) != 0xFFFF)
        KeepConvertedColor(color);
    return convertedBytes_;
}

void Render2D::KeepConvertedColor(const Geom::Vec4& color)
{
    std::memcpy(convertedBits_, &color, sizeof(convertedBits_));
    const Image::Color bytes = ConvertColor(color);
    static_assert(sizeof(bytes) == sizeof(convertedBytes_));
    std::memcpy(&convertedBytes_, &bytes, sizeof(bytes));
}

}  // namespace Engine
