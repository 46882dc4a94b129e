// A panel drawn by GuiSystem::Draw on the headless context and read back:
// the fallback looks of the widgets, clipping by the parent, the caret's
// inversion and the software pointer. The picture is also written into the
// working folder (the build tree) for a person to look at.
#include <filesystem>
#include <string>

#include "app/gui/CheckBox.h"
#include "app/gui/Edit.h"
#include "app/gui/GuiSystem.h"
#include "app/gui/Label.h"
#include "app/gui/Layout.h"
#include "app/render/CommandBufferLayouts.h"
#include "app/tests/GlTestSupport.h"
#include "app/tests/GuiSkinTestSupport.h"

namespace {

constexpr int32_t kPanelTargetWidth = 192;
constexpr int32_t kPanelTargetHeight = 144;
constexpr int32_t kPanelLineHeight = 40;                 // big enough for a check mark of whole pixels

// Glyphs A, V and R with advances, all showing one 6 x 10 tile of the page;
// the checks stay clear of the text.
void BuildPanelFont(Font& font)
{
    font.Create(64, 64, kPanelLineHeight, ' ', 'z');
    const int32_t advances[3][2] = {{'A', 7}, {'V', 6}, {'R', 7}};
    for (const auto& row : advances) {
        FontGlyph glyph;
        glyph.codePoint = row[0];
        glyph.advance = row[1];
        glyph.tile.rect = Rect(0, 0, 6, 10);
        glyph.tile.page = 0;
        font.SetGlyph(glyph);
    }
    font.AddPage(Bitmap(64, 64));
}

// Whether the pixel centre lies inside the convex quad.
bool PixelCentreInQuad(int32_t x, int32_t y, const float (&q)[4][2])
{
    const float px = float(x) + 0.5f, py = float(y) + 0.5f;
    int32_t positive = 0, negative = 0;
    for (int32_t i = 0; i < 4; ++i) {
        const float* a = q[i];
        const float* b = q[(i + 1) % 4];
        const float cross = (b[0] - a[0]) * (py - a[1]) - (b[1] - a[1]) * (px - a[0]);
        positive += cross > 0.5f;
        negative += cross < -0.5f;
    }
    return positive == 4 || negative == 4;
}

}  // namespace

