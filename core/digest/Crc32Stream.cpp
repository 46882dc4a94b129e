#include "core/digest/Crc32Stream.h"

#include "core/digest/Crc32.h"

Crc32Stream::~Crc32Stream()
{
    if (inner_)
        inner_->Flush();
}

bool Crc32Stream::Read(void* buffer, int32_t size, int32_t& transferred)
{
    transferred = 0;
    if (!inner_)
        return false;
    const bool ok = inner_->Read(buffer, size, transferred);
    if (ok && transferred > 0)
        crc_ = CRC32(buffer, uint32_t(transferred), crc_);
    return ok;
}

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

bool Crc32Stream::Close()
{
    if (inner_ && !Flush())
        return false;
    inner_ = nullptr;
    return true;
}

bool Crc32Stream::Seek(int64_t offset, int32_t origin) { return inner_ && inner_->Seek(offset, origin); }
int64_t Crc32Stream::Tell() { return inner_ ? inner_->Tell() : -1; }
bool Crc32Stream::Flush() { return inner_ && inner_->Flush(); }
bool Crc32Stream::Truncate() { return Flush() && inner_->Truncate(); }

bool Crc32Stream::SetInner(Stream* inner)
{
    caps_ = 0;
    if (inner_ && !inner_->Flush())
        return false;
    inner_ = inner;
    caps_ = inner ? inner->GetCaps() : 0;
    crc_ = 0;
    return true;
}
