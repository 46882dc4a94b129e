#include "engine/compiler/PvsRuns.h"

#include "core/system/Log.h"

namespace {

constexpr int32_t kPvsLongestRun = 256;   // one count byte holds 1 .. 256 as 0 .. 255

}  // namespace

bool FlushPvsRun(Array<uint8_t>& out, uint8_t value, int32_t& runLength)
{
    CORE_ASSERT(runLength > 0);   // the packer flushes only a run it has started
    int32_t left = runLength;
    runLength = 0;
    for (; left > kPvsLongestRun; left -= kPvsLongestRun) {
        const uint8_t pair[2] = {uint8_t(kPvsLongestRun - 1), value};
        if (out.Append(pair, 2) < 0)
            return false;
    }
    return out.Add(uint8_t(left - 1)) >= 0;
}
