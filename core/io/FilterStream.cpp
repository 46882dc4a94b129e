#include "core/io/FilterStream.h"

FilterStream::FilterStream(Stream* inner, const Filter& filter) : inner_(inner), filter_(filter) {}

FilterStream::~FilterStream() = default;

bool FilterStream::Read(void* buffer, int32_t size, int32_t& transferred)
{
    transferred = 0;
    if (!inner_ || !inner_->Read(buffer, size, transferred))
        return false;
    if (transferred > 0)
        filter_.Invoke(static_cast<uint8_t*>(buffer), transferred);
    return true;
}

bool FilterStream::Write(const void* buffer, int32_t size, int32_t& transferred)
{
    transferred = 0;
    return inner_ && inner_->Write(buffer, size, transferred);
}

uint32_t FilterStream::GetCaps() const { return inner_ ? inner_->GetCaps() : 0; }
bool FilterStream::Seek(int64_t offset, int32_t origin) { return inner_ && inner_->Seek(offset, origin); }
int64_t FilterStream::Tell() { return inner_ ? inner_->Tell() : -1; }
bool FilterStream::Flush() { return inner_ && inner_->Flush(); }
bool FilterStream::IsEof() { return inner_ && inner_->IsEof(); }
