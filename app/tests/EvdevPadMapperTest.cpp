/*
 * Feeds Linux evdev events to the mapper and checks the XInput-style pad state it builds. Events
 * gather unseen until a sync report publishes them as one state, and the packet number rises only
 * when that state changed. Axis ranges given up front decide how raw values scale, and an axis
 * without a range is ignored.
 */
#include <gtest/gtest.h>

#include <vector>

#include "app/gamepad/EvdevPadMapper.h"

namespace {

EvdevPadMapper XboxLikeMapper()
{
    EvdevPadMapper mapper;
    for (uint16_t axis : {EvdevCode::kAxisX, EvdevCode::kAxisY, EvdevCode::kAxisRx, EvdevCode::kAxisRy})
        mapper.SetAxisRange(axis, {-32768, 32767});
    mapper.SetAxisRange(EvdevCode::kAxisZ, {0, 1023});
    mapper.SetAxisRange(EvdevCode::kAxisRz, {0, 1023});
    mapper.SetAxisRange(EvdevCode::kAxisHat0X, {-1, 1});
    mapper.SetAxisRange(EvdevCode::kAxisHat0Y, {-1, 1});
    return mapper;
}

void ApplyReport(EvdevPadMapper& mapper, std::vector<EvdevEvent> events)
{
    // The vector is taken by value, so the closing sync goes into a copy and not into the caller's
    // table row.
    events.push_back({EvdevCode::kEventSync, EvdevCode::kSyncReport, 0});
    for (const EvdevEvent& e : events)
        mapper.Apply(e);
}

}  // namespace

TEST(EvdevPadMapper, ReportsBecomeXInputStates)
{
    EvdevPadMapper mapper = XboxLikeMapper();
    // Each row builds on the one before. The hat adds 0x0005 to 0x1010; releasing A and the hat's
    // X clears 0x1000 and 0x0004 from 0x1015, which leaves 0x0011. Y flips its sign, and -32768
    // becomes 32767 because 32768 does not fit in 16 bits.
    const struct {
        const char* name;
        std::vector<EvdevEvent> events;
        uint16_t buttons;
        uint8_t leftTrigger;
        int16_t leftX, leftY;
    } steps[] = {
        {"A and start", {{1, EvdevCode::kButtonA, 1}, {1, EvdevCode::kButtonStart, 1}}, 0x1010, 0, 0, 0},
        {"hat up-left", {{3, EvdevCode::kAxisHat0X, -1}, {3, EvdevCode::kAxisHat0Y, -1}}, 0x1015, 0, 0, 0},
        {"releases", {{1, EvdevCode::kButtonA, 0}, {3, EvdevCode::kAxisHat0X, 0}}, 0x0011, 0, 0, 0},
        {"full left trigger", {{3, EvdevCode::kAxisZ, 1023}}, 0x0011, 255, 0, 0},
        {"stick down-right", {{3, EvdevCode::kAxisX, 32767}, {3, EvdevCode::kAxisY, 32767}}, 0x0011, 255, 32767, -32767},
        {"stick up-left", {{3, EvdevCode::kAxisX, -32768}, {3, EvdevCode::kAxisY, -32768}}, 0x0011, 255, -32768, 32767},
    };
    uint32_t packet = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        ApplyReport(mapper, step.events);
        const GamepadState& s = mapper.State();
        EXPECT_EQ(s.packet, ++packet);
        EXPECT_EQ(s.buttons, step.buttons);
        EXPECT_EQ(s.leftTrigger, step.leftTrigger);
        EXPECT_EQ(s.leftThumbX, step.leftX);
        EXPECT_EQ(s.leftThumbY, step.leftY);
    }
    ApplyReport(mapper, {{1, EvdevCode::kButtonStart, 1}});   // no change: the same packet
    EXPECT_EQ(mapper.State().packet, packet);
}

TEST(EvdevPadMapper, EventsWaitForTheReportAndDroppedOnesAreDiscarded)
{
    EvdevPadMapper mapper = XboxLikeMapper();
    mapper.Apply({1, EvdevCode::kButtonB, 1});
    EXPECT_EQ(mapper.State().buttons, 0);
    // The drop throws away the pending press of B, so the report after it has nothing to publish.
    mapper.Apply({EvdevCode::kEventSync, EvdevCode::kSyncDropped, 0});
    mapper.Apply({EvdevCode::kEventSync, EvdevCode::kSyncReport, 0});
    EXPECT_EQ(mapper.State().buttons, 0);
    EXPECT_EQ(mapper.State().packet, 0u);
}

TEST(EvdevPadMapper, DigitalTriggersWithoutAxes)
{
    EvdevPadMapper mapper;
    // Neither trigger axis has a range, so the button alone drives the trigger to 255. For X, 255
    // steps of 257 span the 16-bit range: 128 * 257 - 32768 = 128.
    mapper.SetAxisRange(EvdevCode::kAxisX, {0, 255});
    ApplyReport(mapper, {{1, EvdevCode::kButtonTopRight2, 1}, {3, EvdevCode::kAxisX, 128}, {3, EvdevCode::kAxisRz, 9}});
    EXPECT_EQ(mapper.State().rightTrigger, 255);
    EXPECT_EQ(mapper.State().leftThumbX, 128);    // 128 of 0..255 lies just above the centre
    EXPECT_EQ(mapper.State().rightThumbX, 0);     // absent axes are ignored
}
