// Blocks: code construction from the block's items, the choice of block
// type, and the writers of Huffman-coded and stored blocks.
//
// Passes that need the bytes of matches (literalized ones, stored blocks)
// replay the items: in the window while it still holds the block, else in
// the replay ring, rebuilt from the snapshot of the history before the block
// that the first slide after the block's start takes.
#include <cstring>
#include <optional>

#include "core/compression/Deflate.h"
#include "core/compression/DeflateCodes.h"

namespace {

using DeflateCodes::kCodeLengthCodes;
using DeflateCodes::kCodeLengthOrder;
using DeflateCodes::kDistanceExtra;
using DeflateCodes::kDistanceSymbolCount;
using DeflateCodes::kEndOfBlock;
using DeflateCodes::kFirstLengthSymbol;
using DeflateCodes::kLengthExtra;
using DeflateCodes::kLiteralLengthCodes;
using DeflateCodes::kMinMatch;

constexpr int32_t kRingMask = 65535;
constexpr int32_t kMaxStoredPiece = 65535;
constexpr int32_t kCodeLimit = 15;
constexpr int32_t kCodeLengthLimit = 7;
constexpr int32_t kRepeatExtraBits[3] = {2, 3, 7};  // symbols 16, 17, 18
// Bits a block may need per item (a length/distance pair with all extra
// bits; a literalized match costs no more) and for its header at most.
constexpr int32_t kItemBytesBound = 6;
constexpr int32_t kHeaderBytesBound = 4096;

// Length 3..258 to its length symbol's index (symbol - 257).
constexpr auto kLengthIndex = [] {
    struct Table { uint8_t index[259]; } table{};
    for (int32_t i = 0; i < DeflateCodes::kLengthSymbolCount; ++i) {
        const int32_t last = i + 1 < DeflateCodes::kLengthSymbolCount ? DeflateCodes::kLengthBase[i + 1] : 259;
        for (int32_t length = DeflateCodes::kLengthBase[i]; length < last; ++length)
            table.index[length] = uint8_t(i);
    }
    return table;
}();

// Distance 1..32768 to its symbol: directly below 257, by (distance - 1) >> 7 above.
constexpr auto kDistanceIndex = [] {
    struct Table { uint8_t low[256]; uint8_t high[256]; } table{};
    for (int32_t d = 1; d <= 256; ++d) {
        int32_t s = 0;
        while (s + 1 < kDistanceSymbolCount && DeflateCodes::kDistanceBase[s + 1] <= d)
            ++s;
        table.low[d - 1] = uint8_t(s);
    }
    for (int32_t h = 2; h < 256; ++h) {
        const int32_t d = (h << 7) + 1;
        int32_t s = 0;
        while (s + 1 < kDistanceSymbolCount && DeflateCodes::kDistanceBase[s + 1] <= d)
            ++s;
        table.high[h] = uint8_t(s);
    }
    return table;
}();

inline int32_t DistanceIndex(int32_t distance)
{
    return distance <= 256 ? kDistanceIndex.low[distance - 1] : kDistanceIndex.high[(distance - 1) >> 7];
}

// The first window position that a block starting at start may refer to.
inline int32_t HistoryStart(int32_t start) { return start > DeflateCodes::kWindowSize ? start - DeflateCodes::kWindowSize : 0; }

// Bits packed least significant first into a buffer sized beforehand.
struct BitPacker {
    uint8_t* const start;
    uint8_t* out;
    uint32_t acc = 0;
    uint32_t n = 0;

    explicit BitPacker(uint8_t* buffer) : start(buffer), out(buffer) {}
    void Put(uint32_t value, uint32_t count)         // count <= 16
    {
        acc |= value << n;
        n += count;
        while (n >= 8) {
            *out++ = uint8_t(acc);
            acc >>= 8;
            n -= 8;
        }
    }
    void Put(const HuffmanEncodeTable::Code& code) { Put(code.code, code.length); }
    int64_t Finish()                                 // bit count; the partial byte is stored
    {
        if (n)
            *out = uint8_t(acc);
        return int64_t(out - start) * 8 + n;
    }
};

// Reads the block's items from the symbol buffer in order.
struct ItemCursor {
    const uint8_t* p;
    int32_t index = 0;
    uint8_t flags = 0;

