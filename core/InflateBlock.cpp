// Block bodies: Huffman-coded symbols and stored bytes, decoded into the ring.
//
// The Huffman decoder has two paths with identical results. The fast path
// works on a copy of the BitBuffer's reading state while enough input is
// buffered for a whole length/distance pair, refilling its accumulator two
// bytes at a time without bounds checks; the slow path decodes one symbol
// through BitBuffer calls, which refill the buffer from the source.
#include <cstring>

#include "core/DeflateCodes.h"
#include "core/Inflate.h"

namespace {

using DeflateCodes::kDistanceBase;
using DeflateCodes::kDistanceExtra;
using DeflateCodes::kLengthBase;
using DeflateCodes::kLengthExtra;

constexpr int32_t kLastLengthSymbol = 285;
constexpr int32_t kLastDistanceSymbol = 29;
constexpr int32_t kBlockCopyMinimum = 16;           // shorter matches are copied byte by byte

// Fast path refills: at most four per symbol pair (literal/length code,
// length extra bits, distance code, distance extra bits), two bytes each.
constexpr int32_t kFastInputBytes = 8;
constexpr uint32_t kCodeBits = 15;                  // longest code
constexpr uint32_t kLengthExtraBits = 5;
constexpr uint32_t kDistanceExtraBits = 13;
// The fast path always holds 15 bits, so it indexes every table with 10 of
// them: a table with shorter codes repeats its entries over all 1024 slots.
constexpr uint32_t kLookupIndexMask = (1u << HuffmanDecodeTable::kMaxLookupBits) - 1;
// A lookup entry is a direct literal when it is not negative and its symbol
// is below 256: only the length bits (11 and up) may be set.
constexpr int32_t kDirectLiteralTest = ~((0xF << HuffmanDecodeTable::kLengthShift) | 0xFF);

enum ItemKind : int32_t { kLiteral, kMatch, kEndOfBlock, kInvalid };

// The rest of a code longer than the lookup, one bit at a time from the node
// its first bits reach: the symbol (-1 for a pattern without a code) in the
// low 16 bits, the bits used above them.
int32_t WalkTree(const HuffmanDecodeTable::Node* nodes, int32_t node, uint32_t acc)
{
    for (int32_t used = 1;; ++used, acc >>= 1) {
        node = nodes[node].child[acc & 1];
        int32_t symbol = -1;
        if (node >= 0 && nodes[node].value < 0 && (nodes[node].child[0] >= 0 || nodes[node].child[1] >= 0))
            continue;                                // an inner node
        if (node >= 0)
            symbol = nodes[node].value;              // -1 for a symbol that is never valid
        return (used << 16) | (symbol & 0xFFFF);
    }
}

// The reading state of the fast path, kept in locals: bits are added two
// bytes at a time without bounds checks while enough input is buffered.
struct FastInput {
    const uint8_t* in;
    uint32_t acc;
    uint32_t n;

