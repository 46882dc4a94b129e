#pragma once
// ProfilerView: the in-game profiler view, a singleton that exists before
// the Runtime's start-up. Over the game it shows a bar chart of the recent
// frames' durations and a timeline of one selected frame, one row per
// thread and label (modes 0 and 2) or per thread packed (mode 1), with a
// pointer, the time under it and a tooltip for the span under it.
//
// The Runtime shows and hides it, hands it the captured frames (the rings
// of Runtime::EndFrameProfiler), ticks it, routes input to it and asks it
// to draw; Core's Profiler keeps the level and the threads' event buffers.
// Pausing freezes the data and enables the mouse: pointer, drag, zoom,
// highlight and frame selection.
//
// Layout, with s = textScale [px]: background from the top to height x
// alpha; header at (8 s, 0); frame bars between y = 16 s and 144 s; row
// names at x = 8 s + panX; the selected frame's start at x = 136 s + panX;
// rows 16 s high from y = 144 s + panY; one timeline pixel is
// ticksPerSecond / (width x zoom) ticks. Main thread only.
#include <cstdint>

#include "core/containers/Array.h"
#include "core/containers/HashMap.h"
#include "core/containers/RingQueue.h"
#include "core/system/Profiler.h"
#include "core/text/String.h"
#include "core/text/StringBuilder.h"
#include "engine/runtime/OverlayTargets.h"
#include "engine/runtime/ProfilerFrame.h"
#include "engine/runtime/Singleton.h"
#include "image/Color.h"

class ProfilerPainter;

class ProfilerView : public Singleton<ProfilerView> {
public:
    static constexpr double kMinZoom = 1e-3;         // zoom's range keeps pixel positions finite
    static constexpr double kMaxZoom = 1e6;

    // Set-up, visibility and animation (ProfilerView.cpp).
    void SetTargets(CommandBufferBase* commandBuffer, Canvas2D* canvas, RenderProgram* program);
    void OnResize(int32_t width, int32_t height);    // textScale as the console's
    void Tick(float realSeconds);                    // alpha toward targetAlpha; the help line's time
    bool Toggle();                                   // shown <-> hidden; true when now shown
    void Show();
    void Hide();
    double CursorTime() const;                       // [ms] of the frame at cursorX

    // Frame build (ProfilerFrameBuild.cpp). The capture to draw: frame
    // start stamps and events, oldest first; the rings stay the Runtime's.
    void SetProfilerData(const RingQueue<uint64_t>* frameStamps, const RingQueue<ProfilerRecord>* eventRing,
                         uint64_t frequency);
    void BuildFrame(int32_t first, int32_t last);    // rows of the frame from stamp first to last (= first + 1)
    void SetViewMode(int32_t newMode);
    void ShiftSelection(int32_t framesDropped);      // the selected frame moves back with its data, not below 0

    // Input (ProfilerInput.cpp); each answers whether the view took it.
    bool OnKey(int32_t keyCode, bool pressed);
    bool OnMouseMove(int32_t dx, int32_t dy);
    bool OnMouseWheel(float delta);
    bool OnMouseButton(int32_t button, bool pressed);  // 1 left, 2 right

    // Drawing (ProfilerRender.cpp): into the targets, or through any painter.
    void RenderProfiler();
    void Draw(ProfilerPainter& painter);
    bool HasSomethingToDraw() const;                 // shown, sized, with data and a tick rate

    Array<ProfilerRow> rows;                         // the built frame
    float alpha = 0.0f;                              // current visibility, 0..1
    float targetAlpha = 0.0f;                        // 0 hidden or 1 shown: the wanted visibility
    int32_t width = 0;
    int32_t height = 0;
    float textScale = 1.0f;
    int32_t mode = 1;                                // row mode 0, 1 or 2
    double zoom = 20.0;                              // the screen's width shows 1 / zoom seconds
    const RingQueue<uint64_t>* frames = nullptr;
    const RingQueue<ProfilerRecord>* events = nullptr;
    uint64_t ticksPerSecond = 0;
    OverlayTargets targets;                          // program, command buffer and canvas
    int32_t selectedFrame = 0;                       // frame shown in the timeline
    int32_t firstRow = 0;                            // first row drawn
    float helpTime = 20.0f;                          // [s] of full visibility the help line still shows
    int32_t cursorX = 0;                             // the view's own pointer [px]
    int32_t cursorY = 0;
    float panX = 0.0f;                               // timeline offset from dragging [px]
    float panY = 0.0f;
    String highlight;                                // label drawn highlighted; empty: none
    HashMap<String, Array<OpenScope>> openScopes;    // build scratch, per thread
    HashMap<String, Array<ProfilerSpan>> threadSpans;
    bool leftButton = false;
    bool rightButton = false;
    bool paused = false;                             // frozen on a frame: capture stops filling the rings

private:
    bool HasFrames() const { return frames && frames->Count() >= 2; }
    void RebuildSelected();                          // with at least two stamps
    void ScanEvents(uint64_t start, uint64_t end, uint64_t before);
    void CloseMainScopes(uint64_t start, uint64_t end);
    void PlaceSpans(const String& thread, const Array<ProfilerSpan>& spans);
    void SortRows();
    void SetZoom(double newZoom);

    void DrawBars(ProfilerPainter& painter);
    void DrawTimeline(ProfilerPainter& painter);
    bool DrawRow(ProfilerPainter& painter, const ProfilerRow& row, float rowY, uint64_t frameStart,
                 const String*& lastName);
    void DrawFittedText(ProfilerPainter& painter, int32_t x, int32_t y, int32_t w);
    void DrawTooltip(ProfilerPainter& painter);
    void DrawTextBox(ProfilerPainter& painter, float x, float y);

    // A mode-1 span whose label is drawn after its row's rectangles.
    struct LabelBox {
        int32_t x, w;                                // [px]
        const ProfilerSpan* span;
    };

    // A label's colour, kept for the frame by the label's address (the
    // label texts live while their spans are drawn).
    struct LabelColorSlot {
        const char* label;
        Image::Color color;
    };
    static constexpr int32_t kLabelColorSlots = 16;
    Image::Color LabelColorOf(const char* label);    // the slot's, or hashed into it

    HashMap<String, int32_t> labelRows;              // build scratch: a thread's row per label
    Array<LabelBox> labelBoxes;                      // draw scratch: a row's mode-1 labels
    LabelColorSlot labelColors[kLabelColorSlots] = {};  // draw scratch, emptied every frame
    StringBuilder text;                              // every text drawn is formatted here
    const ProfilerRow* hoveredRow = nullptr;         // the span under the pointer, found while drawing
    const ProfilerSpan* hoveredSpan = nullptr;
};
