// fuzz-libraries: app
// Fuzz target: arbitrary bytes as a gamepad's evdev event stream (8-byte
// records: type, code, value), after axis ranges taken from the first 64
// bytes. Traps when a report raises the packet number by more than one or a
// state changes without a report.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "app/gamepad/EvdevPadMapper.h"

namespace {

void CheckEvdev(bool condition)
{
    if (!condition)
        __builtin_trap();
}

constexpr uint16_t kEvdevFuzzAxes[] = {EvdevCode::kAxisX,  EvdevCode::kAxisY,  EvdevCode::kAxisZ,
                                       EvdevCode::kAxisRx, EvdevCode::kAxisRy, EvdevCode::kAxisRz,
                                       EvdevCode::kAxisHat0X, EvdevCode::kAxisHat0Y};
constexpr size_t kEvdevFuzzRangeBytes = sizeof(kEvdevFuzzAxes) / sizeof(kEvdevFuzzAxes[0]) * 8;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < kEvdevFuzzRangeBytes)
        return 0;
    EvdevPadMapper mapper;
    for (size_t i = 0; i < sizeof(kEvdevFuzzAxes) / sizeof(kEvdevFuzzAxes[0]); ++i) {
        EvdevAxisRange range;
        std::memcpy(&range.minimum, data + i * 8, 4);
        std::memcpy(&range.maximum, data + i * 8 + 4, 4);
        mapper.SetAxisRange(kEvdevFuzzAxes[i], range);
    }
    for (size_t at = kEvdevFuzzRangeBytes; at + 8 <= size; at += 8) {
        EvdevEvent event;
        std::memcpy(&event.type, data + at, 2);
        std::memcpy(&event.code, data + at + 2, 2);
        std::memcpy(&event.value, data + at + 4, 4);
        const GamepadState before = mapper.State();
        mapper.Apply(event);
        const GamepadState& after = mapper.State();
        const bool report = event.type == EvdevCode::kEventSync && event.code == EvdevCode::kSyncReport;
        CheckEvdev(after.packet == before.packet || (report && after.packet == before.packet + 1));
        if (after.packet == before.packet)
            CheckEvdev(std::memcmp(&after, &before, sizeof(GamepadState)) == 0);
    }
    return 0;
}
