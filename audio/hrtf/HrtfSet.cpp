/*
 * Loads, saves, indexes and searches a set of impulse responses. Reading fills a temporary set,
 * checks each entry against the samples, builds the index and only then replaces the current set.
 * The index holds sorted elevations and, for each, sorted azimuths with copies of their entries,
 * so it has to be rebuilt whenever the entries change. A lookup rounds the angles, picks the
 * nearest elevation, then the nearest azimuth within it, and scales that entry's samples to
 * floats.
 */
#include "audio/hrtf/HrtfSet.h"

#include <cmath>
#include <cstdlib>
#include <utility>

#include "core/containers/Sort.h"
#include "core/io/MemoryStream.h"

namespace {

// Without a known stream size, counts are read this many bytes at a time, so
// a false count fails at the stream's end after little memory.
constexpr int64_t kHrtfReadPiece = 1 << 16;

// Whole degrees, halves away from zero; far-off values are limited first so
// the conversion stays defined (any angle beyond a turn maps to an end).
int32_t HrtfRoundDegrees(float degrees)
{
    // Only NaN differs from itself; it has to be caught here because lround has no defined result
    // for it.
    if (!(degrees == degrees))
        return 0;
    const double limited = std::fmax(-1.0e6, std::fmin(1.0e6, double(degrees)));
    return int32_t(std::lround(limited));
}

// Appends bytes bytes from stream to out (count elements of size each), in
// one piece when the stream can tell that they are there, else in pieces.
template <typename T>
bool HrtfReadArray(Stream& stream, Array<T>& out, uint32_t count)
{
    const int64_t bytes = int64_t(count) * int64_t(sizeof(T));
    if (bytes == 0)
        return true;
    // A negative size or position means the stream cannot tell how much is left.
    const int64_t size = stream.Size();
    const int64_t position = stream.Tell();
    const bool sized = size >= 0 && position >= 0;
    if (sized && bytes > size - position)
        return false;
    const int64_t piece = sized ? bytes : kHrtfReadPiece;
    int64_t done = 0;
    while (done < bytes) {
        const int64_t step = std::min(piece, bytes - done);
        // The piece size is a multiple of both element sizes used here, 32 and 2 bytes, so each
        // step ends on a whole element.
        const int64_t elements = (done + step) / int64_t(sizeof(T));
        if (elements > INT32_MAX || !out.Resize(int32_t(elements)))
            return false;
        if (!stream.ReadExact(reinterpret_cast<uint8_t*>(out.items) + done, int32_t(step)))
            return false;
        done += step;
    }
    return true;
}

bool HrtfResponseFits(int32_t offset, int32_t length, int32_t samples)
{
    // The sum is formed in 64 bits because an offset near INT32_MAX plus a length would overflow
    // 32. An empty response may start right at the end of the samples.
    return offset >= 0 && length >= 0 && length <= HrtfSet::kMaxTaps && int64_t(offset) + length <= samples;
}

// Does not check the range; the entry must already fit the samples. When out cannot be sized it is
// left empty.
void HrtfCopyResponse(const Array<int16_t>& samples, int32_t offset, int32_t length, Array<float>& out)
{
    if (!out.SetCount(length)) {
        out.Clear();
        return;
    }
    // The scale maps -32768 to -1.0 and 16384 to 0.5.
    for (int32_t i = 0; i < length; ++i)
        out[i] = float(samples[offset + i]) * HrtfSet::kSampleScale;
}

}  // namespace

bool HrirEntry::Write(Stream& stream) const
{
    // The order must match the members of HrirEntry, because reading loads the records straight
    // into memory.
    const int32_t fields[8] = {elevation, azimuth, reserved[0], reserved[1],
                               leftOffset, rightOffset, leftLength, rightLength};
    for (int32_t field : fields)
        if (!stream.WriteValue(field))
            return false;
    return true;
}

bool HrtfSet::Read(Stream& stream)
{
    // All the work is done on a local set, so a failure at any point leaves this one untouched.
    HrtfSet fresh;
    if (!fresh.ReadFresh(stream))
        return false;
    *this = std::move(fresh);
    return true;
}

bool HrtfSet::ReadFresh(Stream& stream)
{
    uint32_t entryCount = 0;
    uint32_t sampleCount = 0;
    if (!stream.ReadValue(entryCount) || !HrtfReadArray(stream, entries_, entryCount))
        return false;
    if (!stream.ReadValue(sampleCount) || sampleCount > uint32_t(INT32_MAX) ||
        !HrtfReadArray(stream, samples_, sampleCount))
        return false;
    // Has to pass before the index is built: the index copies the entries, and Lookup reads the
    // samples through them without another check.
    if (!EntriesFitSamples())
        return false;
    BuildIndex();
    return true;
}

