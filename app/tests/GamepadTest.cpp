/*
 * Drives the gamepad poller from a scripted source instead of real pads. The poller tests call
 * Poll on the test's own thread, so each round is deterministic and the text written by both sinks
 * shows the order of events and notices. The GamepadInput tests go one level up: one checks that a
 * source that fails to start leaves polling off, the other runs the poll thread and delivers its
 * posts on the main thread through the deferred calls.
 */
#include <thread>

#include "app/gamepad/GamepadInput.h"
#include "app/tests/AppTestSupport.h"
#include "core/threads/Mutex.h"

// Pads whose states the test sets; counts the reads of each pad.
class TestGamepadSource : public GamepadSource {
public:
    GamepadSourceStart startResult = GamepadSourceStart::kStarted;
    bool present[kPadCount] = {};
    GamepadState states[kPadCount] = {};
    int reads[kPadCount] = {};

    GamepadSourceStart Start() override { return startResult; }
    bool GetState(int32_t pad, GamepadState& state) override
    {
        MutexLock hold(lock_);
        // Counted before the presence check, so the retries of absent pads show up too.
        ++reads[pad];
        if (!present[pad])
            return false;
        state = states[pad];
        return true;
    }
    void Set(int32_t pad, const GamepadState& state)
    {
        MutexLock hold(lock_);
        present[pad] = true;
        states[pad] = state;
    }

private:
    // Held by GetState and Set, since the poll thread of a running GamepadInput may read while the
    // test writes.
    Mutex lock_;
};

// A poller over a test source, its output recorded as text.
class GamepadPollerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Core::Init(nullptr);                      // before the sinks, which the core's pools hold
        poller_ = std::make_unique<GamepadPoller>(
            source_,
            GamepadPoller::EventSink::FromLambda([this](const InputEvent& e) {
                events_.push_back(e);
                out_.push_back("event " + std::to_string(e.pad));
            }),
            GamepadPoller::NoticeSink::FromLambda([this](int32_t pad, bool connected) {
                out_.push_back((connected ? "connect " : "disconnect ") + std::to_string(pad));
            }));
    }
    void TearDown() override
    {
        // The poller has to go while the core's pools still exist, as they hold its sinks.
        poller_.reset();
        Core::Shutdown();
    }

    TestGamepadSource source_;
    std::vector<std::string> out_;
    std::vector<InputEvent> events_;
    std::unique_ptr<GamepadPoller> poller_;
};

TEST(GamepadDeadZone, Table)
{
    // What lies beyond the zone is stretched back to the full range: (0.625 - 0.25) / (1 - 0.25) =
    // 0.5. The sign is kept, and the edge itself still gives 0.
    const struct {
        float value, expected;
    } cases[] = {{0.2f, 0.0f}, {0.25f, 0.0f}, {0.625f, 0.5f}, {1.0f, 1.0f}, {-0.625f, -0.5f}, {-0.2f, 0.0f}};
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(ApplyGamepadDeadZone(c.value, 0.25f), c.expected) << c.value;
    // -32768 is one step farther out than 32767, yet must come out as exactly -1.
    EXPECT_EQ(ApplyGamepadDeadZone(GamepadThumbValue(-32768), 0.25f), -1.0f);
    EXPECT_EQ(GamepadThumbValue(32767), 1.0f);
}

TEST_F(GamepadPollerTest, TriggerCrossingHalfPressesButton15)
{
    // 0.4 of 255 is 102, below half; the second state holds 153 + 1 = 154, above it.
    source_.Set(0, GamepadState{1, 0, uint8_t(0.4f * 255), 0, 0, 0, 0, 0});
    poller_->Poll(0.25f);
    // Drops whatever the first sight of the pad produced, so the crossing is counted alone.
    events_.clear();
    source_.Set(0, GamepadState{2, 0, uint8_t(0.6f * 255 + 1), 0, 0, 0, 0, 0});
    poller_->Poll(0.25f);
    ASSERT_EQ(events_.size(), 1u);
    EXPECT_EQ(events_[0].padChanged, GamepadButtonMask::kLeftTrigger);
    EXPECT_EQ(events_[0].padButtons, GamepadButtonMask::kLeftTrigger);

    RecordingApplication app;
    app.DispatchEvent(events_[0]);
    EXPECT_EQ(app.TakeHooks(), (std::vector<std::string>{"pad button 0 15 1"}));

    events_.clear();
    poller_->Poll(0.25f);                          // the same packet
    source_.Set(0, GamepadState{3, 0, uint8_t(0.6f * 255 + 1), 0, 0, 0, 0, 0});
    poller_->Poll(0.25f);                          // a new packet, nothing visible changed
    EXPECT_TRUE(events_.empty());
}

