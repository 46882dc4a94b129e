/*
 * Starts the opener through two forks and learns through a pipe whether its exec worked. The
 * middle process exits right after the second fork, so Open's waitpid is short. Open then reads
 * the pipe: end of file means the exec closed the last write end, while an errno value means it
 * failed.
 */
#include "app/os/OsShell.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/text/String.h"

namespace {

// The grandchild runs the opener, so that nobody has to reap it; it reports
// a failed exec through the pipe, which closes unread on success.
[[noreturn]] void RunShellOpener(const char* argument, int reportFd)
{
    const pid_t opener = fork();
    if (opener == 0) {
        setsid();
        char* const arguments[] = {const_cast<char*>(OsShell::kOpener), const_cast<char*>(argument), nullptr};
        execvp(OsShell::kOpener, arguments);
        const int error = errno;
        const ssize_t written = write(reportFd, &error, sizeof(error));
        _exit(written == ssize_t(sizeof(error)) ? 127 : 126);
    }
    _exit(opener < 0 ? 1 : 0);
}

}  // namespace

bool OsShell::Open(const char* target)
{
    if (!target || !*target)
        return false;
    // Built before the fork, so the child allocates nothing.
    const String argument = target[0] == '-' ? String("./") + target : String(target);
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0)
        return false;
    const pid_t middle = fork();
    if (middle == 0)
        RunShellOpener(argument.CStr(), report[1]);
    // The parent's copy must be closed before the read below, which would otherwise never see the
    // end of the pipe.
    close(report[1]);
    bool started = false;
    int status = 0;
    if (middle > 0) {
        while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {
        }
        int error = 0;
        ssize_t got = 0;
        while ((got = read(report[0], &error, sizeof(error))) < 0 && errno == EINTR) {
        }
        started = WIFEXITED(status) && WEXITSTATUS(status) == 0 && got == 0;
    }
    close(report[0]);
    return started;
}