bool HrtfSet::EntriesFitSamples() const
{
    for (const HrirEntry& entry : entries_)
        if (!HrtfResponseFits(entry.leftOffset, entry.leftLength, samples_.count) ||
            !HrtfResponseFits(entry.rightOffset, entry.rightLength, samples_.count))
            return false;
    return true;
}

// The first failure stops all later writes through ok, and the target stream is touched only when
// the whole image is in memory.
bool HrtfSet::Write(Stream& stream) const
{
    MemoryStream memory;
    bool ok = memory.WriteValue(uint32_t(entries_.count));
    for (const HrirEntry& entry : entries_)
        ok = ok && entry.Write(memory);
    ok = ok && memory.WriteValue(uint32_t(samples_.count));
    for (int16_t sample : samples_)
        ok = ok && memory.WriteValue(sample);
    // Writing left the position at the end, so the memory stream is rewound before it is copied.
    return ok && memory.Rewind() && stream.CopyFrom(memory, -1);
}

void HrtfSet::BuildIndex()
{
    elevations_.Clear();
    groups_.Clear();
    for (const HrirEntry& entry : entries_)
        elevations_.AddUnique(entry.elevation);
    // The sort takes the index of the last element, not a count.
    if (elevations_.count > 1)
        QuickSort(elevations_.items, 0, elevations_.count - 1, [](int32_t a, int32_t b) { return a < b; });
    if (!groups_.Resize(elevations_.count))
        return;
    for (int32_t g = 0; g < elevations_.count; ++g) {
        HrtfElevationGroup& group = groups_[g];
        for (const HrirEntry& entry : entries_)
            if (entry.elevation == elevations_[g])
                group.azimuths.Add(entry.azimuth);
        if (group.azimuths.count > 1)
            QuickSort(group.azimuths.items, 0, group.azimuths.count - 1, [](int32_t a, int32_t b) { return a < b; });
        // Each azimuth adds the first entry that matches, so both lists stay parallel. Two entries
        // with the same direction give that azimuth twice, both times with the earlier entry.
        for (int32_t azimuth : group.azimuths) {
            for (const HrirEntry& entry : entries_) {
                if (entry.elevation == elevations_[g] && entry.azimuth == azimuth) {
                    group.entries.Add(entry);
                    break;
                }
            }
        }
    }
}

// A binary search finds the first value not below v, then the closer of it and its predecessor
// wins. In 0, 10, 20 the value 15 stops at 20; both distances are 5, so the index of 10 is
// returned.
int32_t HrtfSet::FindNearest(const Array<int32_t>& values, int32_t v)
{
    if (values.IsEmpty())
        return -1;
    int32_t low = 0;
    int32_t high = values.count;
    while (low < high) {
        const int32_t middle = low + (high - low) / 2;
        if (values[middle] < v)
            low = middle + 1;
        else
            high = middle;
    }
    if (low == values.count)
        return values.count - 1;
    if (low == 0)
        return 0;
    // The differences are taken in 64 bits, since two distant 32-bit values can be further apart
    // than int32_t holds.
    const int64_t below = int64_t(v) - values[low - 1];
    const int64_t above = int64_t(values[low]) - v;
    return below <= above ? low - 1 : low;
}

void HrtfSet::Lookup(float elevation, float azimuth, Array<float>& left, Array<float>& right) const
{
    left.Clear();
    right.Clear();
    int32_t e = HrtfRoundDegrees(elevation);
    int32_t a = HrtfRoundDegrees(azimuth);
    // One turn is added or taken off at most: 270 becomes -90, which is looked up as 90 with the
    // ears exchanged.
    if (a < -180)
        a += 360;
    else if (a > 180)
        a -= 360;
    const int32_t g = FindNearest(elevations_, e);
    if (g < 0)
        return;
    const HrtfElevationGroup& group = groups_[g];
    const int32_t index = FindNearest(group.azimuths, std::abs(a));
    if (index < 0 || index >= group.entries.count)
        return;
    const HrirEntry& entry = group.entries[index];
    // Swapping the targets instead of the data mirrors the entry: for a negative azimuth its left
    // response goes to right.
    Array<float>& sameSide = a >= 0 ? left : right;
    Array<float>& otherSide = a >= 0 ? right : left;
    HrtfCopyResponse(samples_, entry.leftOffset, entry.leftLength, sameSide);
    HrtfCopyResponse(samples_, entry.rightOffset, entry.rightLength, otherSide);
}