    // true for a match (distance, length), false for a literal (byte in length).
    bool Next(int32_t& distance, int32_t& length)
    {
        if ((index & 7) == 0)
            flags = *p++;
        const bool match = (flags >> (index & 7)) & 1;
        ++index;
        if (!match) {
            length = *p++;
            return false;
        }
        distance = (p[0] | p[1] << 8) + 1;
        length = p[2] + kMinMatch;
        p += 3;
        return true;
    }
};

}  // namespace

// The block's bytes, item by item. While the window still holds the block
// (no slide has moved its start out), they are read there in place;
// otherwise they are rebuilt in the replay ring from the snapshot's history.
class Deflate::Replay {
public:
    explicit Replay(Deflate& owner)
    {
        const int32_t inWindow = owner.blockStart_ - owner.blockSlide_;
        if (inWindow >= 0) {
            bytes_ = owner.window_.items;
            at_ = inWindow;
            mask_ = -1;
            return;
        }
        // Matches reach at most a window back from the block's start.
        bytes_ = owner.replay_.items;
        at_ = owner.blockStart_;
        mask_ = kRingMask;
        const int32_t from = HistoryStart(at_);
        memcpy(bytes_ + from, owner.blockSnapshot_.items + from, size_t(at_ - from));
    }
    void Literal(uint8_t byte)
    {
        if (mask_ == kRingMask)
            bytes_[at_] = byte;
        at_ = (at_ + 1) & mask_;
    }
    int32_t Match(int32_t distance, int32_t length)  // the index of the match's first byte
    {
        const int32_t start = at_;
        if (mask_ != kRingMask) {
            at_ += length;
            return start;
        }
        const int32_t from = (at_ - distance) & kRingMask;
        if (at_ + length <= kRingMask && from + length <= kRingMask && distance >= length) {
            memcpy(bytes_ + at_, bytes_ + from, size_t(length));
            at_ += length;
            return start;
        }
        for (int32_t i = 0; i < length; ++i) {
            bytes_[at_] = bytes_[(from + i) & kRingMask];
            at_ = (at_ + 1) & kRingMask;
        }
        return start;
    }
    uint8_t At(int32_t index) const { return bytes_[index & mask_]; }
    int32_t Position() const { return at_; }
    // A run of bytes from index: as many as lie before the ring's end.
    const uint8_t* Run(int32_t index, int32_t n, int32_t& first) const
    {
        first = (mask_ == kRingMask && n > 65536 - index) ? 65536 - index : n;
        return bytes_ + index;
    }
    const uint8_t* Start() const { return bytes_; }

private:
    uint8_t* bytes_;
    int32_t at_;
    int32_t mask_;                                   // kRingMask in the ring, all ones in the window
};

bool Deflate::FlushBlock()
{
    memset(literalize_.items, 0, size_t(literalize_.count) * sizeof(uint32_t));
    BuildBlockCodes();
    bool ok = false;
    switch (ChooseBlockType()) {
    case 0: {
        const int32_t bytes = matchBytes_ + literalCount_;
        const bool onePiece = bytes <= kMaxStoredPiece;
        ok = bits_.WriteBits((lastBlock_ && onePiece) ? 1 : 0, 3) && bits_.AlignToByte() && WriteStoredBlock();
        break;
    }
    case 1:
        ok = WriteHuffmanBlock(fixedLitLen_, fixedDist_, 1);
        break;
    default:
        ok = WriteHuffmanBlock(dynLitLen_, dynDist_, 2);
        break;
    }
    // The snapshot of the history is taken only when a slide would move it.
    blockStart_ = pending_.present ? pos_ - 1 : pos_;
    blockSlide_ = 0;
    StartBlock();
    return ok;
}

void Deflate::BuildBlockCodes()
{
    CountFrequencies();
    BuildCodesFromFrequencies();
}

void Deflate::BuildCodesFromFrequencies()
{
    dynLitLen_.Build(litLenFreq_, kLiteralLengthCodes, kCodeLimit);
    dynDist_.Build(distFreq_, kDistanceSymbolCount, kCodeLimit);
    hlit_ = kLiteralLengthCodes;
    while (hlit_ > kFirstLengthSymbol && dynLitLen_[hlit_ - 1].length == 0)
        --hlit_;
    hdist_ = kDistanceSymbolCount;
    while (hdist_ > 1 && dynDist_[hdist_ - 1].length == 0)
        --hdist_;
    BuildLengthRuns();
    BuildCodeLengthCode();
}

