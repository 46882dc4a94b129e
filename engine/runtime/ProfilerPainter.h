#pragma once
// What the profiler view draws with: flat rectangles, the pointer's fan and
// text, in screen pixels with rows growing downward. ProfilerCanvasPainter
// records into the host's command buffer and canvas; tests and tools can
// take the layout through a painter of their own.
#include <cstdint>

#include "engine/runtime/OverlayTargets.h"
#include "geom/Mat4.h"
#include "image/Color.h"
#include "image/Rect.h"

class CommandBufferPosColorUv;
class CommandBufferPosColorUv2;

class ProfilerPainter {
public:
    virtual ~ProfilerPainter() = default;
    virtual void FillRect(const Rect& rect, Image::Color color) = 0;     // nothing for an empty rect
    virtual void FillFan(const float (&points)[4][2], Image::Color color) = 0;
    virtual void DrawText(const char* text, float x, float y, float scale, Image::Color color) = 0;
    virtual int32_t MeasureText(const char* text, float scale) const = 0;  // [px], rounded
    // The bytes to draw in w: the whole text when it measures at most w,
    // else the longest leading part, byte by byte, that does: the parts of 1
    // to length - 1 bytes in order until one is wider (0: none).
    virtual int32_t FittedLength(const char* text, float scale, int32_t w) const;
    virtual int32_t LineHeight() const = 0;          // [px] at scale 1
    virtual bool SetColorCodes(bool on) = 0;         // the previous setting
};

// Flat shapes with the overlay program and its "proj", text through the
// canvas at text scale 1; depth test off and alpha blending on. Without a command buffer nothing is drawn;
// without a canvas no text is drawn and texts measure 0.
class ProfilerCanvasPainter final : public ProfilerPainter {
public:
    ProfilerCanvasPainter(const OverlayTargets& targets, int32_t width, int32_t height);

    void FillRect(const Rect& rect, Image::Color color) override;
    void FillFan(const float (&points)[4][2], Image::Color color) override;
    void DrawText(const char* text, float x, float y, float scale, Image::Color color) override;
    int32_t MeasureText(const char* text, float scale) const override;
    int32_t FittedLength(const char* text, float scale, int32_t w) const override;    // one walk of the canvas
    int32_t LineHeight() const override;
    bool SetColorCodes(bool on) override;

private:
    bool UseFlatProgram();                           // the text drawing switches programs

    OverlayTargets targets_;
    Geom::Mat4 projection_;
    CommandBufferPosColorUv2* textBuffer2_ = nullptr;  // the canvas records into one of the two layouts
    CommandBufferPosColorUv* textBuffer_ = nullptr;
};
