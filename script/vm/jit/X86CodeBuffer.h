#pragma once
// X86CodeBuffer: the JIT's code bytes, in executable memory.
//
// The bytes live in the newest of a list of blocks {address, size} from
// Memory::AllocExecutable (readable, writable and executable; the size
// rounded up to 64 KiB and reported back). The capacity grows like an
// Array's (by one while at most 1, then by half) until it covers the need,
// but not past the newest block while that block covers the need: the bytes
// stay in place while they can. Otherwise a new block is taken, the code
// copied, and the old block freed and removed from the list. Code therefore moves while it is written: absolute
// addresses into it are valid only once the last byte is in.
//
// Protection: code is written while its blocks are read-write and run once
// Protect(true) made them read-execute; nothing writes it then.
//
// Failure: when executable memory cannot be had the buffer stops growing,
// drops every later byte and reports HasFailed() until Clear(); the code in
// it is then incomplete and must not run.
#include <cstddef>
#include <cstdint>

#include "core/containers/Array.h"

class X86CodeBuffer {
public:
    struct Block {
        uint8_t* address;
        size_t size;
    };

    X86CodeBuffer() = default;
    ~X86CodeBuffer();
    X86CodeBuffer(const X86CodeBuffer&) = delete;
    X86CodeBuffer& operator=(const X86CodeBuffer&) = delete;

    uint8_t* Data() const { return data_; }
    int32_t Length() const { return length_; }
    int32_t Capacity() const { return capacity_; }
    const Array<Block>& Blocks() const { return blocks_; }
    bool HasFailed() const { return failed_; }

    // Room for need bytes in all; false when the memory ran out.
    bool Reserve(int32_t need);
    void Append(uint8_t byte)
    {
        if (length_ < capacity_ || Grow(length_ + 1))
            data_[length_++] = byte;
    }
    void Append32(uint32_t value)               // little-endian
    {
        if (capacity_ - length_ < 4 && !Grow(length_ + 4))
            return;
        uint8_t* at = data_ + length_;
        at[0] = uint8_t(value);
        at[1] = uint8_t(value >> 8);
        at[2] = uint8_t(value >> 16);
        at[3] = uint8_t(value >> 24);
        length_ += 4;
    }
    // Every block read-execute (executable) or read-write again; false when
    // the system refuses. Blocks taken while writable start read-write.
    bool Protect(bool executable);
    bool IsExecutable() const { return executable_; }
    // A test's way to make the next requests for executable memory fail.
    static void FailAllocationsForTesting(bool fail);

    void Truncate(int32_t length);              // shortens only
    void Clear();                               // length 0, storage kept, failure forgotten
    void Release();                             // every block freed

private:
    bool Grow(int32_t need);

    uint8_t* data_ = nullptr;
    int32_t length_ = 0;
    int32_t capacity_ = 0;
    bool failed_ = false;
    bool executable_ = false;                   // blocks read-execute (Protect)
    Array<Block> blocks_;
};
