#pragma once
// An element that owns heap memory and counts its lives: a byte copy in place
// of a move shows up as a double free or a wrong live count.
#include <cstdint>

struct TrackedElement {
    static inline int32_t constructed = 0;
    static inline int32_t destroyed = 0;
    static int32_t Live() { return constructed - destroyed; }
    static void ResetCounts() { constructed = destroyed = 0; }

    TrackedElement() : value(new int32_t(0)) { ++constructed; }
    explicit TrackedElement(int32_t v) : value(new int32_t(v)) { ++constructed; }
    TrackedElement(const TrackedElement& o) : value(new int32_t(*o.value)) { ++constructed; }
    TrackedElement(TrackedElement&& o) : value(o.value) { o.value = new int32_t(-1); ++constructed; }
    TrackedElement& operator=(const TrackedElement& o) { *value = *o.value; return *this; }
    TrackedElement& operator=(TrackedElement&& o)
    {
        int32_t* t = value;
        value = o.value;
        o.value = t;
        return *this;
    }
    ~TrackedElement() { delete value; ++destroyed; }
    bool operator==(const TrackedElement& o) const { return *value == *o.value; }

    int32_t Value() const { return *value; }

    int32_t* value;
};
