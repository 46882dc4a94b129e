/*
 * Prepares a loaded envelope and evaluates it by binary search and linear interpolation. Evaluate
 * needs points in rising tick order, and Normalize must run once per load, since each run
 * multiplies the values again.
 */
#include "audio/module/ModuleData.h"

void Envelope::Normalize()
{
    const int32_t count = points.count;
    if (count == 0) {
        flags = 0;
        loopStart = 0;
        loopEnd = 0;
        return;
    }
    if (loopEnd < loopStart || loopEnd >= count)
        flags &= uint8_t(~kEnvelopeLoop);
    // A sustain index past the points names none: the player would read
    // beyond them.
    if (sustain >= count)
        flags &= uint8_t(~kEnvelopeSustain);
    if (!(flags & kEnvelopeLoop)) {
        loopStart = 0;
        loopEnd = uint16_t(count - 1);
    }
    // 10 becomes 40; 64 and above become 256, negatives 0.
    for (EnvelopePoint& point : points)
        point.value = int16_t(point.value <= 0 ? 0 : point.value >= 64 ? 256 : point.value * 4);
}

int32_t Envelope::Evaluate(int32_t tick) const
{
    const int32_t count = points.count;
    if (count == 0)
        return 0;
    const EnvelopePoint& last = points[count - 1];
    // A single point always returns here, so the search below has at least two.
    if (tick < points[0].tick || tick >= last.tick)
        return last.value;
    // points[low].tick <= tick < points[high].tick holds throughout.
    int32_t low = 0;
    int32_t high = count - 1;
    while (high - low > 1) {
        const int32_t middle = (low + high) / 2;
        if (points[middle].tick <= tick)
            low = middle;
        else
            high = middle;
    }
    const EnvelopePoint& a = points[low];
    const EnvelopePoint& b = points[high];
    // The part of the way in 16.16: from (10, 0) to (20, 256), tick 15 gives 32768 and the value
    // 128.
    const int64_t fraction = (int64_t(tick - a.tick) << 16) / (b.tick - a.tick);
    return a.value + int32_t(fraction * (b.value - a.value) / 65536);
}
