// The open console drawn on the headless llvmpipe context and read back
// before any swap: the panel colour, and the newest line in the third row
// above the input line. The picture is also written into the working folder
// (the build tree) for a person to look at.
#include <filesystem>
#include <string>

#include "app/gui/Canvas2D.h"
#include "app/render/CommandBufferLayouts.h"
#include "app/tests/GlTestSupport.h"
#include "app/tests/GuiSkinTestSupport.h"
#include "engine/runtime/Console.h"

namespace {

// The variable exists only so that the call runs during static initialisation, before the tests
// start. GoogleTest owns the environment and deletes it, so nothing here may.
static ::testing::Environment* const kConsoleGlEnvironment =
    ::testing::AddGlobalTestEnvironment(new GlTestEnvironment);

constexpr int32_t kScreenWidth = 320;
constexpr int32_t kScreenHeight = 240;   // panel 120: input row at 104, newest line at 56

// Positions arrive in screen pixels and proj maps them to clip space. The colour passes through
// unchanged, without any texture, so the panel's pixels depend on blending alone.
constexpr const char* kPanelVertexShader =
    "attribute vec3 pos;\n"
    "attribute vec4 color;\n"
    "uniform mat4 proj;\n"
    "varying vec4 shade;\n"
    "void main() { shade = color; gl_Position = proj * vec4(pos, 1.0); }\n";
// GL ES fragment shaders have no default precision for floats, so the line is needed there and
// left out elsewhere.
constexpr const char* kPanelFragmentShader =
    "#ifdef GL_ES\nprecision highp float;\n#endif\n"
    "varying vec4 shade;\n"
    "void main() { gl_FragColor = shade; }\n";

// Glyphs 'A' and 'V', each a solid 6 x 10 tile from the top of the pen row.
void BuildSolidFont(Font& font)
{
    font.Create(64, 64, 16, ' ', 'z');
    // Only these two letters get a tile, so the test prints nothing else where it expects solid
    // pixels.
    for (int32_t codePoint : {'A', 'V'}) {
        FontGlyph glyph;
        glyph.codePoint = codePoint;
        glyph.advance = 7;
        glyph.tile.rect = Rect(0, 0, 6, 10);
        glyph.tile.page = 0;
        font.SetGlyph(glyph);
    }
    Bitmap page(64, 64);
    // With every texel white, a point inside a glyph shows the plain text colour and can be
    // compared exactly.
    page.Fill(Image::Color(255, 255, 255, 255));
    font.AddPage(page);
}

uint32_t Pixel(const Bitmap& picture, int32_t x, int32_t y) { return picture.Row(y)[x]; }

// Each channel within 1 of the expected (blending rounds either way).
::testing::AssertionResult PixelNear(const Bitmap& picture, int32_t x, int32_t y, uint32_t expected)
{
    const uint32_t found = Pixel(picture, x, y);
    // Goes byte by byte, since a difference of the whole words would mix the channels. The values
    // are signed so that neither subtraction wraps.
    for (int32_t shift = 0; shift < 32; shift += 8) {
        const int32_t a = int32_t(found >> shift & 0xFF), b = int32_t(expected >> shift & 0xFF);
        if (a - b > 1 || b - a > 1)
            return ::testing::AssertionFailure() << std::hex << "0x" << found << " at (" << std::dec << x << ", " << y
                                                 << "), expected 0x" << std::hex << expected;
    }
    return ::testing::AssertionSuccess();
}

class ConsoleGlTest : public GlDeviceTest {
protected:
    void SetUp() override
    {
        GlDeviceTest::SetUp();
        // A skip in the base set-up only returns from that function, so this one has to stop by
        // itself before it touches the device.
        if (IsSkipped())
            return;
        UseMainTarget(kScreenWidth, kScreenHeight);
        ClearTo(0, 0, 0);
        font_ = Ref<Font>(new Font());
        BuildSolidFont(*font_);
        canvas_ = Ref<Canvas2D>(new Canvas2D());
        ASSERT_TRUE(canvas_->SetFont(font_.Get(), *device_, Canvas2D::kBindNearest));
        Geom::Mat4 projection;
        projection.SetOrtho(0.0f, 0.0f, float(kScreenWidth), float(kScreenHeight), -1.0f, 1.0f);
        canvas_->SetProjection(projection);
        program_ = BuildProgram(kPanelVertexShader, kPanelFragmentShader);
        ASSERT_TRUE(program_);
        buffer_ = std::make_unique<CommandBufferPosColorUv>();
        buffer_->SetDevice(device_.get(), false);
        console_ = Console::Create();
        ASSERT_NE(console_, nullptr);
        console_->SetDevice(buffer_.get(), canvas_.Get(), program_.Get());
        console_->SetSize(kScreenWidth, kScreenHeight);
    }
    void TearDown() override
    {
        // The console goes first because it was given plain pointers to the buffer, canvas and
        // program. The rest must be released before the base class takes the device down.
        Console::Destroy();
        // TearDown also runs after a skipped or failed SetUp, when the buffer may never have been
        // made.
        if (buffer_)
            buffer_->SetDevice(nullptr, false);
        buffer_.reset();
        program_.Reset();
        canvas_.Reset();
        font_.Reset();
        GlDeviceTest::TearDown();
    }

