// The console's drawing against another thread's log line. Drawing can log
// (a command buffer that runs out of room makes and logs a new vertex
// buffer), while a thread that logs holds the log's mutex and waits for the
// console's lock to store the line: drawing must not hold that lock.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "engine/runtime/tests/ConsoleDrawTestSupport.h"

namespace {

constexpr const char* kOtherThreadLine = "a line from another thread";

// When armed, the next vertex buffer is handed out only once another thread
// is inside the log's callbacks with its line.
class RacingLogDevice : public RecordingRenderDevice {
public:
    RenderVertexBuffer* CreateVertexBuffer(int32_t count, int32_t usage, const VertexFormat& format) override
    {
        if (armed.exchange(false)) {
            logger = std::thread([] { LogLine::Printf("%s", kOtherThreadLine); });
            while (!loggerInLog.load())
                std::this_thread::yield();
        }
        return RecordingRenderDevice::CreateVertexBuffer(count, usage, format);
    }

    std::atomic<bool> armed{false};
    std::atomic<bool> loggerInLog{false};
    std::thread logger;
};

class ConsoleRenderLockTest : public ConsoleDrawTest<RacingLogDevice> {
protected:
    void SetUp() override
    {
        ConsoleDrawTest::SetUp();
        // The probe sees each line before the console does.
        probe.BindLambda([this](const String& text) {
            if (text == kOtherThreadLine)
                device.loggerInLog = true;
        });
        Log* log = Log::Get();
        ASSERT_NE(log, nullptr);
        log->RemoveCallback(console->printDelegate);
        log->AddCallback(probe);
        log->AddCallback(console->printDelegate);
    }
    void TearDown() override
    {
        if (Log* log = Log::Get())
            log->RemoveCallback(probe);
        probe.Reset();                               // its holder lives in the core's pools
        ConsoleDrawTest::TearDown();
    }

    LogCallback probe;
};

TEST_F(ConsoleRenderLockTest, DrawingThatLogsDoesNotWaitOnALoggingThread)
{
    buffer.SetCapacity(4);                           // the panel fills it; the first glyph needs a new one
    console->SetDevice(&buffer, canvas.Get(), program.Get());
    console->SetSize(200, 200);
    console->visibility = console->targetVisibility = 1.0f;
    console->Print(String("AV"));
    device.armed = true;

    std::atomic<bool> drawn{false};
    std::thread drawer([&] {
        console->Render();
        drawn = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!drawn.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!drawn.load()) {
        // Both threads wait on each other for good: nothing to join.
        std::fprintf(stderr, "Console::Render and a logging thread deadlocked\n");
        std::_Exit(1);
    }
    drawer.join();
    device.logger.join();

    EXPECT_FALSE(device.armed.load());               // the drawing did make a second vertex buffer
    const std::vector<std::string> lines = Lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), kOtherThreadLine), lines.end());
}

}  // namespace
