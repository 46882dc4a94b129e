#pragma once
// HuffmanDecodeTable: one canonical DEFLATE code (RFC 1951) ready for
// decoding, three ways:
//
//   lookup   a direct table over the next lookupBits input bits (least
//            significant bit first). An entry is
//              symbol + (length << 11)  a code of that length (<= lookupBits);
//              -1                       no code starts with these bits;
//              -2 - node                a longer code: continue one bit at a
//                                       time from that node.
//            Its 1024 slots repeat the first lookupSize entries, so that a
//            decoder holding enough bits may always index it with 10 of them.
//   nodes    the tails of codes longer than lookupBits, as binary trees below
//            the lookup entries that name them; a leaf's value is its symbol,
//            an inner node's -1, and an absent child is -1.
//   sorted   the symbols in code order with the count per length, for
//            decoding one bit at a time from the first bit.
//
// Literal/length symbols above 285 keep their codes but are never valid:
// decoders report them as errors when met (their tree leaves hold -1).
// Incomplete codes build; a bit pattern that no code uses fails when met.
#include <cstdint>

#include "core/containers/Array.h"

struct HuffmanDecodeTable {
    static constexpr int32_t kMaxCodeLength = 15;
    static constexpr int32_t kMaxSymbols = 288;
    static constexpr int32_t kMaxLookupBits = 10;
    static constexpr int32_t kLookupSlots = 1 << kMaxLookupBits;
    static constexpr int32_t kLengthShift = 11;      // lookup entry: symbol | length << 11
    static constexpr int32_t kSymbolMask = (1 << kLengthShift) - 1;

    struct Code {
        uint16_t reversed;                           // code bits in reading order
        uint8_t length;                              // 0: no code
        uint8_t spare;
    };
    struct Node {
        int32_t value;                               // symbol of a leaf; -1 inner, or a never-valid symbol
        int16_t child[2];                            // -1 absent
    };

    Array<Code> codes;
    Array<Node> nodes;
    int16_t lookup[kLookupSlots];
    int32_t lookupSize = 0;
    int32_t lookupMask = 0;
    uint8_t lookupBits = 0;                          // longest length, at most 10
    uint16_t lengthCount[kMaxCodeLength + 1] = {};   // codes per length
    uint16_t sorted[kMaxSymbols] = {};               // symbols by length, then symbol

    bool Reserve(int32_t codeCount, int32_t nodeCount);
    // Builds from one length per symbol (0 = unused). Fails on n <= 0 or
    // above 288, a length above 15, no code at all, an over-subscribed set, or
    // a literal/length set (n >= 256) without symbol 256.
    bool Build(const uint8_t* lengths, int32_t n);

private:
    bool FillLookup();
    bool AddLongCode(int32_t symbol, uint32_t reversed, int32_t length);
};
