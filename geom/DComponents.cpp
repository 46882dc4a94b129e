/*
 * Moves doubles to and from a stream one at a time and hashes short runs of them. The planes'
 * Read, Write and Hash end in these functions, so both kinds of plane share one byte layout and
 * one notion of equal keys.
 */
#include "geom/DComponents.h"

#include "core/containers/Hash.h"
#include "core/io/Stream.h"

namespace Geom {

namespace {

constexpr int32_t kMaxComponents = 16;

}  // namespace

bool ReadDoubles(Stream& stream, double* components, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        // Into a temporary, so a short read leaves the component as it was.
        double value;
        int32_t transferred = 0;
        // A call that reports success but moved fewer than 8 bytes counts as a failure too.
        if (!stream.Read(&value, 8, transferred) || transferred != 8)
            return false;
        components[i] = value;
    }
    return true;
}

bool WriteDoubles(Stream& stream, const double* components, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        int32_t transferred = 0;
        if (!stream.Write(&components[i], 8, transferred) || transferred != 8)
            return false;
    }
    return true;
}

uint32_t HashDoubles(const double* components, int32_t count)
{
    double patterns[kMaxComponents];
    for (int32_t i = 0; i < count; ++i)
        patterns[i] = components[i] == 0.0 ? 0.0 : components[i];
    return HashBytes(patterns, size_t(count) * sizeof(double));
}

}  // namespace Geom
