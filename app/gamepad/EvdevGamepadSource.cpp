/*
 * Finds gamepads in the device folder, holds them open in numbered slots and turns their queued
 * events into a current pad state. Start and GetState both run Discover, GetState only when the
 * slot asked for is empty. GetState then drains the device through the slot's mapper and copies
 * out the mapper's state. A handle of -1 marks an empty slot.
 */
#include "app/gamepad/EvdevGamepadSource.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/os/OsEvdev.h"
#include "core/io/DirIterator.h"

namespace {

constexpr uint16_t kEvdevPadAxes[] = {EvdevCode::kAxisX,  EvdevCode::kAxisY,     EvdevCode::kAxisZ,
                                      EvdevCode::kAxisRx, EvdevCode::kAxisRy,    EvdevCode::kAxisRz,
                                      EvdevCode::kAxisHat0X, EvdevCode::kAxisHat0Y};

// "event12" gives 12; other names -1.
int32_t EventDeviceNumber(const char* name)
{
    if (std::strncmp(name, "event", 5) != 0 || name[5] < '0' || name[5] > '9')
        return -1;
    return std::atoi(name + 5);
}

}  // namespace

EvdevGamepadSource::~EvdevGamepadSource()
{
    for (PadDevice& pad : pads_)
        OsEvdev::Close(pad.handle);
}

GamepadSourceStart EvdevGamepadSource::Start()
{
    Discover();
    return GamepadSourceStart::kStarted;
}

bool EvdevGamepadSource::IsOpen(const String& path) const
{
    // The path alone is not enough, as nothing here clears it when a slot's device is closed.
    for (const PadDevice& pad : pads_)
        if (pad.handle != -1 && pad.path == path)
            return true;
    return false;
}

bool EvdevGamepadSource::Open(PadDevice& slot, const String& path)
{
    slot.handle = OsEvdev::OpenGamepad(path.CStr());
    if (slot.handle == -1)
        return false;
    slot.path = path;
    // A fresh mapper drops the axis ranges and held buttons of the slot's previous device. An axis
    // whose range query fails stays at 0..0, which the mapper treats as absent.
    slot.mapper = EvdevPadMapper();
    for (uint16_t axis : kEvdevPadAxes) {
        EvdevAxisRange range;
        if (OsEvdev::AxisRange(slot.handle, axis, range))
            slot.mapper.SetAxisRange(axis, range);
    }
    return true;
}

void EvdevGamepadSource::Discover()
{
    DirIterator folder;
    if (!folder.Open(kDeviceFolder, 0))
        return;
    std::vector<std::pair<int32_t, String>> devices;
    DirEntry entry;
    while (folder.Next(entry)) {
        const int32_t number = EventDeviceNumber(entry.name.CStr());
        if (number >= 0)
            devices.emplace_back(number, folder.GetFullPath(entry.name));
    }
    // Sorted as numbers, since by name event10 would come before event2.
    std::sort(devices.begin(), devices.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& device : devices) {
        if (IsOpen(device.second))
            continue;
        PadDevice* free = nullptr;
        for (PadDevice& pad : pads_)
            if (pad.handle == -1 && !free)
                free = &pad;
        if (!free)
            return;
        // If opening fails, the handle stays -1 and the next device tries the same slot.
        Open(*free, device.second);
    }
}

bool EvdevGamepadSource::GetState(int32_t pad, GamepadState& state)
{
    if (pad < 0 || pad >= kPadCount)
        return false;
    PadDevice& slot = pads_[pad];
    // New devices fill the lowest empty slot, so this one may still be empty afterwards.
    if (slot.handle == -1)
        Discover();
    if (slot.handle == -1)
        return false;
    EvdevEvent events[64];
    // A full batch may mean more is waiting: 100 queued events take two reads, 64 and then 36.
    for (;;) {
        const int32_t count = OsEvdev::ReadEvents(slot.handle, events, 64);
        if (count < 0) {
            OsEvdev::Close(slot.handle);
            return false;
        }
        for (int32_t i = 0; i < count; ++i)
            slot.mapper.Apply(events[i]);
        if (count < 64)
            break;
    }
    state = slot.mapper.State();
    return true;
}
