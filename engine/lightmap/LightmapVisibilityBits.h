#pragma once
// The visibility answers of one group task's pre-raytracing, one bit per
// ray of a static light in the order the task cast them. Raytracing walks
// the same samples of the same lights in the same order, so it reads them
// back instead of casting every ray again.
#include <cstdint>

#include "core/containers/BitSet.h"

struct LightmapVisibilityBits {
    BitSet bits;                                // bit i: the task's ray i was visible
    int32_t read = 0;                           // bits read back
    bool lost = false;                          // storage failed: every ray is cast again

    void Add(bool visible)
    {
        const int32_t i = bits.BitCount();
        if (lost || !bits.Resize(i + 1)) {
            lost = true;
            return;
        }
        if (visible)
            bits.Set(i);
    }
    // False once every recorded bit has been read: the ray is cast again.
    bool Next(bool& visible)
    {
        if (lost || read >= bits.BitCount())
            return false;
        visible = bits.Test(read++);
        return true;
    }
    int32_t Bytes() const { return bits.Words().count * int32_t(sizeof(uint32_t)); }
    void Clear()                                // storage kept for the next recording
    {
        bits.Resize(0);
        read = 0;
        lost = false;
    }
    void Free()
    {
        bits = BitSet();
        read = 0;
        lost = false;
    }
};