    [[gnu::always_inline]] void Need(uint32_t bits)
    {
        if (n < bits) {
            acc |= (uint32_t(in[0]) | uint32_t(in[1]) << 8) << n;
            in += 2;
            n += 16;
        }
    }
    [[gnu::always_inline]] uint32_t Take(uint32_t bits)
    {
        const uint32_t value = acc & ((1u << bits) - 1);
        acc >>= bits;
        n -= bits;
        return value;
    }
};

// The symbol of a lookup entry, its bits consumed; -1 for no code.
[[gnu::always_inline]] inline int32_t SymbolOf(const HuffmanDecodeTable& table, int32_t entry, FastInput& input)
{
    if (entry >= 0) {
        input.Take(uint32_t(entry) >> HuffmanDecodeTable::kLengthShift);
        return entry & HuffmanDecodeTable::kSymbolMask;
    }
    if (entry == -1)
        return -1;
    input.Take(table.lookupBits);
    const int32_t walked = WalkTree(table.nodes.items, -2 - entry, input.acc);
    input.Take(uint32_t(walked) >> 16);
    return int16_t(walked);
}

// The match after its length symbol: value = length, and distance.
[[gnu::always_inline]] inline int32_t DecodeMatch(const HuffmanDecodeTable& distances, int32_t symbol, FastInput& input, int32_t& value,
                           int32_t& distance)
{
    if (symbol == DeflateCodes::kEndOfBlock)
        return kEndOfBlock;
    if (symbol < 0 || symbol > kLastLengthSymbol)
        return kInvalid;
    const int32_t lengthIndex = symbol - DeflateCodes::kFirstLengthSymbol;
    value = kLengthBase[lengthIndex];
    if (const uint32_t extra = kLengthExtra[lengthIndex]) {
        input.Need(kLengthExtraBits);
        value += int32_t(input.Take(extra));
    }
    input.Need(kCodeBits);
    const int32_t distanceSymbol = SymbolOf(distances, distances.lookup[input.acc & kLookupIndexMask], input);
    if (uint32_t(distanceSymbol) > uint32_t(kLastDistanceSymbol))
        return kInvalid;
    distance = kDistanceBase[distanceSymbol];
    if (const uint32_t extra = kDistanceExtra[distanceSymbol]) {
        input.Need(kDistanceExtraBits);
        distance += int32_t(input.Take(extra));
    }
    return kMatch;
}

// One literal (value = the byte) or match.
[[gnu::always_inline]] inline int32_t DecodeItem(const HuffmanDecodeTable& literals, const HuffmanDecodeTable& distances, FastInput& input,
                          int32_t& value, int32_t& distance)
{
    input.Need(kCodeBits);
    const int32_t symbol = SymbolOf(literals, literals.lookup[input.acc & kLookupIndexMask], input);
    if (uint32_t(symbol) < 256) {
        value = symbol;
        return kLiteral;
    }
    return DecodeMatch(distances, symbol, input, value, distance);
}

// Copies a match whose source or destination wraps around the ring's end;
// returns the new write index. Pieces end at the ring's end and are no
// longer than the distance, so each reads only bytes written before it.
int32_t RingCopy(uint8_t* window, int32_t to, int32_t distance, int32_t length)
{
    while (length > 0) {
        const int32_t at = (to - distance) & Inflate::kRingMask;
        int32_t piece = length < distance ? length : distance;
        if (piece > Inflate::kRingSize - at)
            piece = Inflate::kRingSize - at;
        if (piece > Inflate::kRingSize - to)
            piece = Inflate::kRingSize - to;
        memmove(window + to, window + at, size_t(piece));
        to = (to + piece) & Inflate::kRingMask;
        length -= piece;
    }
    return to;
}

// A match into the ring that does not reach past its end.
[[gnu::always_inline]] inline void CopyLinear(uint8_t* window, uint8_t* out, int32_t distance, int32_t length)
{
    const uint8_t* from = out - distance;
    if (from < window) {
        // The source wraps around the ring's end (or lies before the stream's start).
        RingCopy(window, int32_t(out - window), distance, length);
    } else if (distance >= length && length >= kBlockCopyMinimum) {
        memcpy(out, from, size_t(length));
    } else if (distance == 1) {
        memset(out, *from, size_t(length));
    } else {
        // Forward, so a distance shorter than the length repeats the pattern.
        for (int32_t i = 0; i < length; ++i)
            out[i] = from[i];
    }
}

// The item whose lookup entry is not a direct literal: a literal of a long
// code, a match (copied), the end of the block or an error. Kept out of the
// literal loop so that its state stays in registers.
[[gnu::noinline]] int32_t DecodeOther(const HuffmanDecodeTable& literals, const HuffmanDecodeTable& distances,
                                      int32_t entry, FastInput& input, uint8_t* window, uint8_t*& out)
{
    const int32_t symbol = SymbolOf(literals, entry, input);
    if (uint32_t(symbol) < 256) {
        *out++ = uint8_t(symbol);
        return kLiteral;
    }
    int32_t length = 0, distance = 0;
    const int32_t result = DecodeMatch(distances, symbol, input, length, distance);
    if (result != kMatch)
        return result;
    CopyLinear(window, out, distance, length);
    out += length;
    return kLiteral;
}

// Decodes items into the ring until the output reaches outEnd, the input
// passes inLast or the block ends; no match may reach past the ring's end.
// Returns kLiteral when a limit was reached.
int32_t DecodeRun(const HuffmanDecodeTable& literals, const HuffmanDecodeTable& distances, FastInput& input,
                  uint8_t* window, uint8_t*& outRef, const uint8_t* outEnd, const uint8_t* inLast)
{
    const int16_t* const lookup = literals.lookup;
    const uint8_t* in = input.in;
    uint32_t acc = input.acc;
    uint32_t n = input.n;
    uint8_t* out = outRef;
    int32_t result = kLiteral;
    while (out < outEnd && in <= inLast) {
        if (n < kCodeBits) {
            acc |= (uint32_t(in[0]) | uint32_t(in[1]) << 8) << n;
            in += 2;
            n += 16;
        }
        const int32_t entry = lookup[acc & kLookupIndexMask];
        if ((entry & kDirectLiteralTest) == 0) {
            const uint32_t length = uint32_t(entry) >> HuffmanDecodeTable::kLengthShift;
            acc >>= length;
            n -= length;
            *out++ = uint8_t(entry);
            continue;
        }
        FastInput state{in, acc, n};
        result = DecodeOther(literals, distances, entry, state, window, out);
        in = state.in;
        acc = state.acc;
        n = state.n;
        if (result != kLiteral)
            break;
    }
    input = {in, acc, n};
    outRef = out;
    return result;
}

}  // namespace

void Inflate::CopyMatch(int32_t distance, int32_t length)
{
    writePos_ = RingCopy(window_.items, writePos_, distance, length);
}

