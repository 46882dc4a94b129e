// Input, LZ77 parsing and the stream's framing. Blocks are built and written
// in DeflateBlock.cpp.
#include "core/compression/Deflate.h"

#include <emmintrin.h>

#include <cstring>

#include "core/digest/Adler32.h"
#include "core/digest/Crc32.h"
#include "core/compression/DeflateCodes.h"
#include "core/system/Profiler.h"
#include "core/io/Stream.h"

namespace {

using DeflateCodes::kMaxMatch;
using DeflateCodes::kMinMatch;
using DeflateCodes::kWindowSize;

constexpr int32_t kWindowBytes = 2 * kWindowSize;   // history and new input
constexpr int32_t kHashPadding = 4;                 // the hash of the last byte reads three beyond it
constexpr int32_t kHashSize = 32768;
constexpr uint16_t kNoPosition = 0xFFFF;                // an empty head
constexpr uint16_t kNoLink = 0;                         // an empty chain link
constexpr int32_t kSymbolBytes = 65536;
constexpr int32_t kSymbolFlushAbove = 65531;        // room for one more item and its flag byte
constexpr int32_t kLiteralizeWords = 2048;          // one bit per item
// A block also ends when it covers more than 32 KB with more than 4 KB of literals.
constexpr int32_t kBlockBytesLimit = 32767;
constexpr int32_t kBlockLiteralsLimit = 4095;
constexpr int32_t kCandidates = 256;
constexpr int32_t kCandidatesLevel10 = 65536;
// Share of the window that matches may reach, in 256ths, by level.
constexpr int32_t kReachFactor[Deflate::kMaxLevel + 1] = {112, 128, 144, 160, 176, 192, 208, 224, 240, 256, 256};

// zlib header: deflate, 32 KB window, maximum compression, check bits.
constexpr uint8_t kZlibHeader[2] = {0x78, 0xDA};
constexpr uint8_t kGzipId[3] = {31, 139, 8};
constexpr uint8_t kGzipFlagName = 8;
constexpr uint8_t kGzipFlagComment = 16;
constexpr uint8_t kGzipXfl = 2;
constexpr uint8_t kGzipOsUnknown = 255;

inline uint16_t Load16(const uint8_t* p)
{
    uint16_t value;
    memcpy(&value, p, 2);
    return value;
}

// Equal leading bytes of a and b, at most max.
inline int32_t MatchLength(const uint8_t* a, const uint8_t* b, int32_t max)
{
    int32_t length = 0;
    while (length + 4 <= max) {
        uint32_t x, y;
        memcpy(&x, a + length, 4);
        memcpy(&y, b + length, 4);
        if (x != y)
            return length + (__builtin_ctz(x ^ y) >> 3);
        length += 4;
    }
    while (length < max && a[length] == b[length])
        ++length;
    return length;
}

}  // namespace

Deflate::Deflate() { Init(); }

Deflate::Deflate(Stream* source, Stream* destination, int32_t level) : source_(source)
{
    SetLevel(level);
    Init();
    SetOutput(destination);
}

Deflate::~Deflate()
{
    if (!finished_)
        Finish();
}

void Deflate::Init()
{
    format_ = FormatRaw;
    checksumFunction_ = nullptr;
    checksum_ = 0;
    uint8_t fixed[DeflateCodes::kLiteralLengthCodes];
    for (int32_t i = 0; i < DeflateCodes::kLiteralLengthCodes; ++i)
        fixed[i] = DeflateCodes::FixedLiteralLength(i);
    fixedLitLen_.AssignCodes(fixed, DeflateCodes::kLiteralLengthCodes);
    memset(fixed, DeflateCodes::kFixedDistanceLength, DeflateCodes::kDistanceCodes);
    fixedDist_.AssignCodes(fixed, DeflateCodes::kDistanceCodes);
    window_.SetCount(kWindowBytes + kHashPadding);
    blockSnapshot_.SetCount(kWindowBytes);
    replay_.SetCount(kWindowBytes);
    symbols_.Reserve(kSymbolBytes);
    chain_.SetCount(kWindowBytes);
    head_.SetCount(kHashSize);
    literalize_.SetCount(kLiteralizeWords);
    Reset();
}

