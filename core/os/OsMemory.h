#pragma once
// Virtual memory from the operating system.
#include <cstddef>

namespace OsMemory {

size_t PageSize();
size_t AllocationGranularity();                  // max(page size, 65536), as segments are rounded

void* Reserve(size_t size);                      // reserved and committed, read-write; null on failure
void Release(void* base, size_t size);

void* AllocExecutable(size_t& size);             // read-write-execute; rounded size written back
void FreeExecutable(void* p);
// A region of AllocExecutable (p and size as it gave them) made read-execute
// (executable) or read-write; false when the system refuses.
bool ProtectExecutable(void* p, size_t size, bool executable);

}  // namespace OsMemory
