#pragma once
// The visibility answers of one group task's pre-raytracing, one bit per
// ray of a static light in the order the task cast them. Raytracing walks
// the same samples of the same lights in the same order, so it reads them
// back instead of casting every ray again.
#include <cstdint>

#include "core/containers/Array.h"

struct LightmapVisibilityBits {
    Array<uint32_t> words;
    int32_t count = 0;                          // bits recorded
    int32_t read = 0;                           // bits read back

    void Add(bool visible)
    {
        if ((count & 31) == 0)
            words.Add(0u);
        if (visible)
            words[count >> 5] |= 1u << (count & 31);
        ++count;
    }
    // False once every recorded bit has been read: the ray is cast again.
    bool Next(bool& visible)
    {
        if (read >= count)
            return false;
        visible = (words[read >> 5] >> (read & 31)) & 1u;
        ++read;
        return true;
    }
    void Clear()
    {
        words.Clear();
        count = read = 0;
    }
};
