/*
 * Opens Linux event devices, keeps those that look like a gamepad, and turns the kernel's records
 * into EvdevEvent values. OpenGamepad gives the descriptor that AxisRange and ReadEvents work on,
 * and Close ends it. Nothing is stored here between calls, so the caller's handle is the whole
 * state.
 */
#include "app/os/OsEvdev.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <unistd.h>

// A value in EvdevCode that differs from the kernel's header stops the build here instead of
// misreading events at run time.
static_assert(EvdevCode::kEventSync == EV_SYN && EvdevCode::kEventKey == EV_KEY &&
              EvdevCode::kEventAbsolute == EV_ABS && EvdevCode::kSyncReport == SYN_REPORT &&
              EvdevCode::kSyncDropped == SYN_DROPPED);
static_assert(EvdevCode::kButtonA == BTN_A && EvdevCode::kButtonB == BTN_B && EvdevCode::kButtonX == BTN_X &&
              EvdevCode::kButtonY == BTN_Y && EvdevCode::kButtonTopLeft == BTN_TL &&
              EvdevCode::kButtonTopRight == BTN_TR && EvdevCode::kButtonTopLeft2 == BTN_TL2 &&
              EvdevCode::kButtonTopRight2 == BTN_TR2 && EvdevCode::kButtonSelect == BTN_SELECT &&
              EvdevCode::kButtonStart == BTN_START && EvdevCode::kButtonThumbLeft == BTN_THUMBL &&
              EvdevCode::kButtonThumbRight == BTN_THUMBR && EvdevCode::kButtonDpadUp == BTN_DPAD_UP &&
              EvdevCode::kButtonDpadDown == BTN_DPAD_DOWN && EvdevCode::kButtonDpadLeft == BTN_DPAD_LEFT &&
              EvdevCode::kButtonDpadRight == BTN_DPAD_RIGHT);
static_assert(EvdevCode::kAxisX == ABS_X && EvdevCode::kAxisY == ABS_Y && EvdevCode::kAxisZ == ABS_Z &&
              EvdevCode::kAxisRx == ABS_RX && EvdevCode::kAxisRy == ABS_RY && EvdevCode::kAxisRz == ABS_RZ &&
              EvdevCode::kAxisHat0X == ABS_HAT0X && EvdevCode::kAxisHat0Y == ABS_HAT0Y &&
              EvdevCode::kAxisCount == ABS_CNT);

namespace OsEvdev {

namespace {

bool HasCapability(int device, int type, int code, int maxCode)
{
    // Sized for key codes, the longest list asked for: KEY_MAX is 767, so 775 / 8 gives 96 bytes
    // for bits 0 to 767. maxCode must not exceed KEY_MAX. Bits the kernel does not write stay zero
    // and read as absent.
    uint8_t bits[(KEY_MAX + 8) / 8] = {};
    const int size = (maxCode + 8) / 8;
    if (ioctl(device, EVIOCGBIT(type, size), bits) < 0)
        return false;
    // BTN_GAMEPAD is 304, so its bit is bit 0 of byte 38.
    return (bits[code / 8] >> (code % 8)) & 1;
}

}  // namespace

Handle OpenGamepad(const char* path)
{
    const int device = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (device < 0)
        return kNone;
    if (!HasCapability(device, EV_KEY, BTN_GAMEPAD, KEY_MAX) || !HasCapability(device, EV_ABS, ABS_X, ABS_MAX)) {
        ::close(device);
        return kNone;
    }
    return device;
}

void Close(Handle& handle)
{
    if (handle != kNone)
        ::close(handle);
    handle = kNone;
}

bool AxisRange(Handle device, uint16_t axis, EvdevAxisRange& range)
{
    input_absinfo info = {};
    if (ioctl(device, EVIOCGABS(axis), &info) < 0)
        return false;
    range.minimum = info.minimum;
    range.maximum = info.maximum;
    return true;
}

int32_t ReadEvents(Handle device, EvdevEvent* events, int32_t capacity)
{
    constexpr int32_t kBatch = 64;
    input_event raw[kBatch];
    // One call gives at most 64 events even for a larger capacity, so only a result of 0 shows
    // that the queue is empty. capacity must be at least 1.
    const int32_t wanted = capacity < kBatch ? capacity : kBatch;
    ssize_t n;
    do
        n = ::read(device, raw, sizeof(input_event) * size_t(wanted));
    while (n < 0 && errno == EINTR);
    if (n < 0)
        return errno == EAGAIN ? 0 : -1;
    if (n == 0)
        return -1;
    const int32_t count = int32_t(size_t(n) / sizeof(input_event));
    for (int32_t i = 0; i < count; ++i)
        events[i] = EvdevEvent{raw[i].type, raw[i].code, raw[i].value};
    return count;
}

}  // namespace OsEvdev