void Deflate::Reset()
{
    // The window, the snapshot and the chains are written before they are
    // read; the two bytes past the data that a hash may read are cleared
    // before each parse (ClearPastData), so the output never depends on
    // earlier streams.
    for (uint16_t& h : head_)
        h = kNoPosition;
    memset(literalize_.items, 0, size_t(literalize_.count) * sizeof(uint32_t));
    totalIn_ = 0;
    blockStart_ = 0;
    blockSlide_ = 0;
    lookahead_ = 0;
    pushed_ = 0;
    pos_ = 0;
    finished_ = headerWritten_ = lastBlock_ = false;
    pending_ = {};
    // Each stream checks its own bytes.
    checksum_ = (format_ == FormatZlibBody || format_ == FormatZlib) ? 1 : 0;
    StartBlock();
}

void Deflate::StartBlock()
{
    symbols_.Clear();
    symbols_.Add(0);
    flagIndex_ = 0;
    itemCount_ = 0;
    matchBytes_ = 0;
    literalCount_ = 0;
}

bool Deflate::SetSource(Stream* source)
{
    source_ = source;
    return true;
}

bool Deflate::SetOutput(Stream* destination)
{
    destination_ = destination;
    return bits_.SetStream(destination);
}

int32_t Deflate::SetLevel(int32_t level)
{
    level_ = uint8_t(level < 0 ? 0 : level > kMaxLevel ? kMaxLevel : level);
    return level_;
}

void Deflate::SetFormat(Format format)
{
    format_ = format;
    switch (format) {
    case FormatRawCrc:
    case FormatGzip:
        checksumFunction_ = &CRC32;
        checksum_ = 0;
        break;
    case FormatZlibBody:
    case FormatZlib:
        checksumFunction_ = &Adler32;
        checksum_ = 1;
        break;
    default:
        checksumFunction_ = nullptr;
        checksum_ = 0;
        break;
    }
}

void Deflate::SetGzipHeader(const String& name, const String& comment, uint32_t time)
{
    gzipName_ = name;
    gzipComment_ = comment;
    gzipTime_ = time;
}

bool Deflate::Process(uint32_t flags)
{
    ProfileScope scope("Deflate::Process");
    if (!(flags & kContinue))
        Reset();
    for (;;) {
        const int32_t received = FetchInput();
        if (received < 0)
            return false;
        const int32_t available = received + lookahead_;
        if (available == 0)
            break;
        const int32_t result = ProcessInput(available);
        if (result == 0)
            return false;
        // Fewer than 259 bytes: the end only when the source had nothing more,
        // since a source may deliver its data in short pieces.
        if (result < 0 && received == 0)
            break;
    }
    return (flags & kNoFinish) ? true : Finish();
}

int32_t Deflate::FetchInput()
{
    ProfileScope scope("Deflate::FetchInput");
    if (!source_)
        return (totalIn_ == 0 && lookahead_ == 0) ? -1 : 0;
    uint8_t* at = window_.items + pos_ + lookahead_;
    int32_t received = 0;
    if (!source_->Read(at, kWindowSize - lookahead_, received))
        return -1;
    if (checksumFunction_ && received > 0)
        checksum_ = checksumFunction_(at, uint32_t(received), checksum_);
    return received;
}

int32_t Deflate::ProcessInput(int32_t available)
{
    ProfileScope scope("Deflate::ProcessInput");
    totalIn_ += uint64_t(available - lookahead_);
    const int32_t n = available - kMaxMatch;
    if (n <= 0) {
        lookahead_ = available;
        return -1;
    }
    int32_t consumed = 0;
    ClearPastData(pos_ + available);
    if (!ParseInput(n, kMaxMatch, consumed))
        return 0;
    lookahead_ = available - consumed;
    if (pos_ > kWindowSize)
        Slide();
    return 1;
}

bool Deflate::PushInput(const void* bytes, int32_t n)
{
    if (n < 0)
        return false;
    const uint8_t* in = static_cast<const uint8_t*>(bytes);
    if (checksumFunction_ && n > 0)
        checksum_ = checksumFunction_(in, uint32_t(n), checksum_);
    while (n > 0) {
        const int32_t room = kWindowSize - lookahead_ - pushed_;
        const int32_t take = n < room ? n : room;
        memcpy(window_.items + pos_ + lookahead_ + pushed_, in, size_t(take));
        pushed_ += take;
        in += take;
        n -= take;
        if (lookahead_ + pushed_ == kWindowSize) {
            pushed_ = 0;                             // counted by ProcessInput from here on
            if (ProcessInput(kWindowSize) != 1)
                return false;
        }
    }
    return true;
}

