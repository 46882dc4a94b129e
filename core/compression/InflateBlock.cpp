// Block bodies: Huffman-coded symbols and stored bytes, decoded into the ring.
//
// The Huffman decoder has two paths with identical results. The fast path
// works on a copy of the BitBuffer's reading state while enough input is
// buffered for a whole length/distance pair, topping its accumulator up to 24
// bits and more from one unaligned word without bounds checks; the slow path
// decodes one symbol through BitBuffer calls, which refill the buffer from
// the source.
#include <algorithm>
#include <cstring>

#include "core/compression/DeflateCodes.h"
#include "core/compression/Inflate.h"
#include "core/system/Profiler.h"

namespace {

using DeflateCodes::kDistanceBase;
using DeflateCodes::kDistanceExtra;
using DeflateCodes::kLastLengthSymbol;
using DeflateCodes::kLengthBase;
using DeflateCodes::kLengthExtra;

constexpr int32_t kLastDistanceSymbol = 29;

// Fast path refills: at most four per symbol pair (literal/length code,
// length extra bits, distance code, distance extra bits), each taking up to
// three bytes and reading a word from where it starts.
constexpr int32_t kFastInputBytes = 16;
constexpr uint32_t kCodeBits = 15;                  // longest code
constexpr uint32_t kLengthExtraBits = 5;
constexpr uint32_t kDistanceExtraBits = 13;
constexpr uint32_t kRefilledBits = 24;              // the fewest a refill leaves
static_assert(kCodeBits <= kRefilledBits && kLengthExtraBits <= kRefilledBits && kDistanceExtraBits <= kRefilledBits,
              "one refill covers any one code or extra-bits field");
// The fast path always holds at least 15 bits, so it indexes every table with 10 of
// them: a table with shorter codes repeats its entries over all 1024 slots.
constexpr uint32_t kLookupIndexMask = HuffmanDecodeTable::kLookupSlots - 1;
// A lookup entry is a direct literal when it is not negative and its symbol
// is below 256: only the length bits (11 and up) may be set.
constexpr int32_t kDirectLiteralTest = ~((0xF << HuffmanDecodeTable::kLengthShift) | 0xFF);
// A literal step of Inflate::literalSteps_ for an entry that is no direct literal.
constexpr uint32_t kNoLiteralStep = 0x80000000u;

// Base and extra bits of each length and distance symbol in one word: base | extra << 16.
constexpr auto kLengthInfo = [] {
    struct Table { uint32_t info[DeflateCodes::kLengthSymbolCount]; } table{};
    for (int32_t i = 0; i < DeflateCodes::kLengthSymbolCount; ++i)
        table.info[i] = kLengthBase[i] | uint32_t(kLengthExtra[i]) << 16;
    return table;
}();
constexpr auto kDistanceInfo = [] {
    struct Table { uint32_t info[DeflateCodes::kDistanceSymbolCount]; } table{};
    for (int32_t i = 0; i < DeflateCodes::kDistanceSymbolCount; ++i)
        table.info[i] = kDistanceBase[i] | uint32_t(kDistanceExtra[i]) << 16;
    return table;
}();

// The least multiple of distances 2..7 that is at least a word.
constexpr int32_t kPatternStep[8] = {0, 0, 8, 9, 8, 10, 12, 14};

[[gnu::always_inline]] inline void Copy8(uint8_t* to, const uint8_t* from) { memcpy(to, from, 8); }

enum ItemKind : int32_t { kItemLiteral, kItemMatch, kItemEndOfBlock, kItemInvalid };

// The reading state of the fast path, kept in locals: bits are added from
// whole words without bounds checks while enough input is buffered.
struct FastInput {
    const uint8_t* in;
    uint32_t acc;
    uint32_t n;                                     // 0..31 counted bits; the bits above are input too, or 0