TEST_F(GamepadPollerTest, EventsComeBeforeTheConnectNotice)
{
    source_.Set(1, GamepadState{5, 0, 0, 0, 0, 0, 0, 0});   // at rest, but its pad field differs
    source_.Set(0, GamepadState{5, 0, 0, 0, 0, 0, 0, 0});   // at rest: only the notice
    // Pad 1 was set first, but the notices come in pad order, after the events of the whole round.
    EXPECT_EQ(poller_->Poll(0.25f), GamepadPoller::kConnectedSleepMs);
    EXPECT_EQ(out_, (std::vector<std::string>{"event 1", "connect 0", "connect 1"}));
    EXPECT_EQ(poller_->ConnectedMask(), 3u);
    out_.clear();
    source_.present[1] = false;
    poller_->Poll(0.25f);
    EXPECT_EQ(out_, (std::vector<std::string>{"disconnect 1"}));
}

TEST_F(GamepadPollerTest, AbsentPadsAreRetriedOnSchedule)
{
    // No pad: every pad each round, with a second's sleep.
    for (int round = 0; round < 3; ++round)
        EXPECT_EQ(poller_->Poll(0.25f), GamepadPoller::kIdleSleepMs);
    EXPECT_EQ(source_.reads[2], 3);
    // Pad 0 connected: 10 ms rounds; absent pads once every 100 of them.
    source_.Set(0, GamepadState{1, 0, 0, 0, 0, 0, 0, 0});
    for (int round = 0; round < 250; ++round)
        poller_->Poll(0.25f);
    EXPECT_EQ(source_.reads[0], 3 + 250);
    EXPECT_EQ(source_.reads[2], 3 + 1 + 2);      // the first round (after the 1 s sleep), then rounds 101 and 201
}

TEST(GamepadInput, SourceThatCannotStartLeavesPollingOff)
{
    Core::Init(nullptr);
    LogLineRecorder recorder;
    // Kept in a variable because the same callback is needed again to remove it. It points at the
    // local recorder, so it has to be removed before that goes out of scope.
    const LogCallback callback = LogCallback::FromMethod(&recorder, &LogLineRecorder::Record);
    Log::Get()->AddCallback(callback);
    const struct {
        GamepadSourceStart result;
        const char* line;
    } cases[] = {{GamepadSourceStart::kLibraryMissing, "unable to load xinput dll"},
                 {GamepadSourceStart::kEntryMissing, "unable to locate XInputGetState"}};
    for (const auto& c : cases) {
        auto source = std::make_unique<TestGamepadSource>();
        source->startResult = c.result;
        // The sinks can stay empty, as no poll thread starts to call them.
        GamepadInput input(std::move(source), {}, {}, {});
        input.SetEnabled(true);
        EXPECT_FALSE(input.IsRunning());
        EXPECT_EQ(recorder.Count(c.line), 1);
    }
    Log::Get()->RemoveCallback(callback);
    Core::Shutdown();
}

// Through the application: the poll thread posts, the main thread delivers;
// what was posted before destruction still arrives.
TEST(GamepadInput, PostedEventsReachTheApplication)
{
    auto app = std::make_unique<RecordingApplication>();
    auto source = std::make_unique<TestGamepadSource>();
    TestGamepadSource* pads = source.get();
    pads->Set(0, GamepadState{1, 0x1000, 0, 0, 0, 0, 0, 0});
    ASSERT_TRUE(app->GetGamepadInput()->SetSource(std::move(source)));
    app->SetGamepadsEnabled(true);
    ASSERT_TRUE(app->GetGamepadInput()->IsRunning());
    // Waits about 500 * 5 ms = 2.5 s at most, so a pad that does not show up fails the check below
    // and does not hang the test.
    for (int i = 0; i < 500 && app->GetConnectedGamepads() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(app->GetConnectedGamepads(), 1u);
    app->SetGamepadsEnabled(false);               // joins the thread
    EXPECT_FALSE(app->GetGamepadInput()->IsRunning());
    // The connected mask was already visible above, while the hooks wait for this call. Button
    // mask 0x1000 arrives as button 11.
    RunDeferredCalls.Invoke();
    EXPECT_EQ(app->TakeHooks(), (std::vector<std::string>{"pad button 0 11 1", "connected 0"}));
    app.reset();
}
