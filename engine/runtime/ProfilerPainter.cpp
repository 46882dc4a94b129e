/*
 * Turns the view's rectangles, pointer fans and text into calls on a host's command buffer and
 * canvas. The constructor sets the depth, blend and projection state once, so a painter has to
 * exist before the first draw. Shapes then go through UseFlatProgram, while text goes through the
 * canvas into whichever buffer layout the constructor's casts found. Both sides share one
 * projection, which keeps text and rectangles aligned.
 */
#include "engine/runtime/ProfilerPainter.h"

#include <string>

#include "app/gui/Canvas2D.h"
#include "app/gui/GuiSystem.h"
#include "app/render/CommandBufferLayouts.h"
#include "core/text/HashedName.h"

namespace {

constexpr int32_t kAlphaBlend = 1;                   // blend preset: source alpha over the target

}  // namespace

ProfilerCanvasPainter::ProfilerCanvasPainter(const OverlayTargets& targets, int32_t width, int32_t height)
    : targets_(targets)
{
    projection_.SetOrtho(0.0f, 0.0f, float(width), float(height), 0.0f, 1.0f);
    // A null or differently laid out buffer gives null here; if both casts fail, DrawText draws
    // nothing.
    textBuffer2_ = dynamic_cast<CommandBufferPosColorUv2*>(targets.commandBuffer);
    textBuffer_ = dynamic_cast<CommandBufferPosColorUv*>(targets.commandBuffer);
    // Drawn over the finished scene: never depth-tested, translucent colours blended.
    if (targets_.commandBuffer) {
        targets_.commandBuffer->SetDepthTest(false);
        targets_.commandBuffer->SetBlendMode(kAlphaBlend);
    }
    if (targets_.canvas) {
        targets_.canvas->SetProjection(projection_);
        targets_.canvas->SetTextScale(1.0f);
    }
}

bool ProfilerCanvasPainter::UseFlatProgram()
{
    static const HashedName kProjection("proj");
    if (!targets_.commandBuffer)
        return false;
    targets_.commandBuffer->SetProgram(targets_.program);
    targets_.commandBuffer->SetUniformMat4(kProjection, &projection_.rows[0].x);
    return true;
}

void ProfilerCanvasPainter::FillRect(const Rect& rect, Image::Color color)
{
    // The empty test comes first so that such a rect costs no program switch. The leading ::
    // reaches the free function; without it the name would find this member.
    if (!rect.IsEmpty() && UseFlatProgram())
        ::FillRect(targets_.commandBuffer, rect, color);
}

void ProfilerCanvasPainter::FillFan(const float (&points)[4][2], Image::Color color)
{
    if (UseFlatProgram())
        FillShape(*targets_.commandBuffer, points, 0.0f, 0.0f, 1.0f, color);
}

void ProfilerCanvasPainter::DrawText(const char* text, float x, float y, float scale, Image::Color color)
{
    Canvas2D* canvas = targets_.canvas;
    if (!canvas)
        return;
    canvas->SetColor(color);
    if (textBuffer2_)
        canvas->DrawText(*textBuffer2_, text, Geom::Vec2(x, y), Geom::Vec2(scale, scale));
    else if (textBuffer_)
        canvas->DrawText(*textBuffer_, text, Geom::Vec2(x, y), Geom::Vec2(scale, scale));
}

int32_t ProfilerPainter::FittedLength(const char* text, float scale, int32_t w) const
{
    const std::string whole(text);
    if (MeasureText(text, scale) <= w)
        return int32_t(whole.size());
    int32_t fits = 0;
    // For a 5-byte text whose parts measure 6, 12, 18 and 24 px, w = 20 stops at n = 4 and returns
    // 3. The full length is left out, having already measured too wide.
    for (size_t n = 1; n < whole.size(); ++n) {
        if (MeasureText(whole.substr(0, n).c_str(), scale) > w)
            break;
        fits = int32_t(n);
    }
    return fits;
}

int32_t ProfilerCanvasPainter::MeasureText(const char* text, float scale) const
{
    return targets_.canvas ? targets_.canvas->MeasureText(text, scale, 0) : 0;
}

int32_t ProfilerCanvasPainter::FittedLength(const char* text, float scale, int32_t w) const
{
    // MeasureText gives 0 here, so the base version returns the whole length for any w >= 0.
    if (!targets_.canvas)
        return ProfilerPainter::FittedLength(text, scale, w);
    return targets_.canvas->FittedLength(text, scale, w);
}

int32_t ProfilerCanvasPainter::LineHeight() const
{
    return targets_.canvas ? targets_.canvas->GetLineHeight() : 0;
}

bool ProfilerCanvasPainter::SetColorCodes(bool on)
{
    return targets_.canvas ? targets_.canvas->SetColorCodes(on) : false;
}
