/*
 * Moves float records through a Stream one component at a time and hashes them by way of a local
 * copy of their bits.
 */
#include "geom/FloatRecord.h"

#include <cstring>

#include "core/containers/Hash.h"
#include "core/io/Stream.h"

namespace Geom {

bool ReadFloats(Stream& stream, float* components, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        // Read into a local first, so a short transfer leaves its component untouched.
        float value;
        int32_t moved = 0;
        if (!stream.Read(&value, 4, moved) || moved != 4)
            return false;
        components[i] = value;
    }
    return true;
}

bool WriteFloats(Stream& stream, const float* components, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        int32_t moved = 0;
        if (!stream.Write(&components[i], 4, moved) || moved != 4)
            return false;
    }
    return true;
}

uint32_t HashFloats(const float* components, int32_t count)
{
    uint32_t bits[16];
    for (int32_t i = 0; i < count; ++i) {
        // Both zeros compare equal here; a NaN does not, so it is hashed by its own bits.
        if (components[i] == 0.0f)
            bits[i] = 0;
        else
            std::memcpy(&bits[i], &components[i], 4);
    }
    return HashBytes(bits, static_cast<size_t>(count) * 4);
}

}  // namespace Geom
