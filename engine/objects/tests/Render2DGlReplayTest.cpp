// The scripts' 2-D canvas recorded into a command buffer and replayed on
// the headless context: a rectangle reads back in its colour over exactly
// its pixels.
#include <gtest/gtest.h>

#include <bit>

#include "app/render/CommandBufferLayouts.h"
#include "app/tests/GlTestSupport.h"
#include "core/reflect/ClassDesc.h"
#include "engine/objects/EngineClasses.h"
#include "engine/objects/Render2D.h"
#include "engine/objects/Render2DNatives.h"
#include "engine/objects/tests/CanvasProgramText.h"
#include "geom/Geom.h"
#include "image/Image.h"
#include "script/vm/VmStack.h"

// Runs during static initialization, before any test starts. GoogleTest takes ownership of the
// environment and deletes it.
static ::testing::Environment* const kRender2DGlEnvironment =
    ::testing::AddGlobalTestEnvironment(new GlTestEnvironment);

namespace {

constexpr int32_t kTargetWidth = 32;
constexpr int32_t kTargetHeight = 16;

class Render2DGlReplayTest : public GlDeviceTest {
protected:
    void SetUp() override
    {
        GlDeviceTest::SetUp();
        // A skip in the base SetUp only returns from that function, so this one has to stop by
        // itself. TearDown asks the same question and so does not shut down modules that were
        // never started.
        if (IsSkipped())
            return;
        Geom::Init();
        Image::Init();
        InitEngineClasses();
    }
    void TearDown() override
    {
        if (!IsSkipped()) {
            ShutdownEngineClasses();
            Image::Shutdown();
            Geom::Shutdown();
        }
        GlDeviceTest::TearDown();
    }
};

TEST_F(Render2DGlReplayTest, ARedRectReadsBackRedInItsPixelsAndNothingOutside)
{
    UseMainTarget(kTargetWidth, kTargetHeight);
    ClearTo(0, 0, 0);
    Ref<RenderProgram> program = BuildProgram(kCanvasVertexShader, kCanvasFragmentShader);
    ASSERT_TRUE(program);
    CommandBufferPosColorUv buffer;
    buffer.SetDevice(device_.get(), false);
    buffer.SetDepthTest(false);                       // the host's overlay state: no depth
    Ref<Engine::Render2D> canvas(
        static_cast<Engine::Render2D*>(ClassDesc::CreateInstance(Engine::Render2D::StaticClass())));
    canvas->SetTargets(&buffer, nullptr, program.Get());
    canvas->SetViewport(kTargetWidth, kTargetHeight);

    // Color (1, 0, 0, 1), then Rect at (8, 4) of 10 x 6, as scripts call them.
    VmStack stack{64};
    stack.thisObject = canvas.Get();
    uint32_t* const empty = stack.sp;
    // Arguments are pushed last first: alpha 1, blue 0, green 0, red 1.
    for (float value : {1.0f, 0.0f, 0.0f, 1.0f})
        stack.Push(std::bit_cast<uint32_t>(value));
    stack.Push(0u);
    Engine::Render2DNative::Color(&stack);
    stack.sp = empty;
    // Again last first: the fifth argument 0, height 6, width 10, y 4, x 8.
    for (float value : {0.0f, 6.0f, 10.0f, 4.0f, 8.0f})
        stack.Push(std::bit_cast<uint32_t>(value));
    stack.Push(0u);
    Engine::Render2DNative::Rect(&stack);
    stack.sp = empty;
    ASSERT_TRUE(buffer.Flush(false));
    buffer.SetDevice(nullptr, false);

    const Bitmap picture = ReadAll(kTargetWidth, kTargetHeight);
    // Covers x 8 to 17 and y 4 to 9, which leaves black pixels on all four sides of the 32 x 16
    // target.
    const Rect box(8, 4, 10, 6);
    int32_t wrong = 0;
    for (int32_t y = 0; y < kTargetHeight; ++y) {
        for (int32_t x = 0; x < kTargetWidth; ++x) {
            // Alpha is the top byte and red the next: opaque red inside, opaque black from ClearTo
            // outside.
            const uint32_t expected = box.Contains(x, y) ? 0xFFFF0000u : 0xFF000000u;
            // The increment runs for each mismatch, so wrong ends as the full count while only the
            // first four pixels are printed.
            if (picture.Row(y)[x] != expected && wrong++ < 4)
                ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << picture.Row(y)[x];
        }
    }
    EXPECT_EQ(wrong, 0);
    canvas.Reset();
}

}  // namespace
