/*
 * Reads a stream through the bytes it lends by peeking, so a read that fits the lent window is
 * just a copy. Used bytes are only counted at first; the stream moves past them when the window is
 * returned, which must happen before any direct read. position_ and end_ follow the logical place
 * in the input and serve to judge claimed sizes. Compressed blocks are inflated straight from the
 * window when they lie wholly inside it.
 */
#include "engine/resources/import/FbxInput.h"

#include <cstring>

#include "core/compression/Inflate.h"
#include "core/io/MemoryStream.h"
#include "core/io/Stream.h"

namespace {

// Inflate's destination: the array's own buffer, which it must fill exactly.
class FbxInflateTarget final : public Stream {
public:
    FbxInflateTarget(uint8_t* out, uint32_t size) : out_(out), size_(size) {}

    bool Write(const void* buffer, int32_t size, int32_t& transferred) override
    {
        transferred = 0;
        // written_ never exceeds size_, so the subtraction cannot wrap. A write that does not fit
        // is refused whole.
        if (size < 0 || uint32_t(size) > size_ - written_)
            return false;
        memcpy(out_ + written_, buffer, size_t(size));
        written_ += uint32_t(size);
        transferred = size;
        return true;
    }
    uint32_t GetCaps() const override { return CapOpen | CapWrite; }
    uint32_t Written() const { return written_; }

private:
    uint8_t* out_;
    uint32_t size_;
    uint32_t written_ = 0;
};

}  // namespace

FbxInput::FbxInput(Stream& stream) : stream_(stream)
{
    const int64_t at = stream.Tell();
    position_ = at >= 0 ? at : 0;
    const int64_t left = stream.BytesLeft();
    // -1 marks a stream of unknown length, for which Admits uses a fixed cap instead.
    end_ = left >= 0 ? position_ + left : -1;
    Borrow();
}

// Leaves the stream just past the last byte used, not at the end of the lent window.
FbxInput::~FbxInput() { ReturnLent(); }

void FbxInput::Borrow()
{
    ReturnLent();
    lentCount_ = stream_.PeekBytes(lent_);
}

void FbxInput::ReturnLent()
{
    if (lentUsed_ > 0)
        stream_.SkipPeekedBytes(lentUsed_);
    lent_ = nullptr;
    lentCount_ = lentUsed_ = 0;
}

bool FbxInput::Read(void* buffer, int32_t size)
{
    if (lent_ && size <= LentLeft()) {
        memcpy(buffer, lent_ + lentUsed_, size_t(size));
        lentUsed_ += size;
        position_ += size;
        return true;
    }
    // A request beyond the window is read wholly from the stream: with 10 bytes lent and 16
    // wanted, the window goes back and 16 are read from the same place. position_ advances only on
    // success, but a new window is borrowed either way.
    ReturnLent();
    const bool read = stream_.ReadExact(buffer, size);
    if (read)
        position_ += size;
    Borrow();
    return read;
}

String FbxInput::InternName(StringView name)
{
    const int32_t found = names_.FindIndex(name);
    if (found >= 0)
        return names_.KeyAt(found);
    const String text(name);
    names_.Add(text);
    return text;
}

// With a known length only streamBytes counts: 100 bytes left admit 100 but not 101. Otherwise
// only allocationBytes does.
bool FbxInput::Admits(uint64_t streamBytes, uint64_t allocationBytes) const
{
    if (end_ < 0)
        return allocationBytes <= kFbxUnsizedAllocationCap;
    const int64_t left = end_ > position_ ? end_ - position_ : 0;
    return streamBytes <= uint64_t(left);
}

bool FbxInput::ReadBytes(Array<uint8_t>& out, uint32_t n)
{
    if (n > uint32_t(INT32_MAX))
        return false;
    if (KnowsSize())
        return out.Reserve(int32_t(n)) && out.SetCount(int32_t(n)) && (n == 0 || Read(out.items, int32_t(n)));
    out.Clear();
    // With no known length to check n against, the array grows piece by piece, so an overstated n
    // fails after at most one piece more than the stream could fill.
    while (uint32_t(out.count) < n) {
        const uint32_t done = uint32_t(out.count);
        const uint32_t piece = n - done < kFbxUnsizedPiece ? n - done : kFbxUnsizedPiece;
        if (!out.SetCount(int32_t(done + piece)) || !Read(out.items + done, int32_t(piece)))
            return false;
    }
    return true;
}

bool FbxInput::InflateInto(uint32_t compressedLength, Array<uint8_t>& out, uint32_t outputLength)
{
    if (!inflater_) {
        inflater_ = std::make_unique<Inflate>();
        inflater_->SetFormat(Inflate::FormatZlib);
    }
    // The block in place where the stream lends it, else read into compressed_.
    const bool inPlace = compressedLength <= uint32_t(LentLeft());
    if (!inPlace && !ReadBytes(compressed_, compressedLength))
        return false;
    const uint8_t* block = inPlace ? lent_ + lentUsed_ : compressed_.items;
    if (outputLength > uint32_t(INT32_MAX) || !out.Reserve(int32_t(outputLength)) ||
        !out.SetCount(int32_t(outputLength)))
        return false;
    // The cast holds: an in-place length fits the window's int32_t count, and ReadBytes refuses
    // anything above INT32_MAX.
    MemoryStream source = MemoryStream::FromBuffer(block, int32_t(compressedLength));
    FbxInflateTarget target(out.items, outputLength);
    inflater_->SetSource(&source, false);
    inflater_->SetOutput(&target);
    inflater_->Reset();
    // Output shorter than outputLength is a failure too, even when Process succeeds.
    const bool inflated = inflater_->Process(int64_t(outputLength)) && target.Written() == outputLength;
    // Neither stream outlives this call.
    inflater_->DetachSource();
    inflater_->SetOutput(nullptr);
    // Counted only now, because the block had to stay lent while it was inflated. It is skipped
    // even after a failed inflation, matching the other path, where ReadBytes has already moved
    // past it.
    if (inPlace) {
        lentUsed_ += int32_t(compressedLength);
        position_ += compressedLength;
    }
    return inflated;
}