void Deflate::ClearPastData(int32_t end)
{
    window_[end] = 0;
    window_[end + 1] = 0;
}

void Deflate::Slide()
{
    const int32_t shift = pos_ - kWindowSize;
    if (blockSlide_ == 0) {
        // The history before the block leaves the window: keep it for replays.
        const int32_t from = blockStart_ > kWindowSize ? blockStart_ - kWindowSize : 0;
        memcpy(blockSnapshot_.items + from, window_.items + from, size_t(blockStart_ - from));
    }
    blockSlide_ += shift;
    const int32_t end = pos_ + lookahead_ + pushed_;
    memmove(window_.items, window_.items + shift, size_t(end - shift));
    // The links move with their positions; those before the new start
    // become empty (subtraction saturating at 0).
    const int32_t kept = kWindowBytes - shift;
    memmove(chain_.items, chain_.items + shift, size_t(kept) * sizeof(uint16_t));
    const __m128i by = _mm_set1_epi16(int16_t(shift));
    int32_t i = 0;
    for (; i + 8 <= kept; i += 8) {
        __m128i* const links = reinterpret_cast<__m128i*>(chain_.items + i);
        _mm_storeu_si128(links, _mm_subs_epu16(_mm_loadu_si128(links), by));
    }
    for (; i < kept; ++i)
        chain_[i] = chain_[i] > shift ? uint16_t(chain_[i] - shift) : kNoLink;
    uint16_t* const head = head_.items;
    for (int32_t i = 0; i < kHashSize; ++i) {
        const uint16_t h = head[i];
        head[i] = (h >= shift && h != kNoPosition) ? uint16_t(h - shift) : kNoPosition;
    }
    pos_ = kWindowSize;
}

bool Deflate::WriteHeader()
{
    headerWritten_ = true;
    if (format_ == FormatZlib)
        return bits_.AlignToByte() && bits_.WriteBytes(kZlibHeader, 2);
    if (format_ != FormatGzip)
        return true;
    uint8_t header[10] = {kGzipId[0], kGzipId[1], kGzipId[2], 0, 0, 0, 0, 0, kGzipXfl, kGzipOsUnknown};
    if (!gzipName_.IsEmpty())
        header[3] |= kGzipFlagName;
    if (!gzipComment_.IsEmpty())
        header[3] |= kGzipFlagComment;
    for (int32_t i = 0; i < 4; ++i)
        header[4 + i] = uint8_t(gzipTime_ >> (8 * i));
    if (!bits_.WriteBytes(header, sizeof(header)))
        return false;
    if (!gzipName_.IsEmpty() && !bits_.WriteBytes(gzipName_.CStr(), gzipName_.Length() + 1))
        return false;
    return gzipComment_.IsEmpty() || bits_.WriteBytes(gzipComment_.CStr(), gzipComment_.Length() + 1);
}

namespace {

// Newest position per hash of three bytes; chain[p] is the previous position
// of p's hash plus 1 (0: none, or more than a window back).
[[gnu::always_inline]] inline void InsertHash(const uint8_t* window, uint16_t* chain, uint16_t* head, int32_t p)
{
    uint32_t h;
    memcpy(&h, window + p, 4);                       // one load; the fourth byte is dropped
    h &= 0xFFFFFF;
    h ^= h >> 11;
    h ^= h << 7;
    h &= kHashSize - 1;
    // An empty head (0xFFFF) gives a negative distance, as large as unsigned.
    const int32_t previous = head[h];
    const uint32_t distance = uint32_t(p - previous);
    head[h] = uint16_t(p);
    chain[p] = distance <= uint32_t(kWindowSize) ? uint16_t(previous + 1) : kNoLink;
}

// The block's LZ77 items as the parse appends them, in locals.
struct ItemWriter {
    uint8_t* symbols;
    int32_t count;                                   // bytes in symbols
    int32_t flagIndex;                               // the flag byte of the current group of 8
    int32_t items;
    int32_t literals;
    int32_t matchBytes;

