/*
 * Passes the bytes of a read to the delegate, and reports no capabilities without an inner stream.
 */
#include "core/io/FilterStream.h"

FilterStream::FilterStream(Stream* inner, const Filter& filter) : PassThroughStream(inner), filter_(filter) {}

FilterStream::~FilterStream() = default;

uint32_t FilterStream::GetCaps() const { return inner_ ? inner_->GetCaps() : 0; }

void FilterStream::OnRead(uint8_t* bytes, int32_t count) { filter_.Invoke(bytes, count); }