void Deflate::CountFrequencies()
{
    memset(litLenFreq_, 0, sizeof(litLenFreq_));
    memset(distFreq_, 0, sizeof(distFreq_));
    ItemCursor items{symbols_.items};
    for (int32_t i = 0; i < itemCount_; ++i) {
        int32_t distance = 0, length = 0;
        if (items.Next(distance, length)) {
            ++litLenFreq_[kFirstLengthSymbol + kLengthIndex.index[length]];
            ++distFreq_[DistanceIndex(distance)];
        } else {
            ++litLenFreq_[length];
        }
    }
    litLenFreq_[kEndOfBlock] = 1;
}

void Deflate::BuildLengthRuns()
{
    uint8_t lengths[DeflateCodes::kLiteralLengthCodes + DeflateCodes::kDistanceCodes];
    const int32_t total = hlit_ + hdist_;
    for (int32_t i = 0; i < hlit_; ++i)
        lengths[i] = dynLitLen_[i].length;
    for (int32_t i = 0; i < hdist_; ++i)
        lengths[hlit_ + i] = dynDist_[i].length;
    lengthRuns_.Clear();
    for (int32_t i = 0; i < total;) {
        const uint8_t value = lengths[i];
        int32_t run = 1;
        while (i + run < total && lengths[i + run] == value)
            ++run;
        i += run;
        int32_t left = run;
        if (value != 0 && run > 1) {
            lengthRuns_.Add({value, 0, 0, 0});
            --left;
        }
        while (left > 2) {
            int32_t take = 0;
            if (value != 0) {
                take = left < 6 ? left : 6;
                lengthRuns_.Add({16, uint8_t(take - 3), 0, 0});
            } else {
                take = left < 138 ? left : 138;
                if (take > 10)
                    lengthRuns_.Add({18, uint8_t(take - 11), 0, 0});
                else
                    lengthRuns_.Add({17, uint8_t(take - 3), 0, 0});
            }
            left -= take;
        }
        for (; left > 0; --left)
            lengthRuns_.Add({value, 0, 0, 0});
    }
}

void Deflate::BuildCodeLengthCode()
{
    memset(codeLenFreq_, 0, sizeof(codeLenFreq_));
    for (const LengthRun& run : lengthRuns_)
        ++codeLenFreq_[run.symbol];
    hclen_ = kCodeLengthCodes;
    while (hclen_ > 4 && codeLenFreq_[kCodeLengthOrder[hclen_ - 1]] == 0)
        --hclen_;
    // A short repeat costs more than the plain lengths it stands for when the
    // repeated length's code is short; such repeats are sent plainly and the
    // code is rebuilt until no repeat changes.
    for (;;) {
        codeLenCode_.Build(codeLenFreq_, kCodeLengthCodes, kCodeLengthLimit);
        bool expanded = false;
        uint8_t previous = 0;
        for (LengthRun& run : lengthRuns_) {
            if (run.expandedCount) {
                previous = run.expandedLength;
                continue;
            }
            if (run.symbol < 16 || run.symbol == 18) {
                previous = run.symbol < 16 ? run.symbol : 0;
                continue;
            }
            const uint8_t repeated = run.symbol == 16 ? previous : 0;
            const int32_t count = run.extra + 3;
            const int32_t width = codeLenCode_[repeated].length;
            const int32_t cost = codeLenCode_[run.symbol].length + kRepeatExtraBits[run.symbol - 16];
            if (width != 0 && cost >= width * count) {
                run.expandedLength = repeated;
                run.expandedCount = uint8_t(count);
                --codeLenFreq_[run.symbol];
                codeLenFreq_[repeated] += count;
                expanded = true;
            }
            previous = repeated;
        }
        if (!expanded)
            break;
    }
}

