// The decoder's life cycle and its state machine. Each state reads what it
// needs and names the next; FillWindow runs them until the ring's budget is
// spent, the stream ends or an error stops it.
#include "core/compression/Inflate.h"

#include <cstring>

#include "core/digest/Adler32.h"
#include "core/digest/Crc32.h"
#include "core/compression/DeflateCodes.h"
#include "core/system/Profiler.h"
#include "core/io/Stream.h"

namespace {

// A full binary tree with k leaves has 2k - 1 nodes: 2 * 288 - 1 = 575, and 2 * 32 - 1 = 63.
constexpr int32_t kLiteralNodes = 575;               // a complete code of 288 symbols
constexpr int32_t kDistanceNodes = 63;               // a complete code of 32 symbols

}  // namespace

Inflate::Inflate() { Init(); }

Inflate::Inflate(Stream* source) : source_(source), bits_(source) { Init(); }

Inflate::Inflate(Stream* source, Stream* destination) : source_(source), destination_(destination), bits_(source)
{
    Init();
}

void Inflate::Init()
{
    literalTable_.Reserve(DeflateCodes::kLiteralLengthCodes, kLiteralNodes);
    distanceTable_.Reserve(DeflateCodes::kDistanceCodes, kDistanceNodes);
    Reset();
}

bool Inflate::SetSource(Stream* source, bool rememberPosition)
{
    source_ = source;
    // -1 means no position is remembered, and Rewind then goes to the beginning of the source.
    sourceStart_ = rememberPosition && source ? source->Tell() : -1;
    return bits_.SetStream(source);
}

void Inflate::SetOutput(Stream* destination)
{
    destination_ = destination;
}

// Start picks the first state from the format, so it has to be set before the first FillWindow of
// a stream.
void Inflate::SetFormat(Format format)
{
    format_ = format;
    switch (format) {
    case FormatRawCrc:
    case FormatGzip:
    case FormatStored:
        checksumFunction_ = &CRC32;
        break;
    case FormatZlibBody:
    case FormatZlib:
        checksumFunction_ = &Adler32;
        break;
    default:
        // With no function, UpdateChecksum still counts the output but leaves checksum_ unchanged.
        checksumFunction_ = nullptr;
        break;
    }
}

void Inflate::Reset()
{
    // A distance reaching before the first byte reads the upper half, which
    // must read as zeros; the lower half is written before it is read. Of a
    // ring in use only what the stream since the last reset wrote there is
    // cleared: it wrote from index 0 on, and copies write at most kRingSlack
    // bytes ahead. In the start state it has written nothing.
    if (window_.count != kRingSize + kRingSlack) {
        // If the ring does not get its size, FillWindow refuses to run.
        if (window_.SetCount(kRingSize + kRingSlack))
            memset(window_.items + kWindowSize, 0, kRingSize + kRingSlack - kWindowSize);
    } else if (state_ != StateStart) {
        // totalOut_ covers output up to checkedPos_ only, so the bytes written since the last
        // UpdateChecksum are added.
        const uint64_t written = totalOut_ + uint64_t((writePos_ - checkedPos_) & kRingMask) + kRingSlack;
        if (written > uint64_t(kWindowSize)) {
            const uint64_t end = written < uint64_t(kRingSize + kRingSlack) ? written : kRingSize + kRingSlack;
            memset(window_.items + kWindowSize, 0, size_t(end) - kWindowSize);
        }
    }
    // totalOut_ and checksum_ keep their old values until Start runs in the next FillWindow.
    state_ = StateStart;
    readPos_ = writePos_ = checkedPos_ = 0;
}

bool Inflate::Rewind()
{
    Reset();
    if (!source_)
        return true;
    if (!bits_.SetStream(source_))
        return false;
    return sourceStart_ >= 0 ? source_->Seek(sourceStart_, Stream::FromStart) : source_->Rewind();
}

void Inflate::DetachSource()
{
    // The source may go away after this, so nothing keeps a pointer to it.
    bits_.Detach(true);
    source_ = nullptr;
}

// The error lasts: FillWindow returns false from here on until Reset. Returning false lets callers
// fail in a single statement.
bool Inflate::Fail()
{
    state_ = StateError;
    return false;
}

void Inflate::Start()
{
    gzipName_.Clear();
    gzipComment_.Clear();
    totalOut_ = 0;
    // Adler-32 starts from 1 and CRC-32 from 0.
    checksum_ = (format_ == FormatZlibBody || format_ == FormatZlib) ? 1 : 0;
    switch (format_) {
    case FormatZlib:
        state_ = StateZlibHeader;
        break;
    case FormatGzip:
        state_ = StateGzipHeader;
        break;
    case FormatStored:
        // The whole stream is one run of storedSize_ bytes without block headers; afterBlock_
        // sends the copy on to the trailer.
        storedLeft_ = storedSize_;
        afterBlock_ = StateTrailer;
        state_ = StateStoredCopy;
        break;
    default:
        state_ = StateBlockHeader;
        break;
    }
}

