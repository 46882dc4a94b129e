#pragma once
// MapPvsStrings: visibility sets packed into the compiled map's visibility
// block (PackPvsRuns), each distinct byte string stored once. A set whose
// packed bytes equal (length and content) a string stored before gets that
// string's offset; the counts feed the export's "pvs sets merged" line.
#include <cstdint>

#include "core/containers/Array.h"
#include "core/containers/BitSet.h"
#include "core/containers/HashMap.h"

class MapPvsStrings {
public:
    explicit MapPvsStrings(Array<uint8_t>& block) : block_(block) {}

    // The packed set's place in the block: shared when equal bytes are
    // stored already, else appended.
    void Store(const BitSet& bits, int32_t& offset, int32_t& length);
    // The packed set appended whatever the block holds; not counted.
    void Append(const BitSet& bits, int32_t& offset, int32_t& length);

    int32_t total = 0;                           // sets stored
    int32_t merged = 0;                          // of those, sets that shared a string

private:
    struct Stored {
        int32_t offset;
        int32_t length;
        int32_t next;                            // the next string of the same hash, -1 last
    };

    int32_t FindEqual(uint32_t hash);      // offset of a stored string equal to packed_, or -1

    Array<uint8_t>& block_;
    Array<uint8_t> packed_;
    HashMap<uint32_t, int32_t> firstOfHash_;     // hash -> into stored_
    Array<Stored> stored_;
};
