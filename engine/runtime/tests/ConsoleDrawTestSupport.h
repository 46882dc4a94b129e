#pragma once
// What the console's drawing tests share: the console test set-up with a
// command buffer on a recording device of the test's own type, a program,
// and a canvas with the canvas tests' font.
#include "app/tests/Canvas2DTestSupport.h"
#include "engine/runtime/host/recording/RecordingRenderDevice.h"
#include "engine/runtime/tests/ConsoleTestSupport.h"

template <typename Device>
class ConsoleDrawTest : public ConsoleTest {
protected:
    void SetUp() override
    {
        ConsoleTest::SetUp();
        buffer.SetDevice(&device, false);
        program = Ref<RenderProgram>(device.CreateProgram());
        font = Ref<Font>(new Font());
        BuildCanvasTestFont(*font);
        canvas = Ref<Canvas2D>(new Canvas2D());
        ASSERT_TRUE(canvas->SetFont(font.Get(), device, Canvas2D::kBindNearest));
    }
    void TearDown() override
    {
        console->SetDevice(nullptr, nullptr, nullptr);
        buffer.SetDevice(nullptr, false);
        canvas.Reset();
        font.Reset();
        program.Reset();
        ConsoleTest::TearDown();
    }

    Device device;
    InspectableBufferUv buffer;
    Ref<RenderProgram> program;
    Ref<Font> font;
    Ref<Canvas2D> canvas;
};
