#pragma once
// What the running kernel says about itself.
namespace OsKernel {

// The kernel's machine name (uname), such as "x86_64" or "i686"; empty when
// the system does not answer.
const char* MachineName();
// Whether a machine name names a 64-bit architecture.
bool Is64BitMachine(const char* machine);

}  // namespace OsKernel
