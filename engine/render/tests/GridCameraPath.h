#pragma once
// A camera path through the generated grid of rooms for the frame tests and
// benchmarks: room to room row by row, along +x in even rows and back in
// odd ones, through the walls (so eyes in solid space come along too),
// turning all the time and nodding up and down.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/runtime/host/FixtureMaps.h"
#include "engine/runtime/host/HostCamera.h"

namespace GridCameraPath {

inline constexpr float kRoomSize = 256.0f;
inline constexpr float kEyeHeight = 96.0f;

// Room centre number step of the path at eye height.
inline Geom::Vec3 RoomOnPath(int32_t step)
{
    const int32_t j = step / FixtureMaps::kGridSide;
    const int32_t along = step % FixtureMaps::kGridSide;
    const int32_t i = j % 2 == 0 ? along : FixtureMaps::kGridSide - 1 - along;
    return Geom::Vec3((float(i) + 0.5f) * kRoomSize, (float(j) + 0.5f) * kRoomSize, kEyeHeight);
}

// The camera of frame 0 to frames - 1 (frames >= 2): the first room's centre to the last's.
inline HostCamera CameraAt(int32_t frame, int32_t frames)
{
    const float s = float(frame) * float(FixtureMaps::kGridRooms - 1) / float(frames - 1);
    const int32_t step = std::min(int32_t(s), FixtureMaps::kGridRooms - 2);
    const float u = s - float(step);
    HostCamera camera;
    camera.eye = RoomOnPath(step) * (1.0f - u) + RoomOnPath(step + 1) * u;
    camera.yaw = std::fmod(float(frame) * 7.0f, 360.0f) - 180.0f;
    camera.pitch = 25.0f * std::sin(float(frame) * 0.05f);
    return camera;
}

}  // namespace GridCameraPath
