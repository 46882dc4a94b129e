/*
 * Adapts a Deflate compressor to the Stream interface: writes feed the compressor, and Close ends
 * the compressed data.
 */
#include "core/compression/DeflateStream.h"

DeflateStream::DeflateStream(Stream* target, Deflate::Format format, int32_t level) : DeflateStream(format, level)
{
    deflater_.SetOutput(target);
}

DeflateStream::DeflateStream(Deflate::Format format, int32_t level)
{
    deflater_.SetLevel(level);
    deflater_.SetFormat(format);
}

DeflateStream::~DeflateStream() = default;

bool DeflateStream::Write(const void* buffer, int32_t size, int32_t& transferred)
{
    transferred = 0;
    // All or nothing: transferred is the full size on success and 0 on failure.
    if (size < 0 || !deflater_.PushInput(buffer, size))
        return false;
    transferred = size;
    return true;
}

bool DeflateStream::Close() { return deflater_.Finish(); }

uint32_t DeflateStream::GetCaps() const { return CapOpen | CapWrite; }
