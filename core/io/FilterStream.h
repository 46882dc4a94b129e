#pragma once
// FilterStream: reads another stream and changes the bytes in place on the
// way, through a delegate called with each successful read's bytes (an
// unbound one leaves them as they are). Used to decrypt ZIP entries.
//
// Everything else forwards to the inner stream, which is not owned
// (core/io/PassThroughStream.h): writes pass unfiltered (the filter applies
// to reads only), and without an inner stream every operation fails.
#include <cstdint>

#include "core/containers/Delegate.h"
#include "core/io/PassThroughStream.h"

class FilterStream : public PassThroughStream {
public:
    using Filter = Delegate<void(uint8_t* bytes, int32_t count)>;

    FilterStream() = default;
    explicit FilterStream(Stream* inner, const Filter& filter = Filter());
    ~FilterStream() override;

    void SetInner(Stream* inner) { inner_ = inner; }
    void SetFilter(const Filter& filter) { filter_ = filter; }

    uint32_t GetCaps() const override;               // the inner stream's, as they are now

protected:
    void OnRead(uint8_t* bytes, int32_t count) override;

private:
    Filter filter_;
};
