/*
 * Builds the decoding tables of one canonical code from its lengths. Build checks the lengths,
 * numbers the codes and sorts the symbols by length; FillLookup then walks that sorted list once,
 * writing short codes straight into the lookup and handing longer ones to AddLongCode, which grows
 * bit trees under lookup entries. A failed Build can leave the tables partly written, so they are
 * usable only after it returns true.
 */
#include "core/compression/HuffmanDecodeTable.h"

#include <cstring>

#include "core/compression/DeflateCodes.h"

bool HuffmanDecodeTable::Reserve(int32_t codeCount, int32_t nodeCount)
{
    return codes.Reserve(codeCount) && nodes.Reserve(nodeCount);
}

bool HuffmanDecodeTable::Build(const uint8_t* lengths, int32_t n)
{
    if (n <= 0 || n > kMaxSymbols || !codes.SetCount(n))
        return false;
    nodes.Clear();
    for (uint16_t& count : lengthCount)
        count = 0;
    int32_t longest = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (lengths[i] > kMaxCodeLength)
            return false;
        ++lengthCount[lengths[i]];
        if (lengths[i] > longest)
            longest = lengths[i];
    }
    if (longest == 0)
        return false;
    // Unused symbols were counted under length 0; left in, they would shift the first code and the
    // first sorted slot of length 1.
    lengthCount[0] = 0;
    // First code and first sorted slot of each length (RFC 1951 3.2.2).
    uint32_t next[kMaxCodeLength + 1] = {};
    uint16_t slot[kMaxCodeLength + 1] = {};
    int32_t left = 1;                                // codes still free at the current length
    for (int32_t length = 1; length <= kMaxCodeLength; ++length) {
        next[length] = (next[length - 1] + lengthCount[length - 1]) << 1;
        slot[length] = uint16_t(slot[length - 1] + lengthCount[length - 1]);
        // Lengths 1, 2, 2 leave 1 and then 0 codes free, a complete set; three codes of length 1
        // give 2 - 3 = -1 and fail.
        left = (left << 1) - lengthCount[length];
        if (left < 0)
            return false;                            // over-subscribed
    }
    if (n >= DeflateCodes::kEndOfBlock && lengths[DeflateCodes::kEndOfBlock] == 0)
        return false;

    lookupBits = uint8_t(longest < kMaxLookupBits ? longest : kMaxLookupBits);
    for (int32_t symbol = 0; symbol < n; ++symbol) {
        const int32_t length = lengths[symbol];
        codes[symbol] = {0, uint8_t(length), 0};
        if (length == 0)
            continue;
        codes[symbol].reversed = uint16_t(DeflateCodes::ReverseBits(next[length]++, length));
        sorted[slot[length]++] = uint16_t(symbol);
    }
    return FillLookup();
}

bool HuffmanDecodeTable::FillLookup()
{
    lookupSize = 1 << lookupBits;
    lookupMask = lookupSize - 1;
    // Length by length: the entries of the codes up to length L repeat every
    // 2^L slots, so the table doubles before the codes of the next length go in.
    lookup[0] = lookup[1] = -1;
    int32_t index = 0;
    // For codes 0, 10 and 11 of symbols A, B and C, length 1 gives A, -1. Doubling gives A, -1, A,
    // -1, and the reversed codes 1 and 3 then fill the gaps: A, B, A, C.
    for (int32_t length = 1; length <= lookupBits; ++length) {
        if (length > 1)
            memcpy(lookup + (1 << (length - 1)), lookup, sizeof(lookup[0]) << (length - 1));
        for (int32_t k = 0; k < lengthCount[length]; ++k) {
            const int32_t symbol = sorted[index++];
            // The largest length here is 10, and 10 << 11 plus a symbol fits in 15 bits, so the
            // entry stays positive and apart from the negative markers.
            lookup[codes[symbol].reversed] = int16_t(symbol | (length << kLengthShift));
        }
    }
    for (int32_t size = lookupSize; size < kLookupSlots; size *= 2)
        memcpy(lookup + size, lookup, sizeof(lookup[0]) * size_t(size));
    // The rest are longer than the lookup: trees below their first bits.
    for (int32_t length = lookupBits + 1; length <= kMaxCodeLength; ++length) {
        for (int32_t k = 0; k < lengthCount[length]; ++k) {
            const int32_t symbol = sorted[index++];
            if (!AddLongCode(symbol, codes[symbol].reversed, length))
                return false;
        }
    }
    return true;
}
bool HuffmanDecodeTable::AddLongCode(int32_t symbol, uint32_t reversed, int32_t length)
{
    // The first lookupBits bits pick the tree; the rest walk down it.
    int16_t& entry = lookup[reversed & uint32_t(lookupMask)];
    // The entry is -1 or names a tree. A short code here would be a prefix of this one, which the
    // over-subscription check in Build rules out.
    if (entry == -1) {
        const int32_t root = nodes.Add({-1, {-1, -1}});
        if (root < 0)
            return false;
        // Node 0 is stored as -2 and node 5 as -7, which keeps -1 free for an empty slot.
        entry = int16_t(-2 - root);
    }
    int32_t node = -2 - entry;
    reversed >>= lookupBits;
    // A 12-bit code under a 10-bit lookup takes two steps down, one for each remaining bit.
    for (int32_t i = lookupBits; i < length; ++i, reversed >>= 1) {
        const int32_t bit = int32_t(reversed & 1);
        int32_t child = nodes[node].child[bit];
        if (child < 0) {
            child = nodes.Add({-1, {-1, -1}});
            if (child < 0)
                return false;
            nodes[node].child[bit] = int16_t(child);
        }
        node = child;
    }
    nodes[node].value = symbol > DeflateCodes::kLastLengthSymbol ? -1 : symbol;
    return true;
}
