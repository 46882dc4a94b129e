#pragma once
// The child references of a loaded tree, claimed one by one. A node named by
// two children would be walked once per path to it, and the paths double
// with every shared level: each node may be named once at most.
#include <cstdint>

#include "core/containers/Array.h"

class TreeChildClaims {
public:
    bool Start(int32_t nodeCount)                  // false when the marks cannot be allocated
    {
        if (!named_.SetCount(nodeCount))
            return false;
        named_.Fill(0);
        return true;
    }

    // A node reference (in range, checked before) claimed for the first
    // time; a leaf or no child (negative) always passes.
    bool Claim(int32_t child)
    {
        if (child < 0)
            return true;
        if (named_[child] != 0)
            return false;
        named_[child] = 1;
        return true;
    }

private:
    Array<uint8_t> named_;
};