void Inflate::UpdateChecksum()
{
    // The distance is taken around the ring, so a full ring of new bytes would look like none.
    // This has to run before that many gather.
    const int32_t n = (writePos_ - checkedPos_) & kRingMask;
    totalOut_ += uint64_t(n);
    if (checksumFunction_ && n > 0) {
        // Output that wraps is summed in two pieces, in stream order. With 250 new bytes and 100
        // left before the ring's end, 100 are summed there and 150 from index 0.
        const int32_t first = n < kRingSize - checkedPos_ ? n : kRingSize - checkedPos_;
        checksum_ = checksumFunction_(window_.items + checkedPos_, uint32_t(first), checksum_);
        if (n > first)
            checksum_ = checksumFunction_(window_.items, uint32_t(n - first), checksum_);
    }
    checkedPos_ = writePos_;
}

// Returns true when there is output to take, the budget is spent or the stream is done, and false
// on an error. The state is kept between calls, so decoding resumes where it stopped.
bool Inflate::FillWindow()
{
    if (state_ == StateError || window_.count != kRingSize + kRingSlack)
        return false;
    // Bytes not yet taken count against the budget, which keeps new output from running over them.
    // With none left, the call succeeds without decoding, and the caller must take output first.
    int32_t budget = kFillBudget - PendingCount();
    if (state_ == StateDone || budget <= 0)
        return true;
    for (;;) {
        switch (state_) {
        case StateStart:
            Start();
            break;
        case StateZlibHeader:
            if (!ReadZlibHeader())
                return Fail();
            break;
        case StateGzipHeader:
            if (!ReadGzipHeader())
                return Fail();
            break;
        case StateBlockHeader:
            if (!ReadBlockHeader())
                return Fail();
            break;
        case StateHuffmanBlock:
            if (!CompressedBlock(budget))
                return Fail();
            // Still in the same state means the budget ran out inside the block; otherwise the
            // block has ended and the loop goes on with the state it named.
            if (state_ == StateHuffmanBlock) {
                UpdateChecksum();
                return true;
            }
            break;
        case StateStoredHeader:
            if (!StoredHeader())
                return Fail();
            break;
        case StateStoredCopy:
            if (!StoredCopy(budget))
                return Fail();
            if (state_ == StateStoredCopy) {
                UpdateChecksum();
                return true;
            }
            break;
        case StateTrailer:
            // The last block can leave output that is not yet summed, so the totals are brought up
            // to date before the trailer is read.
            UpdateChecksum();
            if (!ReadTrailer())
                return Fail();
            state_ = StateDone;
            return true;
        case StateDone:
            return true;
        default:
            return Fail();
        }
    }
}

int32_t Inflate::TakePending(uint8_t* out, int32_t n)
{
    int32_t taken = 0;
    while (taken < n && readPos_ != writePos_) {
        // Pending bytes that wrap are copied up to the ring's end first; readPos_ then becomes 0
        // and the next pass takes the rest. Equal positions mean an empty ring.
        const int32_t end = writePos_ > readPos_ ? writePos_ : kRingSize;
        int32_t piece = end - readPos_;
        if (piece > n - taken)
            piece = n - taken;
        memcpy(out + taken, window_.items + readPos_, size_t(piece));
        readPos_ = (readPos_ + piece) & kRingMask;
        taken += piece;
    }
    return taken;
}

bool Inflate::WritePending()
{
    const int32_t pending = PendingCount();
    // The narrowing cast is reached only when the limit is below pending, so the value fits.
    const int32_t allowed = int64_t(pending) > outputLimit_ ? int32_t(outputLimit_) : pending;
    int32_t written = 0;
    while (written < allowed) {
        const int32_t end = writePos_ > readPos_ ? writePos_ : kRingSize;
        int32_t piece = end - readPos_;
        if (piece > allowed - written)
            piece = allowed - written;
        if (!destination_->WriteAll(window_.items + readPos_, piece))
            return false;
        readPos_ = (readPos_ + piece) & kRingMask;
        written += piece;
    }
    outputLimit_ -= written;
    // False when the limit held bytes back. With 500 pending and a limit of 300, 300 are written,
    // 200 stay in the ring and Process fails.
    return allowed == pending;
}

// Decodes to the destination until the stream is done. The limit covers the whole call, since
// WritePending lowers it each round, and output of exactly that size still succeeds.
bool Inflate::Process(int64_t outputLimit)
{
    if (!source_ || !destination_ || outputLimit < 0)
        return false;
    ProfileScope scope("Inflate::Process");
    outputLimit_ = outputLimit;
    if (state_ == StateDone)
        return true;
    for (;;) {
        if (!FillWindow())
            return false;
        if (!WritePending())
            return Fail();
        // Tested after writing, because the fill that reaches the end can also leave the last
        // bytes in the ring.
        if (state_ == StateDone)
            return true;
    }
}
