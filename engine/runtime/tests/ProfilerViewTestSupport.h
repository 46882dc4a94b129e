#pragma once
// What the profiler view's tests share: hand-made capture rings on the
// threads "main" and "job thread 1", a painter that records the layout, and
// a fixture with Core started and the view created.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/system/Core.h"
#include "core/containers/RingQueue.h"
#include "core/system/Profiler.h"
#include "core/text/String.h"
#include "engine/runtime/ProfilerPainter.h"
#include "engine/runtime/ProfilerView.h"

struct ProfilerRings {
    String mainThread{"main"};
    String jobThread{"job thread 1"};
    RingQueue<uint64_t> frames;
    RingQueue<ProfilerRecord> events;

    void Stamps(std::initializer_list<uint64_t> stamps)
    {
        for (uint64_t stamp : stamps)
            frames.Push(stamp);
    }
    const String* Thread(bool main) const { return main ? &mainThread : &jobThread; }
    void Begin(bool main, uint64_t ticks, const char* label) { events.Push(ProfilerRecord{ticks, label, Thread(main)}); }
    void End(bool main, uint64_t ticks) { events.Push(ProfilerRecord{ticks, nullptr, Thread(main)}); }
    void Scope(bool main, uint64_t begin, uint64_t end, const char* label)
    {
        Begin(main, begin, label);
        End(main, end);
    }
};

// Frame 0 on "main": A [110, 150] with A [120, 130] inside, B [160, 190],
// C [195, 196]; frame 1: D [250, 260]. Frames of 100, 100 and 150 ticks.
inline void FillSampleFrames(ProfilerRings& rings)
{
    rings.Stamps({100, 200, 300, 450});
    rings.Begin(true, 110, "A");
    rings.Scope(true, 120, 130, "A");
    rings.End(true, 150);
    rings.Scope(true, 160, 190, "B");
    rings.Scope(true, 195, 196, "C");
    rings.Scope(true, 250, 260, "D");
}

// The rows as text: "thread{label start-end/self ...}" per row, space-separated.
inline std::string DescribeRows(const Array<ProfilerRow>& rows)
{
    std::string out;
    for (const ProfilerRow& row : rows) {
        out += (out.empty() ? "" : " ") + std::string(row.name.CStr()) + "{";
        for (int32_t i = 0; i < row.spans.count; ++i) {
            const ProfilerSpan& span = row.spans[i];
            out += (i ? " " : "") + std::string(span.label) + " " + std::to_string(span.start) + "-" +
                   std::to_string(span.end) + "/" + std::to_string(span.self);
        }
        out += "}";
    }
    return out;
}

// Records what the view draws. Text measures 8 px per byte at scale 1,
// lines are 16 px high.
class RecordingPainter final : public ProfilerPainter {
public:
    struct Fill {
        Rect rect;
        Image::Color color;
    };
    struct Text {
        std::string text;
        float x, y, scale;
        Image::Color color;
        bool colorCodes;
    };

    void FillRect(const Rect& rect, Image::Color color) override { fills.push_back({rect, color}); }
    void FillFan(const float (&points)[4][2], Image::Color color) override
    {
        fans.push_back({Rect(int32_t(points[0][0]), int32_t(points[0][1]), 0, 0), color});
    }
    void DrawText(const char* text, float x, float y, float scale, Image::Color color) override
    {
        texts.push_back({text, x, y, scale, color, colorCodes});
    }
    int32_t MeasureText(const char* text, float scale) const override
    {
        return int32_t(std::strlen(text) * 8 * scale + 0.5f);
    }
    int32_t LineHeight() const override { return 16; }
    bool SetColorCodes(bool on) override
    {
        const bool previous = colorCodes;
        colorCodes = on;
        return previous;
    }

    const Text* FindText(const std::string& prefix) const
    {
        for (const Text& text : texts)
            if (text.text.compare(0, prefix.size(), prefix) == 0)
                return &text;
        return nullptr;
    }

    std::vector<Fill> fills;
    std::vector<Fill> fans;                          // rect.x, rect.y: the fan's first point
    std::vector<Text> texts;
    bool colorCodes = false;
};

inline bool SameColor(Image::Color a, Image::Color b)
{
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

class ProfilerViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Core::Init(nullptr);
        view = ProfilerView::Create();
        ASSERT_NE(view, nullptr);
    }
    void TearDown() override
    {
        Profiler::SetMode(0);
        Profiler::ClearEvents();
        ProfilerView::Destroy();
        Core::Shutdown();
    }
    // Shown at 1920 x 1080 on the rings, frame 0 built.
    void ShowOn(ProfilerRings& rings, uint64_t ticksPerSecond = 1000)
    {
        view->OnResize(1920, 1080);
        view->Show();
        view->SetProfilerData(&rings.frames, &rings.events, ticksPerSecond);
        view->selectedFrame = 0;
        view->BuildFrame(0, 1);
    }

    ProfilerView* view = nullptr;
};
