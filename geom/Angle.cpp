/*
 * Brings float degrees into a half-open turn and reads or writes an angle as one raw float. Both
 * wraps try the range test, then a single turn, and call fmod only for values further out.
 */
#include "geom/Angle.h"

#include <cmath>

#include "geom/Components.h"

namespace Geom {

float Angle::Wrap360(float degrees)
{
    if (degrees >= 0.0f && degrees < 360.0f)
        return degrees;
    const float once = degrees < 0.0f ? degrees + 360.0f : degrees - 360.0f;
    // -30 becomes 330 here; 725 becomes 365, still outside, and fmod brings it to 5.
    if (once >= 0.0f && once < 360.0f)
        return once;
    float r = static_cast<float>(std::fmod(static_cast<double>(degrees), 360.0));
    if (r < 0.0f)
        r += 360.0f;
    // A tiny negative remainder plus 360 rounds up to 360 itself, outside the range.
    return r == 360.0f ? 0.0f : r;
}

float Angle::Wrap180(float degrees)
{
    auto step = [](float v) { return v < -180.0f ? v + 360.0f : (v >= 180.0f ? v - 360.0f : v); };
    if (degrees >= -180.0f && degrees < 180.0f)
        return degrees;
    const float once = step(degrees);
    if (once >= -180.0f && once < 180.0f)
        return once;
    // 540 leaves fmod as 180, which step turns into -180.
    return step(static_cast<float>(std::fmod(static_cast<double>(degrees), 360.0)));
}

bool Angle::Read(Stream& stream)
{
    return ReadFloats(stream, &angle, 1);
}

bool Angle::Write(Stream& stream) const
{
    return WriteFloats(stream, &angle, 1);
}

}  // namespace Geom
