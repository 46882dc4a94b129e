/*
 * Moves arrays of float or double through a Stream one component at a time, and hashes them from a
 * zeroed stack copy of their bytes.
 */
#include "geom/Components.h"

#include <cstring>

#include "core/containers/Hash.h"
#include "core/io/Stream.h"

namespace Geom {

namespace {

// Sizes the stack buffer in HashComponents; raise it before hashing a longer record.
constexpr int32_t kMaxHashedComponents = 16;

}  // namespace

template <typename S>
bool ReadComponents(Stream& stream, S* components, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        // Into a temporary, so a short read leaves the component as it was.
        S value;
        int32_t moved = 0;
        if (!stream.Read(&value, int32_t(sizeof(S)), moved) || moved != int32_t(sizeof(S)))
            return false;
        components[i] = value;
    }
    return true;
}

template <typename S>
bool WriteComponents(Stream& stream, const S* components, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        int32_t moved = 0;
        // Components written before a failure stay in the stream; nothing is rewound here.
        if (!stream.Write(&components[i], int32_t(sizeof(S)), moved) || moved != int32_t(sizeof(S)))
            return false;
    }
    return true;
}

template <typename S>
uint32_t HashComponents(const S* components, int32_t count)
{
    unsigned char bits[kMaxHashedComponents * sizeof(S)] = {};
    // -0 equals 0, so it is skipped and its slot keeps the zero bytes of +0; a NaN compares
    // unequal and is copied.
    for (int32_t i = 0; i < count; ++i)
        if (components[i] != S(0))
            std::memcpy(bits + size_t(i) * sizeof(S), &components[i], sizeof(S));
    // Covers only the slots in use: three floats hash 12 bytes, not the buffer's 64.
    return HashBytes(bits, size_t(count) * sizeof(S));
}

// The template bodies are visible only in this source, so another component type needs its own
// instantiations here to link.
template bool ReadComponents(Stream&, float*, int32_t);
template bool ReadComponents(Stream&, double*, int32_t);
template bool WriteComponents(Stream&, const float*, int32_t);
template bool WriteComponents(Stream&, const double*, int32_t);
template uint32_t HashComponents(const float*, int32_t);
template uint32_t HashComponents(const double*, int32_t);

}  // namespace Geom