uint64_t Deflate::HuffmanCost(const HuffmanEncodeTable& literals, const HuffmanEncodeTable& distances) const
{
    // Every item is counted in the frequencies (none is literalized while the
    // type is chosen), so the item sum is a sum over symbols.
    uint64_t bits = 0;
    for (int32_t s = 0; s < kEndOfBlock; ++s)
        bits += uint64_t(litLenFreq_[s]) * literals[s].length;
    for (int32_t i = 0; i < DeflateCodes::kLengthSymbolCount; ++i)
        bits += uint64_t(litLenFreq_[kFirstLengthSymbol + i]) *
                uint64_t(literals[kFirstLengthSymbol + i].length + kLengthExtra[i]);
    for (int32_t i = 0; i < kDistanceSymbolCount; ++i)
        bits += uint64_t(distFreq_[i]) * uint64_t(distances[i].length + kDistanceExtra[i]);
    return bits;
}

int32_t Deflate::ChooseBlockType() const
{
    const uint64_t fixed = HuffmanCost(fixedLitLen_, fixedDist_);
    uint64_t dynamic = HuffmanCost(dynLitLen_, dynDist_) + 3u * hclen_ + 26;
    for (const LengthRun& run : lengthRuns_) {
        if (run.expandedCount)
            dynamic += uint64_t(run.expandedCount) * codeLenCode_[run.expandedLength].length;
        else
            dynamic += codeLenCode_[run.symbol].length + (run.symbol >= 16 ? kRepeatExtraBits[run.symbol - 16] : 0);
    }
    const uint64_t bytes = uint64_t(matchBytes_ + literalCount_);
    const uint64_t stored = 8 * (bytes + 4 * ((bytes + kMaxStoredPiece - 1) / kMaxStoredPiece) + 1);
    if (fixed >= stored && dynamic >= stored)
        return 0;
    return dynamic < fixed ? 2 : 1;
}

void Deflate::LiteralizeMatches(const HuffmanEncodeTable& literals, const HuffmanEncodeTable& distances)
{
    for (;;) {
        bool marked = false;
        Replay replay(*this);
        ItemCursor items{symbols_.items};
        for (int32_t i = 0; i < itemCount_; ++i) {
            int32_t distance = 0, length = 0;
            if (!items.Next(distance, length)) {
                replay.Literal(uint8_t(length));
                continue;
            }
            const int32_t start = replay.Match(distance, length);
            if (IsLiteralized(i))
                continue;
            const int32_t lengthIndex = kLengthIndex.index[length];
            const int32_t distanceIndex = DistanceIndex(distance);
            const int32_t cost = literals[kFirstLengthSymbol + lengthIndex].length + kLengthExtra[lengthIndex] +
                                 distances[distanceIndex].length + kDistanceExtra[distanceIndex];
            // The bytes' literal codes, until one has none or the sum passes the cost.
            int32_t sum = 0;
            bool coded = true;
            for (int32_t k = 0; k < length && sum <= cost; ++k) {
                const int32_t bits = literals[replay.At(start + k)].length;
                if (bits == 0) {
                    coded = false;
                    break;
                }
                sum += bits;
            }
            if (coded && cost >= sum) {
                // The frequencies follow the mark: the match's symbols out,
                // its bytes (all seen by the loop above) in as literals.
                literalize_[i >> 5] |= 1u << (i & 31);
                --litLenFreq_[kFirstLengthSymbol + lengthIndex];
                --distFreq_[distanceIndex];
                for (int32_t k = 0; k < length; ++k)
                    ++litLenFreq_[replay.At(start + k)];
                marked = true;
            }
        }
        if (!marked)
            return;
        BuildCodesFromFrequencies();
    }
}

