#include "core/os/OsKernel.h"

#include <sys/utsname.h>

#include <cstring>

namespace {

// The 64-bit machines whose kernels run 32-bit programs of their family.
constexpr const char* k64BitMachines[] = {"x86_64", "amd64", "aarch64", "arm64", "ppc64", "ppc64le", "s390x", "mips64"};

}  // namespace

namespace OsKernel {

const char* MachineName()
{
    static utsname names;
    if (uname(&names) != 0)
        return "";
    return names.machine;
}

bool Is64BitMachine(const char* machine)
{
    for (const char* name : k64BitMachines)
        if (std::strcmp(machine, name) == 0)
            return true;
    return false;
}

}  // namespace OsKernel
