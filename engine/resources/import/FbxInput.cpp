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
    end_ = left >= 0 ? position_ + left : -1;
}

FbxInput::~FbxInput() = default;

bool FbxInput::Read(void* buffer, int32_t size)
{
    if (!stream_.ReadExact(buffer, size))
        return false;
    position_ += size;
    return true;
}

bool FbxInput::Admits(uint64_t streamBytes, uint64_t allocationBytes) const
{
    if (end_ < 0)
        return allocationBytes <= kFbxUnsizedAllocationCap;
    const int64_t left = end_ > position_ ? end_ - position_ : 0;
    return streamBytes <= uint64_t(left);
}

const uint8_t* FbxInput::LendOrCopy(uint32_t n, bool& lent)
{
    const uint8_t* bytes = nullptr;
    const int32_t available = stream_.PeekBytes(bytes);
    lent = available > 0 && uint32_t(available) >= n;
    if (lent)
        return bytes;
    if (n > uint32_t(INT32_MAX) || !compressed_.SetCount(int32_t(n)) || !Read(compressed_.items, int32_t(n)))
        return nullptr;
    return compressed_.items;
}

void FbxInput::ConsumeLent(uint32_t n)
{
    stream_.SkipPeekedBytes(int32_t(n));
    position_ += n;
}

bool FbxInput::InflateInto(uint32_t compressedLength, uint8_t* out, uint32_t outputLength)
{
    if (!inflater_) {
        inflater_ = std::make_unique<Inflate>();
        inflater_->SetFormat(Inflate::FormatZlib);
    }
    bool lent = false;
    const uint8_t* block = LendOrCopy(compressedLength, lent);
    if (!block)
        return false;
    MemoryStream source = MemoryStream::FromBuffer(block, int32_t(compressedLength));
    FbxInflateTarget target(out, outputLength);
    inflater_->SetSource(&source, false);
    inflater_->SetOutput(&target);
    inflater_->Reset();
    const bool inflated = inflater_->Process(int64_t(outputLength)) && target.Written() == outputLength;
    // Neither stream outlives this call.
    inflater_->DetachSource();
    inflater_->SetOutput(nullptr);
    if (lent)
        ConsumeLent(compressedLength);
    return inflated;
}