bool Deflate::WriteHuffmanBlock(const HuffmanEncodeTable& literals, const HuffmanEncodeTable& distances, int32_t type)
{
    LiteralizeMatches(literals, distances);
    if (!blockBits_.SetCount(itemCount_ * kItemBytesBound + kHeaderBytesBound))
        return false;
    BitPacker out(blockBits_.items);
    out.Put(lastBlock_ ? 1 : 0, 1);
    out.Put(uint32_t(type), 2);
    if (type == 2) {
        out.Put(hlit_ - 257u, 5);
        out.Put(hdist_ - 1u, 5);
        out.Put(hclen_ - 4u, 4);
        for (int32_t i = 0; i < hclen_; ++i)
            out.Put(codeLenCode_[kCodeLengthOrder[i]].length, 3);
        for (const LengthRun& run : lengthRuns_) {
            if (run.expandedCount) {
                for (int32_t k = 0; k < run.expandedCount; ++k)
                    out.Put(codeLenCode_[run.expandedLength]);
                continue;
            }
            out.Put(codeLenCode_[run.symbol]);
            if (run.symbol >= 16)
                out.Put(run.extra, uint32_t(kRepeatExtraBits[run.symbol - 16]));
        }
    }
    bool anyLiteralized = false;
    for (uint32_t word : literalize_)
        anyLiteralized |= word != 0;
    ItemCursor items{symbols_.items};
    std::optional<Replay> replay;                    // the bytes of literalized matches
    if (anyLiteralized)
        replay.emplace(*this);
    for (int32_t i = 0; i < itemCount_; ++i) {
        int32_t distance = 0, length = 0;
        if (!items.Next(distance, length)) {
            out.Put(literals[length]);
            if (replay)
                replay->Literal(uint8_t(length));
            continue;
        }
        if (replay) {
            const int32_t start = replay->Match(distance, length);
            if (IsLiteralized(i)) {
                for (int32_t k = 0; k < length; ++k)
                    out.Put(literals[replay->At(start + k)]);
                continue;
            }
        }
        const int32_t lengthIndex = kLengthIndex.index[length];
        const int32_t distanceIndex = DistanceIndex(distance);
        out.Put(literals[kFirstLengthSymbol + lengthIndex]);
        out.Put(uint32_t(length - DeflateCodes::kLengthBase[lengthIndex]), kLengthExtra[lengthIndex]);
        out.Put(distances[distanceIndex]);
        out.Put(uint32_t(distance - DeflateCodes::kDistanceBase[distanceIndex]), kDistanceExtra[distanceIndex]);
    }
    out.Put(literals[kEndOfBlock]);
    return bits_.WriteBitString(blockBits_.items, out.Finish());
}

bool Deflate::WriteStoredBlock()
{
    const int32_t bytes = matchBytes_ + literalCount_;
    const int32_t pieces = bytes == 0 ? 1 : (bytes + kMaxStoredPiece - 1) / kMaxStoredPiece;
    Replay replay(*this);
    int32_t piece = 0;
    int32_t pieceStart = replay.Position();
    int32_t pieceSize = bytes < kMaxStoredPiece ? bytes : kMaxStoredPiece;
    int32_t filled = 0;
    int32_t written = 0;
    // The piece is complete in the ring: length, its complement, the bytes,
    // and the header of the next piece.
    const auto writePiece = [&]() -> bool {
        int32_t first = 0;
        const uint8_t* run = replay.Run(pieceStart, pieceSize, first);
        if (!bits_.WriteBits(uint32_t(pieceSize), 16) || !bits_.WriteBits(uint32_t(pieceSize) ^ 0xFFFF, 16) ||
            !bits_.WriteBytes(run, first) || !bits_.WriteBytes(replay.Start(), pieceSize - first))
            return false;
        written += pieceSize;
        if (++piece < pieces) {
            const bool last = lastBlock_ && piece == pieces - 1;
            if (!bits_.WriteBits(last ? 1 : 0, 3) || !bits_.AlignToByte())
                return false;
        }
        pieceStart = replay.Position();
        pieceSize = bytes - written < kMaxStoredPiece ? bytes - written : kMaxStoredPiece;
        filled = 0;
        return true;
    };
    if (bytes == 0)
        return writePiece();
    ItemCursor items{symbols_.items};
    for (int32_t i = 0; i < itemCount_; ++i) {
        int32_t distance = 0, length = 0;
        if (!items.Next(distance, length)) {
            replay.Literal(uint8_t(length));
            if (++filled == pieceSize && !writePiece())
                return false;
            continue;
        }
        // A match may straddle two pieces: each part goes into its own.
        while (length > 0) {
            const int32_t part = length < pieceSize - filled ? length : pieceSize - filled;
            replay.Match(distance, part);
            filled += part;
            length -= part;
            if (filled == pieceSize && !writePiece())
                return false;
        }
    }
    return true;
}
