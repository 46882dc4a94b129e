/*
 * Wraps the descriptor calls of the system. Open turns flags into open(2) modes and errno into an
 * OpenError, while Read and Write repeat partial transfers until the count is reached. Write goes
 * through WriteOnce, which charges each transfer to g_writeLimit, one budget shared by all handles
 * of the process.
 */
#include "core/os/OsFile.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace OsFile {

namespace {

std::atomic<int64_t> g_writeLimit{-1};

// One write(2) call, within the test limit when one is set.
ssize_t WriteOnce(Handle handle, const char* bytes, size_t size)
{
    const int64_t limit = g_writeLimit.load(std::memory_order_relaxed);
    if (limit < 0)
        return ::write(handle, bytes, size);
    if (limit == 0) {
        errno = ENOSPC;
        return -1;
    }
    // With a limit of 10, a Write of 16 bytes moves 10 here and leaves 0; its next round gets
    // ENOSPC and the whole Write fails.
    const ssize_t n = ::write(handle, bytes, uint64_t(limit) < size ? size_t(limit) : size);
    if (n > 0)
        g_writeLimit.fetch_sub(n, std::memory_order_relaxed);
    return n;
}

int OpenFlags(uint32_t flags)
{
    int result = O_CLOEXEC;
    // The access modes are values rather than bits to combine, so reading and writing together
    // need O_RDWR.
    if ((flags & kRead) && (flags & kWrite))
        result |= O_RDWR;
    else if (flags & kWrite)
        result |= O_WRONLY;
    else
        result |= O_RDONLY;
    const bool create = flags & kCreate;
    const bool truncate = flags & kTruncate;
    // O_EXCL makes the system test and create in one step, so two processes cannot both believe
    // they made the file.
    if (create && (!truncate || (flags & kExclusive)))
        result |= O_CREAT | O_EXCL;
    else if (create)
        result |= O_CREAT | O_TRUNC;
    else if (truncate)
        result |= O_TRUNC;
    return result;
}

}  // namespace

Handle Open(const char* path, uint32_t flags, OpenError& error)
{
    // Cutting a file needs write access, as on other systems.
    if ((flags & kTruncate) && !(flags & kWrite)) {
        error = OpenError::Other;
        return kInvalidHandle;
    }
    int fd;
    do
        fd = ::open(path, OpenFlags(flags), 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        error = errno == EEXIST ? OpenError::Exists : errno == ENOENT ? OpenError::NotFound : OpenError::Other;
        return kInvalidHandle;
    }
    struct stat info;
    // Linux opens a folder for reading without complaint, so it is turned away here. Asking the
    // descriptor rather than the path describes the very file that was opened.
    if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        ::close(fd);
        error = OpenError::Other;
        return kInvalidHandle;
    }
    error = OpenError::None;
    return fd;
}

bool Close(Handle handle)
{
    // Linux releases the descriptor even when close reports an error, so the
    // call is never repeated (the number may already belong to another file).
    return ::close(handle) == 0 || errno == EINTR;
}

bool Read(Handle handle, void* buffer, int32_t size, int32_t& transferred)
{
    if (size < 0)
        return false;
    char* out = static_cast<char*>(buffer);
    int32_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(handle, out + done, size_t(size - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // Zero bytes means the end of the file, which is a success with a smaller count.
        if (n == 0)
            break;
        done += int32_t(n);
    }
    // Set only on success; after a failure the caller's variable keeps its old value, even if some
    // bytes were read.
    transferred = done;
    return true;
}

bool Write(Handle handle, const void* buffer, int32_t size, int32_t& written)
{
    if (size < 0)
        return false;
    const char* in = static_cast<const char*>(buffer);
    int32_t done = 0;
    while (done < size) {
        const ssize_t n = WriteOnce(handle, in + done, size_t(size - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // Without this, a call that moves nothing and reports no error would loop forever.
        if (n == 0)
            return false;
        done += int32_t(n);
    }
    written = done;
    return true;
}

int64_t Seek(Handle handle, int64_t offset, int32_t origin)
{
    const int whence = origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : SEEK_SET;
    const off_t position = ::lseek(handle, off_t(offset), whence);
    return position < 0 ? -1 : int64_t(position);
}

bool Sync(Handle handle)
{
    int result;
    do
        result = ::fsync(handle);
    while (result != 0 && errno == EINTR);
    return result == 0;
}

bool TruncateAt(Handle handle, int64_t size)
{
    // A size beyond the end lengthens the file with zero bytes. The file position stays where it
    // was.
    int result;
    do
        result = ::ftruncate(handle, off_t(size));
    while (result != 0 && errno == EINTR);
    return result == 0;
}

void SetWriteLimitForTests(int64_t bytes) { g_writeLimit.store(bytes, std::memory_order_relaxed); }

}  // namespace OsFile
