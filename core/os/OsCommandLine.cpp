#include "core/os/OsCommandLine.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

// Linux keeps the arguments, already split and NUL-terminated, in
// /proc/self/cmdline; its size is not known before it has been read.
bool OsReadCommandLine(Array<char>& out)
{
    out.Clear();
    const int file = open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return false;
    const int32_t piece = 4096;
    bool ok = true;
    for (;;) {
        if (!out.Grow(out.count + piece)) {
            ok = false;
            break;
        }
        const ssize_t got = read(file, out.items + out.count, size_t(piece));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            ok = false;
            break;
        }
        if (got == 0)
            break;
        out.count += int32_t(got);
    }
    close(file);
    if (ok && out.count > 0 && out.Last() != '\0')
        ok = out.Add('\0') >= 0;
    return ok;
}
