/*
 * Draws GUI skins on a small target and judges the picture read back. A test writes its PNG files
 * into a folder of its own, loads a skin text that names them, draws through the GuiSystem and
 * then calls Picture, which flushes the command buffer before reading. The tests cover the colour,
 * texture, alpha test and grey programs, the stretching of a nine-slice frame and the turning of
 * an icon.
 */
#include <filesystem>
#include <string>

#include "app/gui/GuiSystem.h"
#include "app/render/CommandBufferLayouts.h"
#include "app/tests/GlTestSupport.h"
#include "app/tests/GuiSkinTestSupport.h"

namespace {

// Leaves black on all four sides of the nine-slice frame, which ends at x = 45 and y = 36, so a
// spill past its edges shows.
constexpr int32_t kGuiTargetWidth = 64;
constexpr int32_t kGuiTargetHeight = 48;

Bitmap SolidGuiBitmap(int32_t w, int32_t h, uint32_t pixel)
{
    Bitmap bitmap(w, h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            bitmap.Row(y)[x] = pixel;
    return bitmap;
}

// Nine 4 x 4 slices, each of its own opaque colour.
constexpr uint32_t kGuiSliceColors[9] = {0xFF200000u, 0xFF002000u, 0xFF000020u, 0xFF400000u, 0xFF004000u,
                                         0xFF000040u, 0xFF600000u, 0xFF006000u, 0xFF000060u};

}  // namespace

class GlSkinDrawTest : public GlDeviceTest {
protected:
    void SetUp() override
    {
        GlDeviceTest::SetUp();
        // A skip in the base SetUp only returns from that function, so this one has to stop by
        // itself before it uses the device.
        if (IsSkipped())
            return;
        folder_ = MakeSkinTestFolder();
        UseMainTarget(kGuiTargetWidth, kGuiTargetHeight);
        ClearTo(0, 0, 0);
        buffer_ = std::make_unique<CommandBufferPosColorUv2>();
        buffer_->SetDevice(device_.get(), false);
        gui_ = Ref<GuiSystem>(new GuiSystem(false));
        gui_->Init(buffer_.get(), nullptr, nullptr);
        Geom::Mat4 projection;
        // One unit is one pixel with y running down, so Rect(0, 0, 8, 8) covers the first eight
        // rows of the picture.
        projection.SetOrtho(0.0f, 0.0f, float(kGuiTargetWidth), float(kGuiTargetHeight), -1.0f, 1.0f);
        gui_->SetProjection(projection);
        buffer_->SetDepthTest(false);                     // as the GUI's draw walk starts
        buffer_->SetBlendMode(0);                         // colours as the programs write them
    }
    // Runs after a skipped SetUp too, hence the checks. gui_ goes before the buffer whose raw
    // pointer it was given, and the buffer lets go of the device before the base TearDown runs.
    void TearDown() override
    {
        gui_.Reset();
        if (buffer_)
            buffer_->SetDevice(nullptr, false);
        buffer_.reset();
        if (!folder_.empty())
            std::filesystem::remove_all(folder_);
        GlDeviceTest::TearDown();
    }
    void LoadGuiSkin(const std::string& text)
    {
        WriteSkinTestBytes(folder_ / "gui.txt", text.data(), text.size());
        ASSERT_TRUE(gui_->LoadSkin(Path(String((folder_ / "gui.txt").string().c_str()))));
    }
    Bitmap Picture()
    {
        EXPECT_TRUE(buffer_->Flush(false));
        return ReadAll(kGuiTargetWidth, kGuiTargetHeight);
    }
    static uint32_t Pixel(const Bitmap& picture, int32_t x, int32_t y) { return picture.Row(y)[x]; }

