// Each page is asked through process_vm_readv on the own process, which
// fails with EFAULT on an unreadable page. Where that call is missing
// (qemu-i386 answers ENOSYS), a one-byte write of the page into a pipe asks
// the same question: the kernel fails it with EFAULT.
#include "core/os/OsMemoryProbe.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstdint>

#include "core/os/OsMemory.h"

namespace {

enum class PageAnswer { Readable, Unreadable, Unknown };

PageAnswer AskByVmRead(uintptr_t address)
{
    char byte;
    iovec local{&byte, 1};
    iovec remote{reinterpret_cast<void*>(address), 1};
    if (process_vm_readv(getpid(), &local, 1, &remote, 1, 0) == 1)
        return PageAnswer::Readable;
    return errno == EFAULT ? PageAnswer::Unreadable : PageAnswer::Unknown;
}

// The byte goes through a pipe of this call's own and is read back.
bool AskByPipeWrite(uintptr_t address, const int (&pipeEnds)[2])
{
    if (write(pipeEnds[1], reinterpret_cast<const void*>(address), 1) != 1)
        return false;
    char byte;
    return read(pipeEnds[0], &byte, 1) == 1;
}

}  // namespace

namespace OsMemory {

bool IsReadable(const void* address, ptrdiff_t size)
{
    if (size < 1)
        return true;
    const uintptr_t first = reinterpret_cast<uintptr_t>(address);
    const uintptr_t last = first + uintptr_t(size) - 1;
    if (last < first)
        return false;  // the range wraps past the end of the address space
    const uintptr_t page = PageSize();
    int pipeEnds[2] = {-1, -1};
    bool readable = true;
    for (uintptr_t at = first; readable;) {
        PageAnswer answer = AskByVmRead(at);
        if (answer == PageAnswer::Unknown) {
            if (pipeEnds[0] < 0 && pipe2(pipeEnds, O_CLOEXEC) != 0) {
                readable = false;
                break;
            }
            answer = AskByPipeWrite(at, pipeEnds) ? PageAnswer::Readable : PageAnswer::Unreadable;
        }
        readable = answer == PageAnswer::Readable;
        const uintptr_t nextPage = (at / page + 1) * page;
        if (nextPage == 0 || nextPage > last)
            break;
        at = nextPage;
    }
    if (pipeEnds[0] >= 0) {
        close(pipeEnds[0]);
        close(pipeEnds[1]);
    }
    return readable;
}

}  // namespace OsMemory
