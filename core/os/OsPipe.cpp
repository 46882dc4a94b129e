/*
 * Wraps pipe descriptors so that interrupted calls are repeated and a vanished reader shows up as
 * a false result. Signal goes through WriteAll and so shares its SIGPIPE handling. WaitReadable
 * watches a data pipe together with an optional stop pipe, and its caller then learns of data, end
 * or error from Read.
 */
#include "core/os/OsPipe.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

namespace OsPipe {

bool Create(Handle& readEnd, Handle& writeEnd)
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        readEnd = writeEnd = kNone;
        return false;
    }
    readEnd = ends[0];
    writeEnd = ends[1];
    return true;
}

void Close(Handle& handle)
{
    if (handle != kNone)
        ::close(handle);                             // no retry on EINTR: the descriptor is gone either way
    handle = kNone;
}

int32_t Read(Handle pipe, void* buffer, int32_t size)
{
    ssize_t n;
    do
        n = ::read(pipe, buffer, size_t(size));
    while (n < 0 && errno == EINTR);
    return n < 0 ? -1 : int32_t(n);
}

// SIGPIPE is blocked on this thread for the write, and one it raised is taken
// back before the mask is restored, so the process never sees it; other
// threads keep their own dispositions.
bool WriteAll(Handle pipe, const void* bytes, int32_t size)
{
    sigset_t pipeSignal;
    sigset_t saved;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &saved);
    sigset_t pending;
    sigpending(&pending);
    // A SIGPIPE pending before the write belongs to someone else and must survive this call, so it
    // is noted here and the signal is then left alone.
    const bool alreadyPending = sigismember(&pending, SIGPIPE) == 1;
    const char* at = static_cast<const char*>(bytes);
    int32_t left = size;
    bool broken = false;
    while (left > 0) {
        const ssize_t n = ::write(pipe, at, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            broken = n < 0 && errno == EPIPE;
            break;
        }
        // A pipe may accept only part of the bytes; the loop goes on with the rest.
        at += n;
        left -= int32_t(n);
    }
    if (broken && !alreadyPending) {
        const timespec noWait = {0, 0};
        // The zero timeout takes the pending signal without ever blocking; only an interruption
        // repeats the call.
        while (sigtimedwait(&pipeSignal, nullptr, &noWait) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    return left == 0;
}

bool Signal(Handle pipe)
{
    const char byte = 1;
    return WriteAll(pipe, &byte, 1);
}

uint32_t WaitReadable(Handle pipe, Handle stop, int32_t milliseconds)
{
    pollfd watched[2] = {{pipe, POLLIN, 0}, {stop, POLLIN, 0}};
    const nfds_t count = stop == kNone ? 1 : 2;
    int ready;
    do
        ready = ::poll(watched, count, milliseconds < 0 ? -1 : milliseconds);
    while (ready < 0 && errno == EINTR);
    if (ready < 0)
        return kPipeReady;
    uint32_t result = 0;
    // Any event counts, not just POLLIN: a closed writer may report POLLHUP alone.
    if (watched[0].revents != 0)
        result |= kPipeReady;
    if (count == 2 && watched[1].revents != 0)
        result |= kStopReady;
    return result;
}

}  // namespace OsPipe