    std::filesystem::path folder_;
    std::unique_ptr<CommandBufferPosColorUv2> buffer_;
    Ref<GuiSystem> gui_;
};

// The tiles stand side by side in steps of 8 pixels: plain colour at x = 0, the icon at 8, tinted
// at 16, grey at 24, then the two alpha test quads at 32 and 40.
TEST_F(GlSkinDrawTest, TheFourPrograms)
{
    ASSERT_NE(gui_->GetColorProgram(), nullptr);
    ASSERT_NE(gui_->GetTextureProgram(), nullptr);
    ASSERT_NE(gui_->GetAlphaTestProgram(), nullptr);
    ASSERT_NE(gui_->GetGreyProgram(), nullptr);
    WriteSkinTestPng(folder_ / "c.png", SolidGuiBitmap(4, 4, 0xFF1E3C5Au));  // (30, 60, 90)
    WriteSkinTestPng(folder_ / "faint.png", SolidGuiBitmap(4, 4, 0x64FFFFFFu));  // alpha 100
    WriteSkinTestPng(folder_ / "firm.png", SolidGuiBitmap(4, 4, 0xC8FFFFFFu));   // alpha 200
    LoadGuiSkin("atlas 64 image c { source \"c.png\" } image faint { source \"faint.png\" }\n"
                "image firm { source \"firm.png\" }\n"
                "icon c { image c } icon tinted { image c color 0xff00ffff }\n"
                "icon faint { image faint } icon firm { image firm }");

    gui_->DrawImageQuad(AtlasTile(), Rect(0, 0, 8, 8), Image::Color(200, 100, 50, 255), 0.0f, false);
    gui_->DrawIconByName(String("c"), 8, 0, 0.0f, false);
    gui_->DrawIconByName(String("tinted"), 16, 0, 0.0f, false);
    gui_->DrawIconByName(String("c"), 24, 0, 0.0f, true);
    // The alpha test through its own program, over the icons' tiles.
    for (const char* name : {"faint", "firm"}) {
        const SkinIcon* icon = gui_->FindIcon(String(name));
        ASSERT_NE(icon, nullptr);
        buffer_->SetProgram(gui_->GetAlphaTestProgram());
        buffer_->SetUniformMat4(HashedName("proj"), &gui_->GetProjection().rows[0].x);
        buffer_->SetUniformInt(HashedName("tex"), 0);
        gui_->BindIconTexture(*buffer_, icon);
        float uv0[2], uv1[2];
        ASSERT_TRUE(gui_->GetIconUV(icon, uv0, uv1));
        // Both names begin with f, so the second letter tells them apart: faint goes to x = 32 and
        // firm to x = 40.
        const float x = name[1] == 'a' ? 32.0f : 40.0f;
        auto* v = static_cast<PosColorUv2Vertex*>(buffer_->BeginPrimitive(Render::kTriangleFan, 4, 32));
        ASSERT_NE(v, nullptr);
        v[0] = {x, 0, 0, {255, 255, 255, 255}, uv0[0], uv0[1], 0, 0};
        v[1] = {x + 8, 0, 0, {255, 255, 255, 255}, uv1[0], uv0[1], 0, 0};
        v[2] = {x + 8, 8, 0, {255, 255, 255, 255}, uv1[0], uv1[1], 0, 0};
        v[3] = {x, 8, 0, {255, 255, 255, 255}, uv0[0], uv1[1], 0, 0};
    }
    const Bitmap picture = Picture();
    EXPECT_EQ(Pixel(picture, 4, 4), 0xFFC86432u);         // plain colour
    EXPECT_EQ(Pixel(picture, 9, 1), 0xFF1E3C5Au);         // texture x white; icons keep their 4 x 4
    // The tint's red is 0 and its green and blue are full, so (30, 60, 90) becomes (0, 60, 90).
    EXPECT_EQ(Pixel(picture, 17, 1), 0xFF003C5Au);        // texture x (0, 255, 255)
    // Grey means three equal channels at the plain mean, (30 + 60 + 90) / 3 = 60. Weights that
    // favour green, as in the usual luma formula, would give about 54 and fail.
    const uint32_t grey = Pixel(picture, 25, 1);
    EXPECT_EQ(grey >> 16 & 0xFF, grey & 0xFF);
    EXPECT_EQ(grey >> 8 & 0xFF, grey & 0xFF);
    EXPECT_NEAR(int(grey & 0xFF), 60, 1);
    EXPECT_EQ(Pixel(picture, 36, 4), 0xFF000000u);        // alpha 100 discarded
    EXPECT_EQ(Pixel(picture, 12, 4), 0xFF000000u);        // beside the 4 x 4 icon
    // Alpha is masked out because, with blending off, the target need not end up opaque here.
    EXPECT_EQ(Pixel(picture, 44, 4) & 0xFFFFFFu, 0xFFFFFFu);  // alpha 200 kept
}

// Corners keep their size, edges stretch along one axis and the centre along
// both; every slice is one colour, so every pixel is judged.
TEST_F(GlSkinDrawTest, NineSliceFrameAt40By30)
{
    Bitmap nine(12, 12);
    for (int32_t y = 0; y < 12; ++y)
        for (int32_t x = 0; x < 12; ++x)
            nine.Row(y)[x] = kGuiSliceColors[3 * (y / 4) + x / 4];
    WriteSkinTestPng(folder_ / "nine.png", nine);
    LoadGuiSkin("atlas 64 image n { source \"nine.png\" } frame f { image n slice_x 4 4 4 slice_y 4 4 4 }");
    const Rect r(5, 6, 40, 30);
    ASSERT_NE(gui_->DrawFrameByName(String("f"), r, 0, 511), nullptr);
    const Bitmap picture = Picture();
    int32_t wrong = 0;
    for (int32_t y = 0; y < kGuiTargetHeight; ++y) {
        for (int32_t x = 0; x < kGuiTargetWidth; ++x) {
            uint32_t expected = 0xFF000000u;
            if (r.Contains(x, y)) {
                // The corners stay 4 pixels wide whatever the frame's size. For this rectangle
                // column 0 is x 5 to 8, column 2 is x 41 to 44 and the 32 pixels between are the
                // stretched middle; the rows split the same way, with 22 stretched pixels from y
                // 10 to 31.
                const int32_t column = x < r.x + 4 ? 0 : x >= r.Right() - 4 ? 2 : 1;
                const int32_t row = y < r.y + 4 ? 0 : y >= r.Bottom() - 4 ? 2 : 1;
                expected = kGuiSliceColors[3 * row + column];
            }
            if (Pixel(picture, x, y) != expected && wrong++ < 4)
                ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << Pixel(picture, x, y);
        }
    }
    EXPECT_EQ(wrong, 0);
}

// An 8 x 4 icon, red then green along x, at (20, 20) turned by 90 degrees:
// it hangs from the middle of its left edge (20, 22), red above green.
TEST_F(GlSkinDrawTest, IconTurnsAboutTheMiddleOfItsLeftEdge)
{
    Bitmap icon(8, 4);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 8; ++x)
            icon.Row(y)[x] = x < 4 ? 0xFFFF0000u : 0xFF00FF00u;
    WriteSkinTestPng(folder_ / "i.png", icon);
    LoadGuiSkin("atlas 64 image i { source \"i.png\" } icon i { image i }");
    // Unturned, the icon covers x 20 to 28 and y 20 to 24. Turned about (20, 22), its length runs
    // down from y 22 to 30 and its height spreads over x 18 to 22, so red ends and green begins at
    // y 26.
    ASSERT_NE(gui_->DrawIconByName(String("i"), 20, 20, 90.0f, false), nullptr);
    const Bitmap picture = Picture();
    for (int32_t x = 19; x <= 20; ++x) {
        EXPECT_EQ(Pixel(picture, x, 23), 0xFFFF0000u) << x;
        EXPECT_EQ(Pixel(picture, x, 28), 0xFF00FF00u) << x;
    }
    EXPECT_EQ(Pixel(picture, 26, 21), 0xFF000000u);       // where it would lie unturned
    // These two points lie just outside the turned icon, left of x 18 and right of x 22.
    EXPECT_EQ(Pixel(picture, 16, 26), 0xFF000000u);
    EXPECT_EQ(Pixel(picture, 24, 26), 0xFF000000u);
}
