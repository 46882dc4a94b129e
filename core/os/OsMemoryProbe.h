#pragma once
// Asking the kernel whether memory can be read, without touching it: for
// code that inspects memory it does not own (the script debugger's value
// printer) and must never fault.
#include <cstddef>

namespace OsMemory {

// True when every page of [address, address + size) is readable; a size
// below 1 is. Never reads the memory itself.
bool IsReadable(const void* address, ptrdiff_t size);

}  // namespace OsMemory
