/*
 * Forwards transfers and position calls to a borrowed inner stream, and passes the bytes of a
 * successful read to OnRead before the caller gets them, so a derived stream can inspect or change
 * them in the caller's own buffer.
 */
#include "core/io/PassThroughStream.h"

bool PassThroughStream::Read(void* buffer, int32_t size, int32_t& transferred)
{
    transferred = 0;
    if (!inner_ || !inner_->Read(buffer, size, transferred))
        return false;
    if (transferred > 0)
        OnRead(static_cast<uint8_t*>(buffer), transferred);
    return true;
}

bool PassThroughStream::Write(const void* buffer, int32_t size, int32_t& transferred)
{
    transferred = 0;
    return inner_ && inner_->Write(buffer, size, transferred);
}

bool PassThroughStream::Close()
{
    // Flush is virtual, so a derived stream's override runs first; if it fails, the inner stream
    // is kept and Close can be tried again.
    if (inner_ && !Flush())
        return false;
    inner_ = nullptr;
    return true;
}

bool PassThroughStream::Seek(int64_t offset, int32_t origin) { return inner_ && inner_->Seek(offset, origin); }
int64_t PassThroughStream::Tell() { return inner_ ? inner_->Tell() : -1; }
bool PassThroughStream::Flush() { return inner_ && inner_->Flush(); }
bool PassThroughStream::Truncate() { return Flush() && inner_->Truncate(); }
bool PassThroughStream::IsEof() { return inner_ && inner_->IsEof(); }

void PassThroughStream::OnRead(uint8_t*, int32_t) {}

bool PassThroughStream::FlushAndReplaceInner(Stream* inner)
{
    if (inner_ && !inner_->Flush())
        return false;
    inner_ = inner;
    return true;
}
