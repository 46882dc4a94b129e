// A paused profiler view of a frame recorded from a real run of the runtime
// (8 job workers) drawn on the headless context and read back before any
// swap. The picture is also written into the working folder (the build
// tree) for a person to look at.
#include <atomic>
#include <fstream>
#include <string>

#include "app/gui/Canvas2D.h"
#include "app/gui/GuiSystem.h"
#include "app/input/KeyCodes.h"
#include "app/render/CommandBufferLayouts.h"
#include "app/tests/GlTestSupport.h"
#include "core/io/MemoryStream.h"
#include "core/threads/JobSystem.h"
#include "engine/runtime/host/RuntimeFrameDriver.h"
#include "engine/runtime/tests/RuntimeTestSupport.h"
#include "image/png/PngWrite.h"

static ::testing::Environment* const kProfilerGlEnvironment =
    ::testing::AddGlobalTestEnvironment(new GlTestEnvironment);

namespace {

constexpr int32_t kPictureWidth = 1280;
constexpr int32_t kPictureHeight = 720;

// A 3 x 5 pixel font drawn at 2 x 2 pixels per dot, letters in capitals,
// so the picture reads without a font file.
struct PixelGlyph {
    char c;
    const char* dots;                                // 5 rows of 3, '#' set
};
constexpr PixelGlyph kPixelGlyphs[] = {
    {'0', "####.##.##.####"}, {'1', ".#.##..#..#.###"}, {'2', "###..#####..###"}, {'3', "###..#.##..####"},
    {'4', "#.##.####..#..#"}, {'5', "####..###..####"}, {'6', "####..####.####"}, {'7', "###..#..#.#..#."},
    {'8', "####.#####.####"}, {'9', "####.####..####"}, {'A', ".#.#.####.##.##"}, {'B', "##.#.###.#.###."},
    {'C', ".###..#..#...##"}, {'D', "##.#.##.##.###."}, {'E', "####..##.#..###"}, {'F', "####..##.#..#.."},
    {'G', ".###..#.##.#.##"}, {'H', "#.##.####.##.##"}, {'I', "###.#..#..#.###"}, {'J', "..#..#..##.#.#."},
    {'K', "#.##.###.#.##.#"}, {'L', "#..#..#..#..###"}, {'M', "#.#######.##.##"}, {'N', "##.#.##.##.##.#"},
    {'O', ".#.#.##.##.#.#."}, {'P', "##.#.###.#..#.."}, {'Q', ".#.#.##.###..##"}, {'R', "##.#.###.#.##.#"},
    {'S', ".###...#...###."}, {'T', "###.#..#..#..#."}, {'U', "#.##.##.##.####"}, {'V', "#.##.##.##.#.#."},
    {'W', "#.##.#######.##"}, {'X', "#.##.#.#.#.##.#"}, {'Y', "#.##.#.#..#..#."}, {'Z', "###..#.#.#..###"},
    {'.', ".............#."}, {':', "....#.....#...."}, {',', "..........#.#.."}, {'-', "......###......"},
    {'=', "...###...###..."}, {'(', ".#.#..#..#...#."}, {')', ".#...#..#..#.#."}, {'#', "#.#####.#####.#"},
    {'/', "..#..#.#.#..#.."}, {'_', "............###"}, {'[', "##.#..#..#..##."}, {']', ".##..#..#..#.##"},
};

const char* DotsOf(int32_t c)
{
    if (c >= 'a' && c <= 'z')
        c -= 'a' - 'A';
    for (const PixelGlyph& glyph : kPixelGlyphs)
        if (glyph.c == c)
            return glyph.dots;
    return nullptr;
}

void BuildPixelFont(Font& font)
{
    font.Create(256, 48, 14, ' ', '~');
    Bitmap page(256, 48);
    for (int32_t y = 0; y < 48; ++y)
        for (int32_t x = 0; x < 256; ++x)
            page.Row(y)[x] = 0;
    for (int32_t c = ' '; c <= '~'; ++c) {
        const int32_t i = c - ' ', left = i % 32 * 8, top = i / 32 * 16;
        FontGlyph glyph;
        glyph.codePoint = c;
        glyph.advance = 8;
        glyph.yOffset = 2;
        const char* dots = DotsOf(c);
        glyph.tile = dots ? AtlasTile{Rect(left, top, 6, 10), 0} : AtlasTile();
        font.SetGlyph(glyph);
        if (!dots)
            continue;
        for (int32_t dot = 0; dot < 15 && dots[dot]; ++dot)
            if (dots[dot] == '#')
                for (int32_t k = 0; k < 4; ++k)
                    page.Row(top + dot / 3 * 2 + k / 2)[left + dot % 3 * 2 + k % 2] = 0xFFFFFFFFu;
    }
    font.AddPage(page);
}

const char* const kWorkLabels[] = {"Game::PhysicsIsland", "Game::AnimateModels", "Game::UpdateParticles",
                                   "Game::SortDecals"};

}  // namespace

