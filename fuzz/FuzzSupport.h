#pragma once
// What several fuzz targets share: the check that traps, a stream that cannot
// tell its size, and the live-byte leak check (counted, since the leak checker cannot run under
// the emulator).
#include <sanitizer/allocator_interface.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/io/Stream.h"

// A broken property of the code under test: trap, so the fuzzer keeps the input.
inline void FuzzCheck(bool condition)
{
    if (!condition)
        __builtin_trap();
}

// Reads the given bytes; cannot seek, so it cannot tell its size.
class FuzzUnsizedStream : public Stream {
public:
    FuzzUnsizedStream(const uint8_t* data, int32_t size) : data_(data), size_(size) {}
    bool Read(void* buffer, int32_t size, int32_t& transferred) override
    {
        transferred = std::min(size, size_ - position_);
        if (transferred > 0)
            memcpy(buffer, data_ + position_, size_t(transferred));
        position_ += transferred;
        return true;
    }
    uint32_t GetCaps() const override { return CapOpen | CapRead; }

private:
    const uint8_t* data_;
    int32_t size_;
    int32_t position_ = 0;
};

// Runs `pass` and traps when it leaves memory allocated. The count covers the
// whole process, and the fuzzer's own bookkeeping or a first use of some lazily
// made table can move it: only growth on a second pass over the same input
// counts as a leak.
template <typename Pass>
void FuzzTrapOnLeak(Pass pass)
{
    size_t liveBefore = __sanitizer_get_current_allocated_bytes();
    pass();
    if (__sanitizer_get_current_allocated_bytes() != liveBefore) {
        liveBefore = __sanitizer_get_current_allocated_bytes();
        pass();
        if (__sanitizer_get_current_allocated_bytes() > liveBefore)
            __builtin_trap();
    }
}
