#pragma once
// FilterStream: reads another stream and changes the bytes in place on the
// way, through a delegate called with each successful read's bytes (an
// unbound one leaves them as they are). Used to decrypt ZIP entries.
//
// Everything else forwards to the inner stream, which is not owned: writes
// pass unfiltered (the filter applies to reads only), and without an inner
// stream every operation fails.
#include <cstdint>

#include "core/containers/Delegate.h"
#include "core/io/Stream.h"

class FilterStream : public Stream {
public:
    using Filter = Delegate<void(uint8_t* bytes, int32_t count)>;

    FilterStream() = default;
    explicit FilterStream(Stream* inner, const Filter& filter = Filter());
    ~FilterStream() override;

    void SetInner(Stream* inner) { inner_ = inner; }
    void SetFilter(const Filter& filter) { filter_ = filter; }
    Stream* Inner() const { return inner_; }

    bool Read(void* buffer, int32_t size, int32_t& transferred) override;
    bool Write(const void* buffer, int32_t size, int32_t& transferred) override;
    uint32_t GetCaps() const override;
    bool Seek(int64_t offset, int32_t origin) override;
    int64_t Tell() override;
    bool Flush() override;
    bool IsEof() override;

private:
    Stream* inner_ = nullptr;
    Filter filter_;
};
