// The console's drawing: the layout (panel, marker row, lines, input line)
// for open and half-open panels at text scales 1 and 2, and what Render
// records into a command buffer on the recording device.
#include <algorithm>

#include "engine/runtime/tests/ConsoleDrawTestSupport.h"

namespace {

class ConsoleRenderTest : public ConsoleDrawTest<RecordingRenderDevice> {
protected:
    void SetUp() override
    {
        ConsoleDrawTest::SetUp();
        device.calls.clear();
    }
    void Show(float visibility, int32_t screenWidth, int32_t screenHeight)
    {
        console->SetSize(screenWidth, screenHeight);
        console->visibility = console->targetVisibility = visibility;
    }
    void PrintLines(int32_t count)
    {
        for (int32_t i = 0; i < count; ++i)
            console->Print(String::FromFormat("AV%d", int(i)));
    }
    int CountCalls(const std::string& prefix) const
    {
        return int(std::count_if(device.calls.begin(), device.calls.end(),
                                 [&](const std::string& call) { return call.rfind(prefix, 0) == 0; }));
    }

};

struct Expected {
    std::string text;
    float x, y, scale;
};

void ExpectLayout(const Console::Layout& layout, const std::vector<Expected>& expected)
{
    ASSERT_EQ(size_t(layout.texts.count), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        const Console::TextRow& row = layout.texts[int32_t(i)];
        EXPECT_STREQ(row.text.CStr(), expected[i].text.c_str());
        EXPECT_EQ(row.x, expected[i].x);
        EXPECT_EQ(row.y, expected[i].y);
        EXPECT_EQ(row.scale, expected[i].scale);
    }
}

const std::string kMarker(59, '^');

TEST_F(ConsoleRenderTest, TheLayoutPlacesMarkerLinesAndInputByPanelAndScale)
{
    struct Case {
        float visibility;
        int32_t width, height;
        int32_t pageUps;
        int32_t panelHeight;
        uint8_t panelAlpha, textAlpha;
        std::vector<Expected> texts;
    };
    // 5 lines "AV0".."AV4"; rows = (panel - 1) / 16 whatever the scale.
    const Case cases[] = {
        // Open, scale 1, at the end: marker and first line rows empty, newest in the third row.
        {1.0f, 800, 100, 0, 50, 200, 255, {{"AV4", 8, -14, 1}, {"AV3", 8, -30, 1}, {"_", 8, 34, 1}}},
        // One Page Up is still the newest line; the second scrolls up and shows the marker.
        {1.0f, 800, 130, 2, 65, 200, 255,
         {{kMarker, 8, 33, 1}, {"AV3", 8, 17, 1}, {"AV2", 8, 1, 1}, {"AV1", 8, -15, 1}, {"AV0", 8, -31, 1},
          {"_", 8, 49, 1}}},
        // Half open: panel (131 / 2 = 65) x 0.5 = 32.5, rounded away from zero.
        {0.5f, 800, 131, 0, 33, 100, 128, {{"AV4", 8, -31, 1}, {"_", 8, 17, 1}}},
        // Scale 2 (smaller side 2048): rows stay (panel - 1) / 16, spaced 32 apart.
        {1.0f, 2560, 2048, 2, 1024, 200, 255,
         {{kMarker, 16, 960, 2}, {"AV3", 16, 928, 2}, {"AV2", 16, 896, 2}, {"AV1", 16, 864, 2}, {"AV0", 16, 832, 2},
          {"_", 16, 992, 2}}},
        {0.5f, 2560, 2048, 0, 512, 100, 128,
         {{"AV4", 16, 384, 2}, {"AV3", 16, 352, 2}, {"AV2", 16, 320, 2}, {"AV1", 16, 288, 2}, {"AV0", 16, 256, 2},
          {"_", 16, 480, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.visibility << " " << c.width << "x" << c.height);
        console->Clear();
        PrintLines(5);
        Show(c.visibility, c.width, c.height);
        for (int32_t i = 0; i < c.pageUps; ++i)
            console->OnKey(100, true);
        const Console::Layout layout = console->BuildLayout();
        EXPECT_EQ(layout.panelHeight, c.panelHeight);
        EXPECT_EQ(layout.panelColor.r, 16);
        EXPECT_EQ(layout.panelColor.g, 16);
        EXPECT_EQ(layout.panelColor.b, 64);
        EXPECT_EQ(layout.panelColor.a, c.panelAlpha);
        EXPECT_EQ(layout.textColor.a, c.textAlpha);
        ExpectLayout(layout, c.texts);
    }
}

TEST_F(ConsoleRenderTest, TheInputLineShowsItsTextAndAnUnderscore)
{
    Show(1.0f, 640, 480);
    console->OnChar('A');
    console->OnChar('V');
    const Console::Layout layout = console->BuildLayout();
    ASSERT_GE(layout.texts.count, 1);
    EXPECT_STREQ(layout.texts[layout.texts.count - 1].text.CStr(), "AV_");
    EXPECT_EQ(layout.texts[layout.texts.count - 1].y, 240.0f - 16.0f);
}

TEST_F(ConsoleRenderTest, RenderRecordsThePanelThenTheTexts)
{
    console->SetDevice(&buffer, canvas.Get(), program.Get());
    Show(1.0f, 200, 200);                            // panel 100: input at 84, the newest line at 36
    PrintLines(1);
    console->Render();

    ASSERT_GT(buffer.WrittenVertexCount(), 4);      // the panel, then glyphs
    const PosColorUvVertex* v = buffer.Vertices();
    const float corners[4][2] = {{0, 0}, {200, 0}, {200, 100}, {0, 100}};
    for (int32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(v[i].x, corners[i][0]);
        EXPECT_EQ(v[i].y, corners[i][1]);
        EXPECT_EQ(std::vector<int>(v[i].color, v[i].color + 4), (std::vector<int>{16, 16, 64, 200}));
    }
    // The glyphs of "AV0" sit in the row above the input line and are white.
    EXPECT_EQ(v[4].color[0], 255);
    EXPECT_GE(v[4].y, 36.0f);
    EXPECT_LT(v[4].y, 36.0f + 16.0f);
    EXPECT_EQ(canvas->GetColor().a, 255);

    buffer.Flush(true);
    EXPECT_EQ(CountCalls(std::string("SetProgram(") + program->GetName().CStr() + ")"), 1);
    EXPECT_GE(CountCalls("SetUniformMat4("), 1);
    EXPECT_GE(CountCalls("DrawIndexed(3, 0, 6)"), 1);  // the panel's fan as two triangles
}

TEST_F(ConsoleRenderTest, AHiddenConsoleRecordsNothing)
{
    console->SetDevice(&buffer, canvas.Get(), program.Get());
    Show(0.0f, 200, 100);
    PrintLines(3);
    console->Render();
    EXPECT_EQ(buffer.WrittenVertexCount(), 0);
    EXPECT_TRUE(buffer.Stream().IsEmpty());
}

}  // namespace