class GlGuiPanelTest : public GlDeviceTest {
protected:
    void SetUp() override
    {
        GlDeviceTest::SetUp();
        if (IsSkipped())
            return;
        UseMainTarget(kPanelTargetWidth, kPanelTargetHeight);
        ClearTo(0, 0, 200);
        font_ = Ref<Font>(new Font());
        BuildPanelFont(*font_);
        canvas_ = Ref<Canvas2D>(new Canvas2D());
        ASSERT_TRUE(canvas_->SetFont(font_.Get(), *device_, Canvas2D::kBindNearest));
        buffer_ = std::make_unique<CommandBufferPosColorUv2>();
        buffer_->SetDevice(device_.get(), false);
        gui_ = Ref<GuiSystem>(new GuiSystem(false));
        gui_->Init(buffer_.get(), canvas_.Get(), nullptr);
        Geom::Mat4 projection;
        projection.SetOrtho(0.0f, 0.0f, float(kPanelTargetWidth), float(kPanelTargetHeight), -1.0f, 1.0f);
        gui_->SetProjection(projection);
        gui_->Resize(kPanelTargetWidth, kPanelTargetHeight);
        BuildPanel();
    }
    void TearDown() override
    {
        gui_.Reset();
        if (buffer_)
            buffer_->SetDevice(nullptr, false);
        buffer_.reset();
        canvas_.Reset();
        font_.Reset();
        if (!folder_.empty())
            std::filesystem::remove_all(folder_);
        GlDeviceTest::TearDown();
    }
    // Panel at (4, 4, 120, 110): a label row, an edit row (20 high, at
    // screen y 20) and a check box row (44 high, at screen y 40); a red child
    // at panel (100, 90, 40, 40), cut at the panel's edges.
    void BuildPanel()
    {
        panel_ = new Layout(0, 0);
        panel_->SetBackground(Image::Color(40, 80, 120, 255));
        gui_->GetRoot()->AddChild(panel_, 0.0f, -1);
        panel_->SetSize(120, 110);
        panel_->SetPosition(4, 4);
        auto* column = new VertLayout(0, 0);
        panel_->AddChild(column, 0.0f, -1);
        column->SetSize(120, 80);
        auto* label = new Label();
        label->SetText(String("AV"));
        column->AddChild(label, -16.0f, -1);
        edit_ = new Edit();
        edit_->SetText(String("AVR"));
        column->AddChild(edit_, -20.0f, -1);
        box_ = new CheckBox();
        box_->SetText(String("R"));
        box_->SetChecked(true);
        column->AddChild(box_, -44.0f, -1);
        column->UpdateLayout();
        edit_->selStart = 0;
        edit_->selEnd = 1;
        edit_->caret = 3;
        edit_->caretVisible = 1;
        auto* spill = new Layout(0, 0);
        spill->SetBackground(Image::Color(255, 0, 0, 255));
        panel_->AddChild(spill, 0.0f, -1);
        spill->SetSize(40, 40);
        spill->SetPosition(100, 90);
        gui_->HandleEvent(InputEvent::MouseMove(150, 20));
    }
    Bitmap DrawPicture(const char* name)
    {
        buffer_->SetBlendMode(1);
        gui_->Draw();
        EXPECT_TRUE(buffer_->Flush(false));
        Bitmap picture = ReadAll(kPanelTargetWidth, kPanelTargetHeight);
        const std::string file = std::string(name) + (GlTestContext::WantsVersion32() ? "_gl32.png" : "_gl21.png");
        WriteSkinTestPng(std::filesystem::current_path() / file, picture);
        return picture;
    }
    static uint32_t Pixel(const Bitmap& picture, int32_t x, int32_t y) { return picture.Row(y)[x]; }

    std::filesystem::path folder_;
    Ref<Font> font_;
    Ref<Canvas2D> canvas_;
    std::unique_ptr<CommandBufferPosColorUv2> buffer_;
    Ref<GuiSystem> gui_;
    Layout* panel_ = nullptr;
    Edit* edit_ = nullptr;
    CheckBox* box_ = nullptr;
};