class ProfilerGlDrawTest : public GlDeviceTest {
protected:
    void SetUp() override
    {
        GlDeviceTest::SetUp();
        if (IsSkipped())
            return;
        StartRuntimeModules();
        Timer::Init();                               // the real clock, whatever an earlier test installed
        runtime_ = Runtime::Create();
        ASSERT_NE(runtime_, nullptr);
        UseMainTarget(kPictureWidth, kPictureHeight);
        ClearTo(40, 40, 40);
        font_ = Ref<Font>(new Font());
        BuildPixelFont(*font_);
        canvas_ = Ref<Canvas2D>(new Canvas2D());
        ASSERT_TRUE(canvas_->SetFont(font_.Get(), *device_, Canvas2D::kBindNearest));
        buffer_ = std::make_unique<CommandBufferPosColorUv2>();
        buffer_->SetDevice(device_.get(), false);
        gui_ = Ref<GuiSystem>(new GuiSystem(false));     // its plain-colour program draws the flat shapes
        gui_->Init(buffer_.get(), canvas_.Get(), nullptr);
    }
    void TearDown() override
    {
        if (runtime_) {
            ProfilerView::Get()->SetTargets(nullptr, nullptr, nullptr);
            Runtime::Destroy();
            Profiler::SetMode(0);
            StopRuntimeModules();
        }
        gui_.Reset();
        if (buffer_)
            buffer_->SetDevice(nullptr, false);
        buffer_.reset();
        canvas_.Reset();
        font_.Reset();
        GlDeviceTest::TearDown();
    }

    Runtime* runtime_ = nullptr;
    Ref<Font> font_;
    Ref<Canvas2D> canvas_;
    std::unique_ptr<CommandBufferPosColorUv2> buffer_;
    Ref<GuiSystem> gui_;
};

TEST_F(ProfilerGlDrawTest, PausedFrameOfARealRun)
{
    Runtime::HostSettings settings;
    settings.jobThreadCount = 8;
    runtime_->Init(nullptr, nullptr, nullptr, nullptr, &settings);
    ProfilerView* view = ProfilerView::Get();
    view->OnResize(kPictureWidth, kPictureHeight);
    runtime_->ToggleProfiler();
    ASSERT_TRUE(view->OnKey('2', true));             // the level of the profiled locks too

    // Every frame spreads small labelled pieces of work over the workers.
    RuntimeFrameDriver frames(*runtime_);
    std::atomic<uint64_t> sink{0};
    JobSystem::IndexBody work;
    work.BindLambda([&sink](int32_t index, int32_t) {
        ProfileScope scope(kWorkLabels[index % 4]);
        uint64_t x = uint64_t(index) + 1;
        for (int32_t i = 0; i < 20000 + index % 7 * 5000; ++i)
            x = x * 6364136223846793005ull + 1442695040888963407ull;
        sink += x;
    });
    frames.afterTick = [&work] {
        ProfileScope scope("Game::Simulate");
        JobSystem::ParallelFor(work, 160, 1);
    };
    for (int32_t i = 0; i < 6; ++i)
        frames.RunFrame(1.0f / 60.0f, 1.0f / 60.0f);
    ASSERT_TRUE(view->OnKey(Key::kSpace, true));
    ASSERT_TRUE(view->paused);

    // The view shows the last frame that was complete when the data came:
    // the newest stamp, pushed after the hand-over, closes the frame whose
    // events were still arriving.
    ASSERT_GE(runtime_->frameHistory.Count(), 3);
    EXPECT_EQ(view->selectedFrame, runtime_->frameHistory.Count() - 3);
    int32_t spans = 0, workSpans = 0;
    for (const ProfilerRow& row : view->rows)
        for (const ProfilerSpan& span : row.spans) {
            ++spans;
            workSpans += std::strncmp(span.label, "Game::", 6) == 0;
        }
    EXPECT_GE(workSpans, 160);
    std::printf("frame of %d spans in %d rows\n", spans, view->rows.count);

    view->SetTargets(buffer_.get(), canvas_.Get(), gui_->GetColorProgram());
    view->cursorX = 400;
    view->cursorY = 150;
    view->helpTime = 1.0f;
    buffer_->SetDepthTest(true);                     // the scene's state, which the overlay sets aside
    view->RenderProfiler();
    ASSERT_TRUE(buffer_->Flush(false));
    Bitmap picture;
    ASSERT_TRUE(device_->ReadPixels(0, 0, kPictureWidth, kPictureHeight, picture));
    MemoryStream png;
    ASSERT_TRUE(PngWrite(6).Write(png, picture, 0));
    const std::string file = GlTestContext::WantsVersion32() ? "profiler_view_gl32.png" : "profiler_view_gl21.png";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(png.GetData()), png.GetSize());

    // The selected frame's bar (the last but one of the ring) in its colour,
    // the background over the cleared screen where nothing else is drawn.
    const int32_t stamps = runtime_->frameHistory.Count();
    const int32_t barX = int32_t((view->selectedFrame + 0.5) * kPictureWidth / stamps);
    EXPECT_EQ(picture.Row(143)[barX], 0xFFFFC0C0u) << "selected bar at " << barX;
    const uint32_t background = picture.Row(kPictureHeight - 2)[kPictureWidth - 2];
    EXPECT_NEAR(int(background >> 16 & 255), 40 + (16 - 40) * 100 / 255, 1);
    EXPECT_NEAR(int(background & 255), 40 + (64 - 40) * 100 / 255, 1);
}