    [[gnu::always_inline]] void StartItem()
    {
        if (items > 0 && (items & 7) == 0) {
            flagIndex = count;
            symbols[count++] = 0;
        }
    }
    [[gnu::always_inline]] void Literal(uint8_t byte)
    {
        StartItem();
        symbols[count++] = byte;
        ++items;
        ++literals;
    }
    [[gnu::always_inline]] void Match(int32_t distance, int32_t length)
    {
        StartItem();
        symbols[flagIndex] = uint8_t(symbols[flagIndex] | (1 << (items & 7)));
        symbols[count] = uint8_t(distance - 1);
        symbols[count + 1] = uint8_t((distance - 1) >> 8);
        symbols[count + 2] = uint8_t(length - kMinMatch);
        count += 3;
        ++items;
        matchBytes += length;
    }
};

// The walk along a hash chain to the next candidate whose two probe bytes
// (at probe + candidate) equal target: that candidate, or -1 when the walk
// ends first, after `left` candidates or before one below `lowest`. `left`
// counts down every candidate visited; `next` is the one after the last.
// The loop runs on the links themselves (candidate + 1), so that each step
// waits for one load only.
[[gnu::always_inline]] inline int32_t WalkToProbe(const uint16_t* chain, const uint8_t* probe, uint16_t target,
                                                  int32_t at, int32_t lowest, int32_t& left, int32_t& next)
{
    int32_t link = at + 1;
    int32_t n = left;
    for (;;) {
        const int32_t following = chain[link - 1];
        if (Load16(probe + link - 1) == target) {
            left = n - 1;
            next = following - 1;
            return link - 1;
        }
        if (--n == 0 || following <= lowest) {
            left = n;
            next = following - 1;
            return -1;
        }
        link = following;
    }
}

}  // namespace

Deflate::Match Deflate::FindMatch(int32_t pos, int32_t pendingLength, int32_t maxDistance, int32_t maxLength)
{
    const uint8_t* const window = window_.items;
    const uint16_t* const chain = chain_.items;
    int32_t best = 0;
    if (pendingLength > 0) {
        best = pendingLength - 1;
        if (best >= maxLength)
            return {0, 0};                           // nothing can beat the pending match
    }
    // The walk ends after `left` candidates or before one below `lowest`
    // (farther than maxDistance); an empty link (0) is below it.
    const int32_t lowest = pos - maxDistance;
    const int32_t first = chain[pos] - 1;
    if (first < lowest)
        return {0, 0};
    const uint8_t* const here = window + pos;
    int32_t bestDistance = 0;
    int32_t left = level_ == kMaxLevel ? kCandidatesLevel10 : kCandidates;
    // A candidate can beat `best` only if it agrees up to and including byte
    // `best`: two bytes ending there are probed first (the first two while
    // best < 2, when no match of 3 or more exists yet), and the rest compared
    // only for candidates that pass.
    int32_t probeAt = best < 2 ? 0 : best - 1;
    const uint8_t* probeBase = window + probeAt;
    uint16_t target = Load16(here + probeAt);
    for (int32_t from = first;;) {
        int32_t next = 0;
        const int32_t at = WalkToProbe(chain, probeBase, target, from, lowest, left, next);
        if (at < 0)
            break;
        const int32_t length = MatchLength(window + at, here, maxLength);
        if (length > best) {
            best = length;
            bestDistance = pos - at;
            if (best >= maxLength)
                break;
            probeAt = best < 2 ? 0 : best - 1;
            probeBase = window + probeAt;
            target = Load16(here + probeAt);
        }
        if (left == 0 || next < lowest)
            break;
        from = next;
    }
    if (bestDistance == 0 || best < kMinMatch)
        return {0, 0};
    return {best, bestDistance};
}

