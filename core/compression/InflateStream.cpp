/*
 * Connects a source stream to the Inflate decoder and copies decoded bytes to the caller.
 * SetSource hands the decoder either the source itself or, when keys are given, filter_, which
 * decrypts the bytes on their way in. Read then alternates between taking pending output and
 * decoding more. ReleaseSource undoes the connection before a new source is set and on Close,
 * which the destructor also calls.
 */
#include "core/compression/InflateStream.h"

#include "core/memory/Pool.h"

namespace {

constexpr uint32_t kInflateStreamsPerBlock = 16;

// Constant-initialised, so streams can be taken from it during static initialisation.
PoolShards g_inflateStreamPools("InflateStream", sizeof(InflateStream), kInflateStreamsPerBlock, InflateStream::kPoolAlignment);

void FreeInflateStreamToPool(void* storage) { Pool::Free(storage, InflateStream::kPoolAlignment); }

}  // namespace

void* InflateStream::Allocate() { return g_inflateStreamPools.Alloc(); }

RefCounted::Deallocator InflateStream::GetDeallocator() const { return &FreeInflateStreamToPool; }

InflateStream::InflateStream(Inflate::Format format) : currentKeys_(new ZipKeys), initialKeys_(new ZipKeys)
{
    inflater_.SetFormat(format);
}

InflateStream::InflateStream(Stream* source, Inflate::Format format, bool owns) : InflateStream(format)
{
    SetSource(source, nullptr, owns);
}

InflateStream::~InflateStream() { Close(); }

void InflateStream::ReleaseSource(Stream* keep)
{
    // Decoder and filter let go of the source first, so neither still points at it when it is
    // deleted.
    inflater_.DetachSource();
    filter_.SetInner(nullptr);
    // keep is the source about to be set: passing the currently owned stream to SetSource again
    // must not delete it.
    if (ownedSource_ && ownedSource_ != keep) {
        Stream* source = ownedSource_;
        ownedSource_ = nullptr;
        delete source;
    }
}

bool InflateStream::SetSource(Stream* source, const uint32_t* keys, bool owns)
{
    ReleaseSource(source);
    ownedSource_ = nullptr;
    if (owns)
        ownedSource_ = source;
    if (keys && currentKeys_ && initialKeys_) {
        currentKeys_->Set(keys);
        // Both copies start equal; only currentKeys_ is bound to the filter, so initialKeys_ stays
        // at the start values.
        initialKeys_->Set(keys);
        filter_.SetInner(source);
        filter_.SetFilter(FilterStream::Filter::FromMethod(currentKeys_.Get(), &ZipKeys::Decrypt));
        return inflater_.SetSource(&filter_, true);
    }
    // Drops a decryption filter left from an earlier source with keys.
    filter_.SetFilter(FilterStream::Filter());
    return inflater_.SetSource(source, true);
}

bool InflateStream::Read(void* buffer, int32_t size, int32_t& transferred)
{
    transferred = 0;
    if (size < 0)
        return false;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    for (;;) {
        // With 10 bytes wanted and 4 pending, this takes 4, FillWindow decodes more, and the next
        // pass asks for the remaining 6 at out + 4.
        transferred += inflater_.TakePending(out + transferred, size - transferred);
        if (transferred == size)
            break;
        if (!inflater_.FillWindow())
            return false;
        // Nothing pending after a successful fill means that no more data is coming, so a short
        // count is returned.
        if (inflater_.PendingCount() == 0)
            break;
    }
    return inflater_.GetState() != Inflate::StateError;
}

bool InflateStream::Close()
{
    filter_.Close();
    ReleaseSource(nullptr);
    return true;
}

uint32_t InflateStream::GetCaps() const { return CapOpen | CapRead; }

bool InflateStream::Rewind()
{
    // The keys depend on the bytes already decrypted, so they must return to their start together
    // with the data.
    if (currentKeys_ && initialKeys_)
        currentKeys_->Set(initialKeys_->words);
    return inflater_.Rewind();
}

int64_t InflateStream::Size()
{
    const int64_t stored = inflater_.GetStoredSize();
    return stored != 0 ? stored : -1;
}

bool InflateStream::IsEof() { return inflater_.GetState() == Inflate::StateDone; }
