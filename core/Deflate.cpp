// Input, LZ77 parsing and the stream's framing. Blocks are built and written
// in DeflateBlock.cpp.
#include "core/Deflate.h"

#include <cstring>

#include "core/Adler32.h"
#include "core/Crc32.h"
#include "core/DeflateCodes.h"
#include "core/Stream.h"

namespace {

using DeflateCodes::kMaxMatch;
using DeflateCodes::kMinMatch;
using DeflateCodes::kWindowSize;

constexpr int32_t kWindowBytes = 2 * kWindowSize;   // history and new input
constexpr int32_t kHashPadding = 2;                 // the hash of the last byte reads two beyond it
constexpr int32_t kHashSize = 32768;
constexpr uint16_t kNoPosition = 0xFFFF;
constexpr int32_t kSymbolBytes = 65536;
// With 65531 bytes used, a new flag byte and a three-byte match end at 65535, still inside
// kSymbolBytes.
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
constexpr uint8_t kGzipName = 8;
constexpr uint8_t kGzipComment = 16;
constexpr uint8_t kGzipXfl = 2;
constexpr uint8_t kGzipOsUnknown = 255;

uint32_t ByteSwap(uint32_t v)
{
    return (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24);
}

// Equal leading bytes of a and b, at most max.
inline int32_t MatchLength(const uint8_t* a, const uint8_t* b, int32_t max)
{
    int32_t length = 0;
    while (length + 4 <= max) {
        uint32_t x, y;
        memcpy(&x, a + length, 4);
        memcpy(&y, b + length, 4);
        // The lowest differing bit lies in the first differing byte, as the first byte loaded is
        // the low one: a difference of 0x00010000 has 16 trailing zeros, so two more bytes match.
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

// Finishes a stream that is still open, so the destination must outlive this object. The result is
// lost here; a caller that needs it calls Finish itself, and one that wants no more output calls
// Discard first.
Deflate::~Deflate()
{
    if (!finished_)
        Finish();
}

// Sets the format back to raw, so SetFormat has to come after construction. The buffers get their
// sizes here once; Reset then only clears them for another stream.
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

// Prepares for a new stream but keeps source, destination, level and format. Input still waiting
// in the window is dropped.
void Deflate::Reset()
{
    memset(window_.items, 0, size_t(window_.count));
    memset(blockSnapshot_.items, 0, size_t(blockSnapshot_.count));
    memset(chain_.items, 0, size_t(chain_.count) * sizeof(uint16_t));
    for (uint16_t& h : head_)
        h = kNoPosition;
    memset(literalize_.items, 0, size_t(literalize_.count) * sizeof(uint32_t));
    totalIn_ = 0;
    blockStart_ = 0;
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
    // Room for the first flag byte. AddLiteral and AddMatch append the later ones before items 8,
    // 16 and so on, and skip item 0 because of this one.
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

// Restarts the checksum, so it belongs before the first input. FormatRawCrc only keeps a CRC and
// writes no header or trailer; FormatZlibBody gets the zlib trailer without the header.
bool Deflate::SetFormat(int32_t format)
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
    return true;
}

void Deflate::SetGzipHeader(const String& name, const String& comment, uint32_t time)
{
    gzipName_ = name;
    gzipComment_ = comment;
    gzipTime_ = time;
}

// Runs the source dry, then finishes the stream unless kNoFinish is set. Without kContinue it
// starts over through Reset, so a stream fed in several calls needs kContinue from the second one
// on.
bool Deflate::Process(uint32_t flags)
{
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
    // Having no source is an error only while no input has been taken in; later it reads as the
    // end of the data.
    if (!source_)
        return (totalIn_ == 0 && lookahead_ == 0) ? -1 : 0;
    // New bytes go right behind the unparsed ones. Since pos_ is at most kWindowSize after Slide,
    // reading kWindowSize - lookahead_ bytes cannot pass the end of the window.
    uint8_t* at = window_.items + pos_ + lookahead_;
    int32_t received = 0;
    if (!source_->Read(at, kWindowSize - lookahead_, received))
        return -1;
    if (checksumFunction_ && received > 0)
        checksum_ = checksumFunction_(at, uint32_t(received), checksum_);
    return received;
}

// Returns 1 after parsing, 0 when writing failed and -1 when there is too little to parse. The
// last 258 bytes are held back so that a match starting before them can reach full length: of 1000
// bytes, 742 are offered as starting points.
int32_t Deflate::ProcessInput(int32_t available)
{
    totalIn_ += uint64_t(available - lookahead_);
    const int32_t n = available - kMaxMatch;
    if (n <= 0) {
        lookahead_ = available;
        return -1;
    }
    int32_t consumed = 0;
    if (!ParseInput(n, kMaxMatch, consumed))
        return 0;
    lookahead_ = available - consumed;
    if (pos_ > kWindowSize)
        Slide();
    return 1;
}

// Collects bytes behind the lookahead and parses them only once kWindowSize bytes are waiting; a
// smaller rest stays there until Finish. The checksum covers the bytes on arrival, so they must
// not be summed again later.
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

// Moves the window down so that pos_ becomes kWindowSize and one full window of history remains.
// Chain entries are distances and stay valid unless they now point before the start, where 0 ends
// the chain. Heads are positions and must be lowered: with pos_ at 40000 the shift is 7232, so
// head 8000 becomes 768 and head 7000 is forgotten.
void Deflate::Slide()
{
    const int32_t shift = pos_ - kWindowSize;
    const int32_t end = pos_ + lookahead_ + pushed_;
    memmove(window_.items, window_.items + shift, size_t(end - shift));
    uint16_t* chain = chain_.items;
    memmove(chain, chain + shift, size_t(kWindowBytes - shift) * sizeof(uint16_t));
    for (int32_t i = 0; i < kWindowBytes - shift; ++i)
        if (chain[i] > i)
            chain[i] = 0;
    for (uint16_t& h : head_)
        if (h != kNoPosition)
            h = int32_t(h) - shift < 0 ? kNoPosition : uint16_t(h - shift);
    pos_ = kWindowSize;
}

// Called by ParseInput before the first item, so the gzip fields must be set by then. The flag
// goes up before the writes, so a failed header is not tried again.
bool Deflate::WriteHeader()
{
    headerWritten_ = true;
    if (format_ == FormatZlib)
        return bits_.AlignToByte() && bits_.WriteBytes(kZlibHeader, 2);
    if (format_ != FormatGzip)
        return true;
    uint8_t header[10] = {kGzipId[0], kGzipId[1], kGzipId[2], 0, 0, 0, 0, 0, kGzipXfl, kGzipOsUnknown};
    if (!gzipName_.IsEmpty())
        header[3] |= kGzipName;
    if (!gzipComment_.IsEmpty())
        header[3] |= kGzipComment;
    for (int32_t i = 0; i < 4; ++i)
        header[4 + i] = uint8_t(gzipTime_ >> (8 * i));
    if (!bits_.WriteBytes(header, sizeof(header)))
        return false;
    // Length() + 1 includes the terminating zero, which is how a gzip reader finds the end of the
    // name.
    if (!gzipName_.IsEmpty() && !bits_.WriteBytes(gzipName_.CStr(), gzipName_.Length() + 1))
        return false;
    return gzipComment_.IsEmpty() || bits_.WriteBytes(gzipComment_.CStr(), gzipComment_.Length() + 1);
}

// Links p to the previous position in its bucket by distance: 130 after 100 stores 30, and 0 means
// none in reach. Insert a position once only, in rising order; a second insert would store
// distance 0 and cut the chain. Different bytes can share a bucket, so FindMatch still compares
// them.
uint32_t Deflate::InsertHash(int32_t p)
{
    const uint8_t* b = window_.items + p;
    uint32_t h = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16;
    h ^= h >> 11;
    h ^= h << 7;
    h &= kHashSize - 1;
    const uint16_t previous = head_[int32_t(h)];
    head_[int32_t(h)] = uint16_t(p);
    const int32_t distance = p - int32_t(previous);
    chain_[p] = (previous == kNoPosition || distance > kWindowSize) ? 0 : uint16_t(distance);
    return h;
}

// Walks the chain from the nearest candidate outwards and returns length 0 if nothing serves. Only
// a longer match replaces the best, so among equal lengths the nearest wins. It also inserts pos_
// into the hash, which EmitPending relies on.
Deflate::Match Deflate::FindMatch(int32_t maxDistance, int32_t maxLength)
{
    if (maxLength < kMinMatch)
        return {0, 0};
    InsertHash(pos_);
    int32_t best = 0;
    if (pending_.present) {
        // One less than the pending length, so a match of equal length can still be returned;
        // ParseInput then keeps the pending one.
        best = pending_.length - 1;
        if (best >= maxLength)
            return {0, 0};                           // nothing can beat the pending match
    }
    const uint8_t* window = window_.items;
    const uint16_t* chain = chain_.items;
    int32_t step = chain[pos_];
    if (step == 0 || step > pos_ || step > maxDistance)
        return {0, 0};
    const uint8_t* here = window + pos_;
    int32_t candidate = pos_ - step;
    int32_t reach = step;
    int32_t bestDistance = 0;
    int32_t left = level_ == kMaxLevel ? kCandidatesLevel10 : kCandidates;
    for (;;) {
        const uint8_t* there = window + candidate;
        // A candidate must agree up to and including byte `best` to be longer.
        if (best == 0 || (there[best] == here[best] && there[best - 1] == here[best - 1])) {
            const int32_t length = MatchLength(there, here, maxLength);
            if (length > best) {
                best = length;
                bestDistance = pos_ - candidate;
                if (best >= maxLength)
                    break;
            }
        }
        if (--left == 0)
            break;
        step = chain[candidate];
        // Steps are relative, so reach adds them up to the total distance from pos_.
        if (step == 0 || reach + step > maxDistance)
            break;
        reach += step;
        candidate -= step;
    }
    if (bestDistance == 0 || best < kMinMatch)
        return {0, 0};
    return {best, bestDistance};
}

void Deflate::AddLiteral(uint8_t byte)
{
    if (itemCount_ > 0 && (itemCount_ & 7) == 0) {
        flagIndex_ = symbols_.count;
        symbols_.items[symbols_.count++] = 0;
    }
    symbols_.items[symbols_.count++] = byte;
    ++itemCount_;
    ++literalCount_;
}

// Sets the item's bit in the current flag byte, lowest bit first, then stores three bytes; a
// literal leaves its bit clear and takes one. Distance 300 is stored as 299, low byte 0x2B and
// then 0x01, so that the largest distance still fits 16 bits.
void Deflate::AddMatch(int32_t distance, int32_t length)
{
    if (itemCount_ > 0 && (itemCount_ & 7) == 0) {
        flagIndex_ = symbols_.count;
        symbols_.items[symbols_.count++] = 0;
    }
    symbols_.items[flagIndex_] = uint8_t(symbols_.items[flagIndex_] | (1 << (itemCount_ & 7)));
    uint8_t* out = symbols_.items + symbols_.count;
    out[0] = uint8_t(distance - 1);
    out[1] = uint8_t((distance - 1) >> 8);
    out[2] = uint8_t(length - kMinMatch);
    symbols_.count += 3;
    ++itemCount_;
    matchBytes_ += length;
}

// The pending match began at pos_ - 1, and both that position and pos_ are already hashed. For a
// match at 100 of length 5, pos_ is 101: 102 to 104 are inserted and pos_ becomes 105.
void Deflate::EmitPending()
{
    AddMatch(pending_.distance, pending_.length);
    const int32_t end = pos_ + pending_.length - 2;
    for (int32_t p = pos_ + 1; p <= end; ++p)
        InsertHash(p);
    pos_ = pos_ - 1 + pending_.length;
    pending_.present = false;
}

// Holds each match found back for one position. If the next position has a longer one, the held
// match shrinks to a literal of its first byte; otherwise it is emitted. A match may still be
// pending on return, with pos_ already past its first byte, and the next call or Finish settles
// it.
bool Deflate::ParseInput(int32_t count, int32_t extraLookahead, int32_t& consumed)
{
    if (!headerWritten_ && !WriteHeader())
        return false;
    const int32_t start = pos_;
    const int32_t end = pos_ + count;
    const int32_t factor = kReachFactor[level_];
    while (pos_ < end) {
        const int32_t room = end - pos_ + extraLookahead;
        const int32_t maxLength = room < kMaxMatch ? room : kMaxMatch;
        // Lower levels look back less far: at level 5 the factor is 192, so position 1000 reaches
        // back 750 bytes and a full window 24576.
        const int32_t maxDistance = (pos_ < kWindowSize ? pos_ : kWindowSize) * factor / 256;
        const Match match = FindMatch(maxDistance, maxLength);
        if (match.length == 0) {
            if (pending_.present) {
                EmitPending();
            } else {
                AddLiteral(window_[pos_]);
                ++pos_;
            }
        } else if (pending_.present && pending_.length >= match.length) {
            EmitPending();
        } else {
            if (pending_.present)
                AddLiteral(pending_.firstByte);
            pending_ = {uint16_t(match.distance), uint16_t(match.length), window_[pos_], true};
            ++pos_;
        }
        if (symbols_.count > kSymbolFlushAbove ||
            (matchBytes_ + literalCount_ > kBlockBytesLimit && literalCount_ > kBlockLiteralsLimit)) {
            if (!FlushBlock())
                return false;
        }
    }
    // Can exceed count, as the last match may run into the extra lookahead.
    consumed = pos_ - start;
    return true;
}

// Takes in the pushed rest and parses to the very end, with no lookahead kept because nothing
// follows. Empty input still gets its header, through ParseInput. Once finished_ is set, further
// calls return true without writing.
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
    if (!ParseInput(lookahead_, 0, consumed))
        return false;
    lookahead_ -= consumed;
    if (pending_.present)
        EmitPending();
    lastBlock_ = finished_ = true;
    // The trailer has to follow the last block's bits, so bits_ is flushed before it.
    return FlushBlock() && bits_.Flush() && WriteTrailer() && destination_->Flush();
}

bool Deflate::WriteTrailer()
{
    // The length field holds the input size modulo 2^32.
    if (format_ == FormatGzip)
        return bits_.WriteBits(checksum_, 32) && bits_.WriteBits(uint32_t(totalIn_), 32);
    // zlib stores its Adler-32 high byte first, while WriteBits puts out the low bits first, hence
    // the swap.
    if (format_ == FormatZlibBody || format_ == FormatZlib)
        return bits_.WriteBits(ByteSwap(checksum_), 32);
    return true;
}

// Marks the stream finished so that neither Finish nor the destructor writes the rest.
void Deflate::Discard()
{
    finished_ = true;
    bits_.Abandon();
}
