#pragma once
// Angle: a reflected angle in degrees, and the wrapping of float angles.
#include <cstdint>

class Stream;

namespace Geom {

// Degree/radian factors used throughout the geometry code.
inline constexpr float DegToRad = 0.017453292f;
inline constexpr float RadToDeg = 57.29578f;

struct Angle {
    float angle;  // degrees

    static float Wrap360(float degrees);         // into [0, 360)
    static float Wrap180(float degrees);         // into [-180, 180)

    bool Read(Stream& stream);                   // 4 raw bytes
    bool Write(Stream& stream) const;
};
static_assert(sizeof(Angle) == 4 && alignof(Angle) == 4);

}  // namespace Geom