bool Deflate::ParseInput(int32_t count, int32_t extraLookahead, int32_t& consumed)
{
    if (!headerWritten_ && !WriteHeader())
        return false;
    // Items are written without checks; a copied encoder's buffer holds only its count.
    if (!symbols_.Reserve(kSymbolBytes))
        return false;
    const int32_t start = pos_;
    const int32_t end = pos_ + count;
    const int32_t factor = kReachFactor[level_];
    const uint8_t* const window = window_.items;
    uint16_t* const chain = chain_.items;
    uint16_t* const head = head_.items;
    // The parse state lives in locals and goes back to the members for the
    // block writer and at the end.
    int32_t pos = pos_;
    PendingMatch pending = pending_;
    ItemWriter out{symbols_.items, symbols_.count, flagIndex_, itemCount_, literalCount_, matchBytes_};
    const auto emitPending = [&] {
        // The match starts at pos - 1; every position inside it is hashed.
        out.Match(pending.distance, pending.length);
        const int32_t last = pos + pending.length - 2;
        for (int32_t p = pos + 1; p <= last; ++p)
            InsertHash(window, chain, head, p);
        pos += pending.length - 1;
        pending.present = false;
    };
    while (pos < end) {
        const int32_t room = end - pos + extraLookahead;
        const int32_t maxLength = room < kMaxMatch ? room : kMaxMatch;
        Match match = {0, 0};
        if (maxLength >= kMinMatch) {
            InsertHash(window, chain, head, pos);
            // Most positions of fresh data have no earlier one of their hash.
            const int32_t maxDistance = (pos < kWindowSize ? pos : kWindowSize) * factor / 256;
            if (chain[pos] > pos - maxDistance)
                match = FindMatch(pos, pending.present ? pending.length : 0, maxDistance, maxLength);
        }
        if (match.length == 0) {
            if (pending.present) {
                emitPending();
            } else {
                out.Literal(window[pos]);
                ++pos;
            }
        } else if (pending.present && pending.length >= match.length) {
            emitPending();
        } else {
            if (pending.present)
                out.Literal(pending.firstByte);
            pending = {uint16_t(match.distance), uint16_t(match.length), window[pos], true};
            ++pos;
        }
        if (out.count > kSymbolFlushAbove ||
            (out.matchBytes + out.literals > kBlockBytesLimit && out.literals > kBlockLiteralsLimit)) {
            pos_ = pos;
            pending_ = pending;
            symbols_.count = out.count;
            itemCount_ = out.items;
            literalCount_ = out.literals;
            matchBytes_ = out.matchBytes;
            flagIndex_ = out.flagIndex;
            if (!FlushBlock())
                return false;
            out = {symbols_.items, symbols_.count, flagIndex_, itemCount_, literalCount_, matchBytes_};
        }
    }
    pos_ = pos;
    pending_ = pending;
    symbols_.count = out.count;
    itemCount_ = out.items;
    literalCount_ = out.literals;
    matchBytes_ = out.matchBytes;
    flagIndex_ = out.flagIndex;
    consumed = pos - start;
    return true;
}

void Deflate::EmitPending()
{
    ItemWriter out{symbols_.items, symbols_.count, flagIndex_, itemCount_, literalCount_, matchBytes_};
    out.Match(pending_.distance, pending_.length);
    symbols_.count = out.count;
    itemCount_ = out.items;
    matchBytes_ = out.matchBytes;
    flagIndex_ = out.flagIndex;
    const int32_t last = pos_ + pending_.length - 2;
    for (int32_t p = pos_ + 1; p <= last; ++p)
        InsertHash(window_.items, chain_.items, head_.items, p);
    pos_ += pending_.length - 1;
    pending_.present = false;
}

bool Deflate::Finish()
{
    if (finished_)
        return true;
    if (!destination_)
        return false;
    lookahead_ += pushed_;
    totalIn_ += uint64_t(pushed_);
    pushed_ = 0;
    int32_t consumed = 0;
    ClearPastData(pos_ + lookahead_);
    if (!ParseInput(lookahead_, 0, consumed))
        return false;
    lookahead_ -= consumed;
    if (pending_.present)
        EmitPending();
    lastBlock_ = finished_ = true;
    return FlushBlock() && bits_.Flush() && WriteTrailer() && destination_->Flush();
}

bool Deflate::WriteTrailer()
{
    if (format_ == FormatGzip)
        return bits_.WriteBits(checksum_, 32) && bits_.WriteBits(uint32_t(totalIn_), 32);
    // The zlib trailer holds the Adler-32 big-endian; the bit writer fills bytes from the low end.
    if (format_ == FormatZlibBody || format_ == FormatZlib)
        return bits_.WriteBits(__builtin_bswap32(checksum_), 32);
    return true;
}

void Deflate::Discard()
{
    finished_ = true;
    bits_.Abandon();
}
