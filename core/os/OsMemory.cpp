#include "core/os/OsMemory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace {

size_t RoundUp(size_t size, size_t unit)
{
    return (size + unit - 1) / unit * unit;
}

// An executable region records its own length in front so that the release
// needs only the pointer the caller was given.
constexpr size_t kExecutableHeader = 16;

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
    if (size > SIZE_MAX - kExecutableHeader - AllocationGranularity())
        return nullptr;
    size_t rounded = RoundUp(size + kExecutableHeader, AllocationGranularity());
    void* p = mmap(nullptr, rounded, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return nullptr;
    *static_cast<size_t*>(p) = rounded;
    size = rounded - kExecutableHeader;
    return static_cast<unsigned char*>(p) + kExecutableHeader;
}

void FreeExecutable(void* p)
{
    if (!p)
        return;
    unsigned char* base = static_cast<unsigned char*>(p) - kExecutableHeader;
    munmap(base, *reinterpret_cast<size_t*>(base));
}

}  // namespace OsMemory
