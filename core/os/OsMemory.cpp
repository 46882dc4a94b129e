/*
 * Hands out private anonymous mappings, which the kernel fills with zeros. A plain region comes
 * back as mapped, and its size must be passed again to release it. An executable region sits
 * behind a header page that holds the mapping's length; allocation and release both step over it
 * by the cached page size, so the two must agree on it.
 */
#include "core/os/OsMemory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace {

size_t RoundUp(size_t size, size_t unit)
{
    // With a unit of 65536, sizes 1 and 65536 both give 65536, and 65537 gives 131072.
    return (size + unit - 1) / unit * unit;
}

// An executable region is preceded by a page of its own that records the
// mapping's length, so that the caller gets exactly the rounded size and the
// release needs only the pointer.
size_t ExecutableHeader() { return OsMemory::PageSize(); }

}  // namespace

namespace OsMemory {

size_t PageSize()
{
    static const size_t pageSize = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return pageSize;
}

size_t AllocationGranularity()
{
    return PageSize() > 65536 ? PageSize() : 65536;
}

void* Reserve(size_t size)
{
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

void Release(void* base, size_t size)
{
    munmap(base, size);
}

void* AllocExecutable(size_t& size)
{
    // Bounding the size first keeps the rounding and the added header from wrapping to a short
    // mapping.
    if (size > SIZE_MAX - ExecutableHeader() - 2 * AllocationGranularity())
        return nullptr;
    size_t rounded = RoundUp(size == 0 ? 1 : size, AllocationGranularity());
    size_t length = rounded + ExecutableHeader();
    void* p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return nullptr;
    // A whole page of header keeps code page-aligned, as mprotect requires, and stays read-write
    // itself.
    unsigned char* code = static_cast<unsigned char*>(p) + ExecutableHeader();
    if (mprotect(code, rounded, PROT_READ | PROT_WRITE | PROT_EXEC) != 0) {
        munmap(p, length);
        return nullptr;
    }
    *static_cast<size_t*>(p) = length;
    size = rounded;
    return code;
}

void FreeExecutable(void* p)
{
    if (!p)
        return;
    unsigned char* base = static_cast<unsigned char*>(p) - ExecutableHeader();
    munmap(base, *reinterpret_cast<size_t*>(base));
}

bool ProtectExecutable(void* p, size_t size, bool executable)
{
    return mprotect(p, size, executable ? PROT_READ | PROT_EXEC : PROT_READ | PROT_WRITE) == 0;
}

}  // namespace OsMemory