TEST_F(GlGuiPanelTest, FallbackLooksClippingCaretAndPointer)
{
    const Bitmap picture = DrawPicture("gui_panel");
    const uint32_t background = 0xFF285078u;
    const uint32_t clear = 0xFF0000C8u;
    EXPECT_EQ(Pixel(picture, 100, 10), background);
    EXPECT_EQ(Pixel(picture, 2, 2), clear);

    // The edit at (4, 20, 120, 20): border 0xff101010, fill white.
    EXPECT_EQ(Pixel(picture, 60, 20), 0xFF101010u) << "top border";
    EXPECT_EQ(Pixel(picture, 4, 30), 0xFF101010u) << "left border";
    EXPECT_EQ(Pixel(picture, 123, 30), 0xFF101010u) << "right border";
    EXPECT_EQ(Pixel(picture, 60, 39), 0xFF101010u) << "bottom border";
    EXPECT_EQ(Pixel(picture, 60, 30), 0xFFFFFFFFu) << "fill";
    // The selection of "A": x 6 .. 12, y 22 .. 37, (16, 48, 255) at alpha 192 over white.
    const uint32_t selection = Pixel(picture, 8, 30);
    EXPECT_NEAR(int(selection >> 16 & 0xFF), 16 * 192 / 255 + 63, 1);
    EXPECT_NEAR(int(selection >> 8 & 0xFF), 48 * 192 / 255 + 63, 1);
    EXPECT_EQ(selection & 0xFF, 0xFFu);
    EXPECT_EQ(Pixel(picture, 8, 21), 0xFFFFFFFFu) << "above the selection: the top margin";
    // The caret after "AVR" (width 20): column 6 + 20, inverted against the white fill.
    EXPECT_EQ(Pixel(picture, 26, 30) & 0xFFFFFFu, 0u);
    EXPECT_EQ(Pixel(picture, 25, 30), 0xFFFFFFFFu);
    EXPECT_EQ(Pixel(picture, 27, 30), 0xFFFFFFFFu);

    // The check box row at (4, 40): box (6, 42, 36, 36) outlined in white.
    const uint32_t white = 0xFFFFFFFFu;
    EXPECT_EQ(Pixel(picture, 20, 42), white) << "top";
    EXPECT_EQ(Pixel(picture, 20, 77), white) << "bottom";
    EXPECT_EQ(Pixel(picture, 6, 60), white) << "left";
    EXPECT_EQ(Pixel(picture, 41, 60), white) << "right";
    EXPECT_EQ(Pixel(picture, 20, 43), background) << "inside the outline";
    // The mark: quads in units of t = 34 / 16 from (7, 43).
    const float t = 34.0f * 0.0625f;
    const float quads[2][4][2] = {{{4, 7}, {6, 9}, {6, 13}, {2, 9}}, {{6, 13}, {6, 9}, {12, 3}, {14, 5}}};
    int32_t inside = 0, wrong = 0;
    for (const auto& quad : quads) {
        float q[4][2];
        for (int32_t k = 0; k < 4; ++k) {
            q[k][0] = 7.0f + quad[k][0] * t;
            q[k][1] = 43.0f + quad[k][1] * t;
        }
        for (int32_t y = 43; y < 77; ++y)
            for (int32_t x = 7; x < 41; ++x)
                if (PixelCentreInQuad(x, y, q)) {
                    ++inside;
                    wrong += Pixel(picture, x, y) != white;
                }
    }
    EXPECT_GT(inside, 40);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(Pixel(picture, 36, 72), background) << "inside the box, away from the mark";

    // The red child at screen (104, 94), cut at the panel's right (124) and bottom (114) edges.
    EXPECT_EQ(Pixel(picture, 110, 100), 0xFFFF0000u);
    EXPECT_EQ(Pixel(picture, 123, 113), 0xFFFF0000u);
    EXPECT_EQ(Pixel(picture, 125, 100), clear);
    EXPECT_EQ(Pixel(picture, 110, 115), clear);

    // The pointer at (150, 20): white body; its shadow at (148, 24) half black over the clear colour.
    EXPECT_EQ(Pixel(picture, 162, 30), white);
    const uint32_t shadow = Pixel(picture, 160, 45);
    EXPECT_EQ(shadow >> 8 & 0xFFFF, 0u);
    EXPECT_NEAR(int(shadow & 0xFF), 200 * 127 / 255, 2);
}

TEST_F(GlGuiPanelTest, SkinFramesReplaceTheFallbackRectangles)
{
    folder_ = MakeSkinTestFolder();
    Bitmap green(12, 12);
    for (int32_t y = 0; y < 12; ++y)
        for (int32_t x = 0; x < 12; ++x)
            green.Row(y)[x] = 0xFF00C000u;
    WriteSkinTestPng(folder_ / "g.png", green);
    const std::string skin = "atlas 64 image g { source \"g.png\" }\n"
                             "frame edit { image g slice_x 4 4 4 slice_y 4 4 4 }\n"
                             "frame checkbox_checked { image g slice_x 4 4 4 slice_y 4 4 4 }\n";
    WriteSkinTestBytes(folder_ / "gui.txt", skin.data(), skin.size());
    ASSERT_TRUE(gui_->LoadSkin(Path(String((folder_ / "gui.txt").string().c_str()))));
    edit_->caretVisible = 0;
    edit_->selEnd = 0;
    const Bitmap picture = DrawPicture("gui_panel_skinned");
    EXPECT_EQ(Pixel(picture, 60, 20), 0xFF00C000u) << "the frame over the edit's border";
    EXPECT_EQ(Pixel(picture, 60, 30), 0xFF00C000u) << "and over its fill";
}
