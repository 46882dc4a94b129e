#pragma once
// What several fuzz targets share: the check that traps, a stream that cannot
// tell its size, the live-byte leak check (counted, since the leak checker cannot run under
// the emulator), and files of this process's own for readers that open paths.
#include <sanitizer/allocator_interface.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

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

// "/tmp/<stem>-<process id>": fuzzers running side by side keep apart.
inline std::string FuzzProcessTempPath(const char* stem)
{
    return std::string("/tmp/") + stem + "-" + std::to_string(getpid());
}

// The bytes as the whole content of the file; false when it cannot be
// created or written.
inline bool FuzzWriteFile(const std::string& path, const void* bytes, size_t size)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const bool whole = size == 0 || std::fwrite(bytes, 1, size, file) == size;
    return std::fclose(file) == 0 && whole;
}