    // Without a branch: a word is read always and as many of its whole bytes
    // counted as fit, leaving n at 24 to 31. The uncounted bits above n are the
    // start of the next byte, which the next refill puts in the same place.
    [[gnu::always_inline]] void Refill()
    {
        uint32_t word;
        memcpy(&word, in, 4);
        acc |= word << n;
        in += (n ^ 31) >> 3;                        // 31 - n, for n of 0 to 31, with no register for the 31
        n |= kRefilledBits;
    }
    // The state for the BitBuffer, which keeps no bits above the counted ones.
    uint32_t CountedBits() const { return acc & ((1u << n) - 1); }
    [[gnu::always_inline]] uint32_t Take(uint32_t bits)
    {
        const uint32_t value = acc & ((1u << bits) - 1);
        acc >>= bits;
        n -= bits;
        return value;
    }
};

// A code longer than the lookup: its first bits named a tree node, from which
// the rest is read one bit at a time. Returns the symbol (-1 for a pattern
// without a code, or a never-valid symbol) in the low 16 bits and the code's
// length above them. Takes the bits by value so that the caller's stay in
// registers.
[[gnu::noinline]] int32_t LongCode(const HuffmanDecodeTable& table, int32_t entry, uint32_t acc)
{
    const HuffmanDecodeTable::Node* nodes = table.nodes.items;
    int32_t length = table.lookupBits;
    acc >>= length;
    int32_t node = -2 - entry;
    for (;;) {
        node = nodes[node].child[acc & 1];
        acc >>= 1;
        ++length;
        if (node < 0)
            return length << 16 | 0xFFFF;
        const HuffmanDecodeTable::Node& here = nodes[node];
        if (here.value >= 0 || (here.child[0] < 0 && here.child[1] < 0))
            return length << 16 | (here.value & 0xFFFF);
    }
}

// The symbol of a lookup entry, its code consumed; -1 for no code.
[[gnu::always_inline]] inline int32_t SymbolOf(const HuffmanDecodeTable& table, int32_t entry, FastInput& input)
{
    if (entry >= 0) {
        input.Take(uint32_t(entry) >> HuffmanDecodeTable::kLengthShift);
        return entry & HuffmanDecodeTable::kSymbolMask;
    }
    if (entry == -1)
        return -1;
    const int32_t code = LongCode(table, entry, input.acc);
    input.Take(uint32_t(code) >> 16);
    return int16_t(code);
}

// The symbol of the next code, consumed; -1 for no code. The accumulator holds 15 bits or more.
[[gnu::always_inline]] inline int32_t DecodeSymbol(const HuffmanDecodeTable& table, FastInput& input)
{
    return SymbolOf(table, table.lookup[input.acc & kLookupIndexMask], input);
}

// The length and distance after a length symbol (index = symbol - 257).
[[gnu::always_inline]] inline bool DecodeMatch(const HuffmanDecodeTable& distances, uint32_t lengthIndex,
                                               FastInput& input, int32_t& length, int32_t& distance)
{
    const uint32_t lengthInfo = kLengthInfo.info[lengthIndex];
    input.Refill();
    length = int32_t(lengthInfo & 0xFFFF) + int32_t(input.Take(lengthInfo >> 16));
    input.Refill();
    const int32_t distanceSymbol = DecodeSymbol(distances, input);
    if (uint32_t(distanceSymbol) > uint32_t(kLastDistanceSymbol))
        return false;
    const uint32_t distanceInfo = kDistanceInfo.info[distanceSymbol];
    input.Refill();
    distance = int32_t(distanceInfo & 0xFFFF) + int32_t(input.Take(distanceInfo >> 16));
    return true;
}

// One literal (value = the byte) or match (value = length, and distance).
int32_t DecodeItem(const HuffmanDecodeTable& literals, const HuffmanDecodeTable& distances, FastInput& input,
                   int32_t& value, int32_t& distance)
{
    input.Refill();
    const int32_t symbol = DecodeSymbol(literals, input);
    if (uint32_t(symbol) < 256) {
        value = symbol;
        return kItemLiteral;
    }
    if (symbol == DeflateCodes::kEndOfBlock)
        return kItemEndOfBlock;
    const uint32_t lengthIndex = uint32_t(symbol - DeflateCodes::kFirstLengthSymbol);
    if (lengthIndex > uint32_t(kLastLengthSymbol - DeflateCodes::kFirstLengthSymbol))
        return kItemInvalid;
    return DecodeMatch(distances, lengthIndex, input, value, distance) ? kItemMatch : kItemInvalid;
}

// Copies a match forward within the ring, neither end wrapping. Whole words
// may run up to 16 bytes past the match's end (see Inflate::kRingSize).
[[gnu::always_inline]] inline void CopyForward(uint8_t* out, const uint8_t* from, int32_t distance, int32_t length)
{
    if (distance >= 8) {
        uint8_t* const end = out + length;
        do {
            Copy8(out, from);
            out += 8;
            from += 8;
        } while (out < end);
    } else if (distance == 1) {
        memset(out, *from, size_t(length));
    } else {
        // A short distance repeats its pattern: the first 16 bytes in order,
        // each from `distance` back, then words from a multiple of the
        // distance at least a word back.
#pragma GCC unroll 16
        for (int32_t i = 0; i < 16; ++i)
            out[i] = from[i];
        const int32_t step = kPatternStep[distance];
        for (uint8_t* p = out + 16; p < out + length; p += 8)
            Copy8(p, p - step);
    }
}

// Copies a match whose source wraps around the ring's end or whose
// destination does; returns the new write index. Pieces end at the ring's end
// and are no longer than the distance, so each reads only bytes written
// before it.
[[gnu::noinline]] int32_t RingCopy(uint8_t* window, int32_t to, int32_t distance, int32_t length)
{
    if (to >= distance && to + length <= Inflate::kRingSize) {
        CopyForward(window + to, window + to - distance, distance, length);
        return (to + length) & Inflate::kRingMask;
    }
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

// Literals, two or three a turn, while out is below outStop: the caller has
// made sure that every turn that starts there is inside both limits (a turn
// that completes writes two bytes or more and takes at most three input
// bytes). The last turn may pass the output limit by two bytes, as a match
// passes it by its length. True when it stopped at the start of a turn,
// before a code that is not a literal, still inside the limits; false
// otherwise.
[[gnu::always_inline]] inline bool DecodeLiteralRun(const uint32_t* literalSteps, FastInput& bits, uint8_t*& out,
                                                    const uint8_t* outStop)
{
    while (out < outStop) {
        bits.Refill();
        const uint32_t step = literalSteps[bits.acc & kLookupIndexMask];
        if (step == kNoLiteralStep)
            return true;
        bits.Take(step & 31);
        *out++ = uint8_t(step >> 8);
        // At least 14 bits remain (24 less a looked-up code's 10 at most):
        // a second literal needs no refill.
        const uint32_t next = literalSteps[bits.acc & kLookupIndexMask];
        if (next == kNoLiteralStep)
            return false;
        bits.Take(next & 31);
        *out++ = uint8_t(next >> 8);
        // The refill's word left 12 bits or more above the two codes, enough
        // to look up a third, which is taken when the counted bits hold it.
        const uint32_t third = literalSteps[bits.acc & kLookupIndexMask];
        if (third != kNoLiteralStep && (third & 31) <= bits.n) {
            bits.Take(third & 31);
            *out++ = uint8_t(third >> 8);
        }
    }
    return false;
}

// Decodes items into the ring until the output reaches outEnd, the input
// passes inLast or the block ends. Every item starts at least 258 bytes
// before the ring's end. Returns kItemLiteral when a limit was reached.
// Not inlined: in a function of its own it keeps the frame pointer's
// register for the decoding state.
[[gnu::noinline]] int32_t DecodeRun(const HuffmanDecodeTable& literals, const uint32_t* literalSteps,
                                    const HuffmanDecodeTable& distances, FastInput& input, uint8_t* window,
                                    uint8_t*& outRef, const uint8_t* outEnd, const uint8_t* inLast)
{
    const int16_t* const lookup = literals.lookup;
    FastInput bits = input;
    uint8_t* out = outRef;
    int32_t result = kItemLiteral;
    // One test for both limits: the sign of (out - outEnd) & ~(inLast - in)
    // is set while out < outEnd and in <= inLast.
    while (((out - outEnd) & ~(inLast - bits.in)) < 0) {
        // Mostly literals, as in image rows: runs without the limit tests
        // for as many turns as surely fit (two bytes out a turn, and four
        // input bytes counted for its three, a shift rather than a division).
        const uint8_t* const outStop = std::min<const uint8_t*>(outEnd, out + 2 * (((inLast - bits.in) >> 2) + 1));
        if (!DecodeLiteralRun(literalSteps, bits, out, outStop))
            continue;
        const int32_t entry = lookup[bits.acc & kLookupIndexMask];
        const int32_t symbol = SymbolOf(literals, entry, bits);
        const uint32_t lengthIndex = uint32_t(symbol - DeflateCodes::kFirstLengthSymbol);
        if (lengthIndex > uint32_t(kLastLengthSymbol - DeflateCodes::kFirstLengthSymbol)) {
            if (uint32_t(symbol) < 256) {
                *out++ = uint8_t(symbol);
                continue;
            }
            result = symbol == DeflateCodes::kEndOfBlock ? kItemEndOfBlock : kItemInvalid;
            break;
        }
        int32_t length = 0, distance = 0;
        if (!DecodeMatch(distances, lengthIndex, bits, length, distance)) {
            result = kItemInvalid;
            break;
        }
        const uint8_t* from = out - distance;
        if (from < window) {
            // The source wraps around the ring's end (or lies before the stream's start).
            RingCopy(window, int32_t(out - window), distance, length);
            out += length;
            continue;
        }
        CopyForward(out, from, distance, length);
        out += length;
    }
    input = bits;
    outRef = out;
    return result;
}

}  // namespace

void Inflate::CopyMatch(int32_t distance, int32_t length)
{
    writePos_ = RingCopy(window_.items, writePos_, distance, length);
}

void Inflate::PrepareLiteralSteps()
{
    for (int32_t i = 0; i < HuffmanDecodeTable::kLookupSlots; ++i) {
        const int32_t entry = literals_->lookup[i];
        literalSteps_[i] = (entry & kDirectLiteralTest) == 0
                               ? uint32_t(entry) >> HuffmanDecodeTable::kLengthShift | uint32_t(entry & 0xFF) << 8
                               : kNoLiteralStep;
    }
}

bool Inflate::CompressedBlock(int32_t& budget)
{
    ProfileScope scope("Inflate::CompressedBlock");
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
        int32_t result = kItemLiteral;
        const int32_t room = kRingSize - DeflateCodes::kMaxMatch - writePos_;
        if (room <= 0) {
            // Near the ring's end every write wraps.
            int32_t value = 0, distance = 0;
            result = DecodeItem(*literals_, *distances_, input, value, distance);
            if (result == kItemLiteral) {
                window[writePos_] = uint8_t(value);
                writePos_ = (writePos_ + 1) & kRingMask;
                --budget;
            } else if (result == kItemMatch) {
                CopyMatch(distance, value);
                budget -= value;
            }
        } else {
            uint8_t* const start = window + writePos_;
            uint8_t* out = start;
            result = DecodeRun(*literals_, literalSteps_, *distances_, input, window, out,
                               start + (budget < room ? budget : room), state.end - kFastInputBytes);
            budget -= int32_t(out - start);
            writePos_ = int32_t(out - window) & kRingMask;
        }
        bits_.SetReadState({input.in, state.end, input.CountedBits(), input.n});
        if (result == kItemEndOfBlock)
            state_ = afterBlock_;
        if (result == kItemEndOfBlock || result == kItemInvalid)
            return result == kItemEndOfBlock;
    }
    return true;
}

bool Inflate::DecodeSlow(const HuffmanDecodeTable& table, int32_t& symbol)
{
    // A code that the bits at hand cover is read through the lookup (bits
    // past the end of the input read as zeros, so its length must be checked).
    uint32_t available = 0;
    const uint32_t peek = bits_.PeekBits(HuffmanDecodeTable::kMaxCodeLength, available);
    const int32_t entry = table.lookup[peek & (HuffmanDecodeTable::kLookupSlots - 1)];
    if (entry >= 0 && uint32_t(entry >> HuffmanDecodeTable::kLengthShift) <= available) {
        uint32_t skipped = 0;
        bits_.ReadBits(entry >> HuffmanDecodeTable::kLengthShift, skipped);
        symbol = entry & HuffmanDecodeTable::kSymbolMask;
        return true;
    }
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
    if (!DecodeSlow(*literals_, symbol))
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
    if (!DecodeSlow(*distances_, distanceSymbol) || distanceSymbol > kLastDistanceSymbol)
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
        int32_t n = storedLeft_ < budget ? int32_t(storedLeft_) : budget;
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
