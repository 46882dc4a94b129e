/*
 * Manages the executable memory that generated code is appended to. The code stays contiguous:
 * when it outgrows its block, it is copied to a larger one and the old block is freed, so
 * addresses into the buffer do not survive growth. A failed allocation is remembered and blocks
 * further growth until Clear. New blocks may be taken only while the memory is not marked
 * executable.
 */
#include "script/vm/jit/X86CodeBuffer.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "core/memory/Memory.h"
#include "core/os/OsMemory.h"
#include "core/system/Log.h"

namespace {

std::atomic<bool> gX86CodeBufferFailAllocations{false};

}  // namespace

X86CodeBuffer::~X86CodeBuffer() { Release(); }

void X86CodeBuffer::FailAllocationsForTesting(bool fail) { gX86CodeBufferFailAllocations.store(fail); }

bool X86CodeBuffer::Protect(bool executable)
{
    bool done = true;
    // The call stands before done, so every block is attempted even after one has failed.
    for (const Block& block : blocks_)
        done = OsMemory::ProtectExecutable(block.address, block.size, executable) && done;
    executable_ = executable;
    return done;
}

bool X86CodeBuffer::Reserve(int32_t need)
{
    return need <= capacity_ || Grow(need);
}

bool X86CodeBuffer::Grow(int32_t need)
{
    if (failed_)
        return false;
    int64_t capacity = capacity_;
    // Grows by half: 0, 1, 2, 3, 4, 6, 9, 13. Below 2 it adds one, because 1 * 3 / 2 would stay at
    // 1.
    while (capacity < need)
        capacity = capacity < 2 ? capacity + 1 : capacity * 3 / 2;
    if (capacity > INT32_MAX)
        capacity = need;
    // The newest block may be larger than the steps so far: it is used up
    // before the code moves.
    if (!blocks_.IsEmpty() && blocks_.Last().size >= size_t(need)) {
        capacity_ = int32_t(std::min<int64_t>(capacity, int64_t(blocks_.Last().size)));
        return true;
    }
    CORE_ASSERT(!executable_);  // code is not written while it may run
    size_t size = size_t(capacity);
    uint8_t* fresh = gX86CodeBufferFailAllocations.load() ? nullptr
                                                          : static_cast<uint8_t*>(Memory::AllocExecutable(size));
    if (!fresh || blocks_.Add(Block{fresh, size}) < 0) {
        Memory::FreeExecutable(fresh);
        failed_ = true;
        return false;
    }
    // data_ still points into the old block, so the copy must precede the free below.
    if (length_ > 0)
        std::memcpy(fresh, data_, size_t(length_));
    if (blocks_.count > 1) {
        Memory::FreeExecutable(blocks_[blocks_.count - 2].address);
        blocks_.RemoveAt(blocks_.count - 2);
    }
    data_ = fresh;
    capacity_ = int32_t(capacity);
    return true;
}

void X86CodeBuffer::Truncate(int32_t length)
{
    CORE_ASSERT(length >= 0 && length <= length_);
    length_ = length;
}

void X86CodeBuffer::Clear()
{
    length_ = 0;
    // Storage is kept, and growth may be tried again.
    failed_ = false;
}

void X86CodeBuffer::Release()
{
    for (const Block& block : blocks_)
        Memory::FreeExecutable(block.address);
    blocks_.Free();
    executable_ = false;
    data_ = nullptr;
    length_ = 0;
    capacity_ = 0;
}
