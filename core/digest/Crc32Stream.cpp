/*
 * Chains every piece that crosses the filter, in call order, into the single register crc_, so
 * reads and writes made on one object end up in one common CRC.
 */
#include "core/digest/Crc32Stream.h"

#include "core/digest/Crc32.h"

Crc32Stream::~Crc32Stream()
{
    if (inner_)
        inner_->Flush();
}

void Crc32Stream::OnRead(uint8_t* bytes, int32_t count) { crc_ = CRC32(bytes, uint32_t(count), crc_); }

bool Crc32Stream::Write(const void* buffer, int32_t size, int32_t& transferred)
{
    transferred = 0;
    if (!inner_ || size < 0 || (!buffer && size != 0))
        return false;
    // Counted before the inner write: a short write still covers every byte asked for.
    if (size > 0)
        crc_ = CRC32(buffer, uint32_t(size), crc_);
    return inner_->Write(buffer, size, transferred);
}

bool Crc32Stream::SetInner(Stream* inner)
{
    // Cleared before the flush, so a failed change leaves caps 0 while crc_ keeps its value.
    caps_ = 0;
    if (!FlushAndReplaceInner(inner))
        return false;
    caps_ = inner ? inner->GetCaps() : 0;
    crc_ = 0;
    return true;
}
