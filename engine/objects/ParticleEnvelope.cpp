#include "engine/objects/ParticleEnvelope.h"

namespace ParticleEnvelope {

namespace {

// Both key kinds: a time and a value that scales and adds.
template <typename Key, typename Value>
Value EvaluateKeys(std::span<const Key> keys, float t, const Value& defaultValue)
{
    if (keys.empty())
        return defaultValue;
    size_t next = 0;                                  // the first key after t
    while (next < keys.size() && keys[next].time <= t)
        ++next;
    if (next == 0)
        return keys.front().value;
    if (next == keys.size())
        return keys.back().value;
    const Key& a = keys[next - 1];
    const Key& b = keys[next];
    const float f = (t - a.time) / (b.time - a.time);   // a.time <= t < b.time
    return a.value + (b.value - a.value) * f;
}

}  // namespace

float Evaluate(std::span<const ParticleScalarKey> keys, float t, float defaultValue)
{
    return EvaluateKeys(keys, t, defaultValue);
}

Geom::Vec3 Evaluate(std::span<const ParticleColorKey> keys, float t, const Geom::Vec3& defaultValue)
{
    return EvaluateKeys(keys, t, defaultValue);
}

}  // namespace ParticleEnvelope