    Ref<Font> font_;
    Ref<Canvas2D> canvas_;
    Ref<RenderProgram> program_;
    std::unique_ptr<CommandBufferPosColorUv> buffer_;
    // Not owned here: Console::Create makes it and Console::Destroy ends it.
    Console* console_ = nullptr;
};

TEST_F(ConsoleGlTest, TheOpenConsoleShowsItsPanelAndTheNewestLineInTheThirdRow)
{
    console_->Clear();
    console_->Print(String("VA"));
    console_->Print(String("AV"));
    console_->Toggle();
    // One second is enough to open the panel fully; a half-open one would not reach the point at y
    // = 118.
    console_->Tick(1.0f);
    console_->Render();
    // Render only records into the buffer, so the commands must be flushed before the picture is
    // read.
    ASSERT_TRUE(buffer_->Flush(false));
    const Bitmap picture = ReadAll(kScreenWidth, kScreenHeight);
    // The name depends on the context version, so runs with either one keep their own picture.
    const std::string file = std::string("console_open") + (GlTestContext::WantsVersion32() ? "_gl32.png" : "_gl21.png");
    WriteSkinTestPng(std::filesystem::current_path() / file, picture);

    // (16, 16, 64) at alpha 200 over the black of the cleared screen.
    const uint32_t panel = 0xFF0D0D32u;
    const uint32_t white = 0xFFFFFFFFu;
    const uint32_t clear = 0xFF000000u;
    // 16 x 200 / 255 is about 12.5 and 64 x 200 / 255 about 50.2, which gives 0x0D, 0x0D and 0x32.
    // The 12.5 may round either way, hence the tolerance.
    EXPECT_TRUE(PixelNear(picture, 10, 10, panel));
    EXPECT_TRUE(PixelNear(picture, 300, 118, panel)) << "the panel's far corner";
    EXPECT_EQ(Pixel(picture, 10, 60), white) << "the newest line, third row above the input";
    // Rows lie 16 apart above the input row at 104: the marker at 88, an empty row at 72, the
    // newest line at 56 and this one at 40. A glyph fills the top 10 pixels of its row, so y = 44
    // is inside it.
    EXPECT_EQ(Pixel(picture, 10, 44), white) << "the line before it, one row up";
    EXPECT_TRUE(PixelNear(picture, 10, 76, panel)) << "the first line row stays empty";
    EXPECT_TRUE(PixelNear(picture, 10, 92, panel)) << "the marker row stays empty";
    EXPECT_EQ(Pixel(picture, 10, 130), clear) << "below the panel";
}

}  // namespace
