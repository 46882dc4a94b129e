#pragma once
// A stream that takes writes until the refused one (1-based), counting every
// call: for tests that a writer stops at the first failed write.
#include <cstdint>

#include "core/io/Stream.h"

class WriteRefusingStream : public Stream {
public:
    explicit WriteRefusingStream(int32_t refused) : refused_(refused) {}
    bool Write(const void*, int32_t size, int32_t& transferred) override
    {
        ++writes;
        transferred = writes == refused_ ? 0 : size;
        return writes != refused_;
    }
    uint32_t GetCaps() const override { return CapOpen | CapWrite; }
    int32_t writes = 0;

private:
    int32_t refused_;
};