bool Inflate::CompressedBlock(int32_t& budget)
{
    uint8_t* const window = window_.items;
    while (budget > 0) {
        const BitBuffer::ReadState state = bits_.GetReadState();
        if (state.end - state.cursor < kFastInputBytes) {
            const int32_t result = DecodeSymbolSlow(budget);
            if (result <= 0)
                return result == 0;
            continue;
        }
        FastInput input{state.cursor, state.accumulator, state.bitCount};
        int32_t result = kLiteral;
        // Symbols start only where the longest match still ends inside the
        // ring; near its end each write wraps.
        const int32_t room = kRingSize - DeflateCodes::kMaxMatch - writePos_;
        if (room <= 0) {
            int32_t value = 0, distance = 0;
            result = DecodeItem(literalTable_, distanceTable_, input, value, distance);
            if (result == kLiteral) {
                window[writePos_] = uint8_t(value);
                writePos_ = (writePos_ + 1) & kRingMask;
                --budget;
            } else if (result == kMatch) {
                CopyMatch(distance, value);
                budget -= value;
            }
        } else {
            uint8_t* const start = window + writePos_;
            uint8_t* out = start;
            result = DecodeRun(literalTable_, distanceTable_, input, window, out, start + (budget < room ? budget : room),
                               state.end - kFastInputBytes);
            budget -= int32_t(out - start);
            writePos_ = int32_t(out - window) & kRingMask;
        }
        bits_.SetReadState({input.in, state.end, input.acc, input.n});
        if (result == kEndOfBlock)
            state_ = afterBlock_;
        if (result == kEndOfBlock || result == kInvalid)
            return result == kEndOfBlock;
    }
    return true;
}

bool Inflate::DecodeSlow(const HuffmanDecodeTable& table, int32_t& symbol)
{
    // Canonical codes of one length are consecutive numbers, read from their
    // first bit: at each length the code so far either falls among that
    // length's codes or continues.
    int32_t code = 0, first = 0, index = 0;
    for (int32_t length = 1; length <= HuffmanDecodeTable::kMaxCodeLength; ++length) {
        uint32_t bit = 0;
        if (!bits_.ReadBits(1, bit))
            return false;
        code |= int32_t(bit);
        const int32_t count = table.lengthCount[length];
        if (code - first < count) {
            symbol = table.sorted[index + code - first];
            return true;
        }
        index += count;
        first = (first + count) << 1;
        code <<= 1;
    }
    return false;
}

int32_t Inflate::DecodeSymbolSlow(int32_t& budget)
{
    int32_t symbol = 0;
    if (!DecodeSlow(literalTable_, symbol))
        return -1;
    if (symbol < 256) {
        window_[writePos_] = uint8_t(symbol);
        writePos_ = (writePos_ + 1) & kRingMask;
        --budget;
        return 1;
    }
    if (symbol == DeflateCodes::kEndOfBlock) {
        state_ = afterBlock_;
        return 0;
    }
    if (symbol > kLastLengthSymbol)
        return -1;
    const int32_t lengthIndex = symbol - DeflateCodes::kFirstLengthSymbol;
    uint32_t extra = 0;
    if (kLengthExtra[lengthIndex] && !bits_.ReadBits(kLengthExtra[lengthIndex], extra))
        return -1;
    const int32_t length = kLengthBase[lengthIndex] + int32_t(extra);
    int32_t distanceSymbol = 0;
    if (!DecodeSlow(distanceTable_, distanceSymbol) || distanceSymbol > kLastDistanceSymbol)
        return -1;
    extra = 0;
    if (kDistanceExtra[distanceSymbol] && !bits_.ReadBits(kDistanceExtra[distanceSymbol], extra))
        return -1;
    CopyMatch(kDistanceBase[distanceSymbol] + int32_t(extra), length);
    budget -= length;
    return 1;
}

bool Inflate::StoredHeader()
{
    uint32_t length = 0, complement = 0;
    if (!bits_.ReadBits(16, length) || !bits_.ReadBits(16, complement) || (length ^ 0xFFFF) != complement)
        return false;
    storedLeft_ = int32_t(length);
    state_ = StateStoredCopy;
    return true;
}

bool Inflate::StoredCopy(int32_t& budget)
{
    uint8_t* const window = window_.items;
    while (storedLeft_ > 0 && budget > 0) {
        // Whole bytes still in the accumulator come first; an empty buffer refills.
        if (bits_.AccumulatedBits() >= 8 || bits_.BufferedCount() == 0) {
            uint8_t byte = 0;
            if (!bits_.ReadByte(byte))
                return false;
            window[writePos_] = byte;
            writePos_ = (writePos_ + 1) & kRingMask;
            --storedLeft_;
            --budget;
            continue;
        }
        int32_t n = storedLeft_ < budget ? storedLeft_ : budget;
        if (n > bits_.BufferedCount())
            n = bits_.BufferedCount();
        if (n > kRingSize - writePos_)
            n = kRingSize - writePos_;
        memcpy(window + writePos_, bits_.BufferedBytes(), size_t(n));
        bits_.Skip(n);
        writePos_ = (writePos_ + n) & kRingMask;
        storedLeft_ -= n;
        budget -= n;
    }
    if (storedLeft_ == 0)
        state_ = afterBlock_;
    return true;
}
