// Console: drawing. The layout is worked out under the lock from the
// scroll-back and the sizes, then recorded, without the lock, into the
// host's command buffer: the panel as one triangle fan, the texts through
// the canvas.
#include <cmath>
#include <cstring>

#include "app/gui/Canvas2D.h"
#include "app/gui/GuiSystem.h"
#include "app/render/CommandBufferLayouts.h"
#include "engine/runtime/Console.h"
#include "geom/Mat4.h"

namespace {

// Pixel and colour values are taken to the nearest integer, halves away from zero.
int32_t RoundToInt(float value) { return int32_t(std::lround(value)); }

// The host's buffer holds one of the two vertex layouts; the canvas and the
// panel write the matching one.
void FillPanel(CommandBufferBase& buffer, int32_t panelWidth, int32_t panelHeight, Image::Color c)
{
    auto* compact = dynamic_cast<CommandBufferPosColorUv*>(&buffer);
    if (!compact) {
        FillRect(&buffer, Rect(0, 0, panelWidth, panelHeight), c);
        return;
    }
    const float w = float(panelWidth), h = float(panelHeight);
    const float corners[4][2] = {{0.0f, 0.0f}, {w, 0.0f}, {w, h}, {0.0f, h}};
    auto* out = static_cast<PosColorUvVertex*>(
        compact->BeginQuad(int32_t(sizeof(PosColorUvVertex))));
    if (!out)
        return;
    for (int32_t k = 0; k < 4; ++k)
        out[k] = PosColorUvVertex{corners[k][0], corners[k][1], 0.0f, {c.r, c.g, c.b, c.a}, 0, 0};
    compact->EndPrimitive();
}

void DrawRow(Canvas2D& canvas, CommandBufferBase& buffer, const Console::TextRow& row)
{
    const Geom::Vec2 position(row.x, row.y), scale(row.scale, row.scale);
    if (auto* compact = dynamic_cast<CommandBufferPosColorUv*>(&buffer))
        canvas.DrawText(*compact, row.text.CStr(), position, scale);
    else if (auto* wide = dynamic_cast<CommandBufferPosColorUv2*>(&buffer))
        canvas.DrawText(*wide, row.text.CStr(), position, scale);
}

}  // namespace

Console::Layout Console::BuildLayout()
{
    MutexLock locked(lock);
    return BuildLayoutLocked();
}

Console::Layout Console::BuildLayoutLocked() const
{
    Layout layout;
    layout.panelHeight = RoundToInt(float(height / 2) * visibility);
    layout.panelColor.a = uint8_t(RoundToInt(visibility * 200.0f));
    layout.textColor.a = uint8_t(RoundToInt(visibility * 255.0f));

    const float s = textScale;
    const float x = 8.0f * s, rowHeight = float(kRowHeight) * s;
    const int32_t rows = (layout.panelHeight - 1) / kRowHeight;
    const float inputY = float(layout.panelHeight) - rowHeight;
    float y = inputY - rowHeight;
    const int32_t count = scrollback.Count();
    // The marker's row never holds a line, shown or not.
    if (scroll < count - 1) {
        char marker[kMarkerLength];
        std::memset(marker, '^', sizeof(marker));
        layout.texts.Add(TextRow{String(marker, kMarkerLength), x, y, s});
    }
    y -= rowHeight;
    for (int32_t i = scroll, row = 0; row < rows; ++row, --i, y -= rowHeight)
        if (i >= 0 && i < count)
            layout.texts.Add(TextRow{scrollback.At(i), x, y, s});
    layout.texts.Add(TextRow{line + "_", x, inputY, s});
    return layout;
}

void Console::Render()
{
    if (visibility <= 0.0f || !targets.commandBuffer)
        return;
    CommandBufferBase& buffer = *targets.commandBuffer;
    // Drawn from the copy outside the lock: recording may log (a new vertex
    // buffer), and a thread that logs holds the log's mutex while it waits
    // for the lock.
    const Layout layout = BuildLayout();
    buffer.SetProgram(targets.program);
    Geom::Mat4 projection;
    projection.SetOrtho(0.0f, 0.0f, float(width), float(height), 0.0f, 1.0f);
    buffer.SetUniformMat4("proj", &projection.rows[0].x);
    // An overlay: over the scene whatever its depth, the game showing through the panel.
    buffer.SetDepthTest(false);
    buffer.SetBlendMode(1);
    if (width > 0 && layout.panelHeight > 0)
        FillPanel(buffer, width, layout.panelHeight, layout.panelColor);
    if (Canvas2D* canvas = targets.canvas) {
        canvas->SetTextScale(1.0f);
        canvas->SetColor(layout.textColor);
        for (const TextRow& row : layout.texts)
            DrawRow(*canvas, buffer, row);
    }
}
