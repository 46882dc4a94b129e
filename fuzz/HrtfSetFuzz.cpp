// fuzz-libraries: audio
// Arbitrary bytes as an HRTF data file through HrtfSet::Read, over a stream
// that can tell its size and over one that cannot (read in pieces). A set
// read from earlier bytes must stay as it was when a read fails. An accepted
// set answers lookups over a grid of directions with responses of at most
// the limit, and writes bytes that read back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "audio/hrtf/HrtfSet.h"
#include "core/containers/StackArray.h"
#include "core/io/MemoryStream.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/HrtfFuzzSupport.h"

namespace {

void CheckLookups(const HrtfSet& set)
{
    StackArray<float, 64> left;
    StackArray<float, 64> right;
    for (float elevation = -135.0f; elevation <= 135.0f; elevation += 22.5f) {
        for (float azimuth = -400.0f; azimuth <= 400.0f; azimuth += 27.5f) {
            set.Lookup(elevation, azimuth, left, right);
            FuzzCheck(left.count <= HrtfSet::kMaxTaps && right.count <= HrtfSet::kMaxTaps);
            for (float value : left)
                FuzzCheck(value >= -1.0f && value < 1.0f);
        }
    }
}


}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (size_t(1) << 20))
        return 0;
    static const uint8_t kEarlier[] = {1, 0, 0, 0, 0, 0, 0, 0, 90, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                       0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0,
                                       0x00, 0x40, 0x00, 0xC0};
    HrtfSet set;
    MemoryStream earlier = MemoryStream::FromBuffer(kEarlier, int32_t(sizeof(kEarlier)));
    FuzzCheck(set.Read(earlier));
    const Array<uint8_t> before = WrittenHrtfSet(set);

    MemoryStream sized = MemoryStream::FromBuffer(data, int32_t(size));
    const bool accepted = set.Read(sized);
    HrtfSet piecewise;
    FuzzUnsizedStream pipe(data, int32_t(size));
    FuzzCheck(piecewise.Read(pipe) == accepted);
    if (!accepted) {
        const Array<uint8_t> after = WrittenHrtfSet(set);
        FuzzCheck(after.count == before.count && memcmp(after.items, before.items, size_t(after.count)) == 0);
        return 0;
    }
    CheckLookups(set);
    CheckHrtfSetReadsBack(set);
    return 0;
}
