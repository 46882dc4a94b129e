#include "core/os/OsChildProcess.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <ctime>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace OsChildProcess {

namespace {

bool IsExecutableFile(const char* path)
{
    struct stat info;
    return stat(path, &info) == 0 && S_ISREG(info.st_mode) && access(path, X_OK) == 0;
}

bool IsFolder(const char* path)
{
    struct stat info;
    return stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

int64_t NowMilliseconds()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void SleepMilliseconds(int32_t milliseconds)
{
    timespec pause = {milliseconds / 1000, long(milliseconds % 1000) * 1000000};
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
}

// 0 while the child runs, the child when it has ended (reaped), -1 when it is
// not ours to wait for (already reaped).
pid_t Reap(Id child, bool block)
{
    int status;
    pid_t result;
    do
        result = waitpid(child, &status, block ? 0 : WNOHANG);
    while (result < 0 && errno == EINTR);
    return result;
}

}  // namespace

// Under a user-mode emulator the spawn runs as a plain fork, which cannot
// report a failed exec back (the child just exits with 127); the checks here
// catch the usual causes first, so that a missing program fails the call.
Id Spawn(const char* path, const char* const* arguments, const char* folder, const StandardHandles& handles)
{
    const bool changesFolder = folder && *folder;
    std::string resolved = path;
    if (path[0] != '/' && changesFolder) {
        char current[PATH_MAX];
        if (!getcwd(current, sizeof(current)))
            return 0;
        resolved = std::string(current) + "/" + path;
    }
    if (!IsExecutableFile(resolved.c_str()) || (changesFolder && !IsFolder(folder)))
        return 0;

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return 0;
    if (posix_spawnattr_init(&attributes) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return 0;
    }
    // The child starts with no blocked signal and SIGPIPE at its default,
    // whatever this process did to them.
    sigset_t none;
    sigset_t pipeSignal;
    sigemptyset(&none);
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    bool ready = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0 &&
                 posix_spawnattr_setsigmask(&attributes, &none) == 0 &&
                 posix_spawnattr_setsigdefault(&attributes, &pipeSignal) == 0 &&
                 posix_spawn_file_actions_adddup2(&actions, handles.input, STDIN_FILENO) == 0 &&
                 posix_spawn_file_actions_adddup2(&actions, handles.output, STDOUT_FILENO) == 0 &&
                 posix_spawn_file_actions_adddup2(&actions, handles.error, STDERR_FILENO) == 0;
    if (ready && changesFolder)
        ready = posix_spawn_file_actions_addchdir_np(&actions, folder) == 0;
    pid_t child = 0;
    if (ready && posix_spawn(&child, resolved.c_str(), &actions, &attributes, const_cast<char* const*>(arguments),
                             environ) != 0)
        child = 0;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return ready ? Id(child) : 0;
}

bool WaitExit(Id child, int32_t milliseconds)
{
    if (milliseconds < 0)
        return Reap(child, true) != 0;
    const int64_t deadline = NowMilliseconds() + milliseconds;
    int32_t pause = 1;
    for (;;) {
        if (Reap(child, false) != 0)
            return true;
        const int64_t left = deadline - NowMilliseconds();
        if (left <= 0)
            return false;
        SleepMilliseconds(int32_t(left < pause ? left : pause));
        pause = pause < 10 ? pause * 2 : 10;
    }
}

bool WaitExitWithUsage(Id child, ExitUsage& usage)
{
    int status = 0;
    rusage resources{};
    pid_t result;
    do
        result = wait4(child, &status, 0, &resources);
    while (result < 0 && errno == EINTR);
    if (result <= 0)
        return false;
    usage.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    usage.peakResidentKiB = int64_t(resources.ru_maxrss);   // Linux counts it in KiB
    return true;
}

void Kill(Id child)
{
    ::kill(child, SIGKILL);
    Reap(child, true);
}

void Release(Id child) { Reap(child, false); }

}  // namespace OsChildProcess
