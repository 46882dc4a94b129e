#pragma once
// HuffmanEncodeTable: a length-limited prefix code for DEFLATE (RFC 1951)
// built from symbol frequencies, and its canonical codes.
//
// The lengths come from a Huffman tree merged through a binary min-heap under
// fixed tie rules; a tree deeper than the limit is reshaped by moving leaves
// up until it fits. Both steps are exact, so equal frequencies always give
// equal codes and therefore equal compressed output.
#include <cstdint>

#include "core/containers/Array.h"

class HuffmanEncodeTable {
public:
    struct Code {
        uint16_t code;                               // canonical code, bit-reversed for LSB-first output
        uint8_t length;                              // 0: the symbol has no code
        uint8_t spare;
    };

    // Lengths into codes, none above limit; symbols that take no part get 0.
    // At least two symbols always take part.
    void BuildLengths(const int32_t* frequencies, int32_t n, int32_t limit);
    // Canonical codes from given lengths; false when n <= 0, a length exceeds
    // 15, or the lengths are over-subscribed.
    bool AssignCodes(const uint8_t* lengths, int32_t n);
    bool Build(const int32_t* frequencies, int32_t n, int32_t limit);

    const Code& operator[](int32_t symbol) const { return codes[symbol]; }
    int32_t Count() const { return codes.count; }

    Array<Code> codes;

private:
    struct Node {
        int32_t parent;                              // -1 at the root
        int32_t child0;                              // -1 for a leaf
        int32_t child1;
        int32_t symbol;                              // -1 for an inner node
    };
    struct Used {
        uint32_t weight;
        int32_t symbol;
        int32_t node;
    };
    struct Depth {
        uint16_t used;                               // index into used
        uint8_t depth;
        uint8_t spare;
    };
    struct HeapEntry {
        uint32_t weight;
        int32_t tie;                                 // the symbol of a leaf; 65536 for a merged node (never negative)
        int32_t node;
    };

    void CollectUsed(const int32_t* frequencies, int32_t n);
    void BuildTree();
    void HeapPush(const HeapEntry& entry);
    HeapEntry HeapPop();
    int32_t LeafDepth(int32_t node) const;
    static constexpr int32_t kMaxNodes = 2 * 512;    // leaves and merged nodes of the largest alphabet
    void LimitDepth(int32_t limit);
    int32_t Sibling(int32_t node) const;
    void ReplaceChild(int32_t parent, int32_t from, int32_t to);
    int32_t DepthIndexOf(int32_t usedIndex) const;
    void SetDepth(int32_t depthIndex, int32_t depth);

    Array<Node> nodes;
    int32_t root = -1;
    Array<Used> used;
    Array<Depth> depths;
    Array<HeapEntry> heap;
};
