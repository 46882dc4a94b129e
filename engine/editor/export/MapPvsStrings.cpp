/*
 * Packs each set into one reused scratch array, then follows the chain of entries under the bytes'
 * hash and compares length and content, so a hash collision can't merge different sets.
 */
#include "engine/editor/export/MapPvsStrings.h"

#include <cstring>

#include "core/containers/Hash.h"
#include "engine/compiler/PvsRuns.h"

void MapPvsStrings::Store(const BitSet& bits, int32_t& offset, int32_t& length)
{
    PackPvsRuns(bits, packed_);
    ++total;
    length = packed_.count;
    const uint32_t hash = HashBytes(packed_.items, size_t(packed_.count));
    offset = FindEqual(hash);
    if (offset >= 0) {
        ++merged;
        return;
    }
    offset = block_.count;
    block_.Append(packed_.items, packed_.count);
    // The old chain head is copied out before FindOrAdd touches the map; the new entry then
    // becomes the head and links to it.
    const int32_t* first = firstOfHash_.FindValue(hash);
    const int32_t next = first ? *first : -1;
    firstOfHash_.FindOrAdd(hash).Value() = stored_.Add(Stored{offset, length, next});
}

void MapPvsStrings::Append(const BitSet& bits, int32_t& offset, int32_t& length)
{
    PackPvsRuns(bits, packed_);
    offset = block_.count;
    length = packed_.count;
    // No entry is made in stored_, so a later Store won't share these bytes.
    block_.Append(packed_.items, packed_.count);
}

int32_t MapPvsStrings::FindEqual(uint32_t hash)
{
    const int32_t* first = firstOfHash_.FindValue(hash);
    for (int32_t s = first ? *first : -1; s >= 0; s = stored_[s].next) {
        const Stored& stored = stored_[s];
        if (stored.length == packed_.count &&
            (packed_.count == 0 || std::memcmp(block_.items + stored.offset, packed_.items, size_t(packed_.count)) == 0))
            return stored.offset;
    }
    return -1;
}
