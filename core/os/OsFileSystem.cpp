/*
 * Answers questions about paths and changes folders and files through the system calls, keeping no
 * state between calls. Calls that return text of unknown length share ReadGrowing, and MoveFile
 * falls back on CopyContents, which uses OsFile for the transfer. Most queries follow symbolic
 * links; GetInfo looks at the link itself first, and ReadLink returns its text.
 */
#include "core/os/OsFileSystem.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/os/OsFile.h"

namespace OsFileSystem {

namespace {

// Text of a system call that fills a buffer and reports the length it
// needed; grows the buffer until the text fits.
template <typename Fill>
bool ReadGrowing(String& out, Fill fill)
{
    // fill returns the text's length, a negative value on failure, or size when the text may have
    // been cut. A 1500-byte link target fills the first 1024 bytes, so it is read again with 2048
    // and then accepted. Above 16 MiB the search gives up.
    Array<char> buffer;
    for (int32_t size = 1024; size <= (1 << 24); size *= 2) {
        if (!buffer.SetCount(size))
            return false;
        const int32_t length = fill(buffer.items, size);
        if (length < 0)
            return false;
        if (length < size) {
            out = String(buffer.items, length);
            return true;
        }
    }
    return false;
}

bool IsRegularFile(const char* path)
{
    struct stat info;
    // Follows links and rules out only folders; a device or a pipe passes too.
    return stat(path, &info) == 0 && !S_ISDIR(info.st_mode);
}

// The bytes of from into a new file at to, with from's permission bits;
// targetExists tells a taken name from other failures.
bool CopyContents(const char* from, const char* to, bool& targetExists)
{
    targetExists = false;
    struct stat info;
    if (stat(from, &info) != 0 || S_ISDIR(info.st_mode))
        return false;
    OsFile::OpenError error;
    const OsFile::Handle in = OsFile::Open(from, OsFile::kRead, error);
    if (in == OsFile::kInvalidHandle)
        return false;
    const OsFile::Handle out = OsFile::Open(to, OsFile::kWrite | OsFile::kCreate | OsFile::kExclusive, error);
    if (out == OsFile::kInvalidHandle) {
        targetExists = error == OsFile::OpenError::Exists;
        OsFile::Close(in);
        return false;
    }
    bool ok = true;
    char piece[65536];
    for (;;) {
        int32_t got = 0, written = 0;
        if (!OsFile::Read(in, piece, sizeof(piece), got)) {
            ok = false;
            break;
        }
        if (got == 0)
            break;
        if (!OsFile::Write(out, piece, got, written)) {
            ok = false;
            break;
        }
    }
    // The mode given at creation is narrowed by the umask, so the permission bits are set
    // explicitly. The sync comes before success is reported, because MoveFile then deletes the
    // source.
    ok = ok && fchmod(out, info.st_mode & 07777) == 0 && OsFile::Sync(out);
    // Close stands first so that it runs even when ok is already false.
    ok = OsFile::Close(out) && ok;
    OsFile::Close(in);
    // A partial copy must not stay behind under the new name.
    if (!ok)
        unlink(to);
    return ok;
}

}  // namespace

bool GetCurrentDir(String& out)
{
    return ReadGrowing(out, [](char* buffer, int32_t size) -> int32_t {
        if (getcwd(buffer, size_t(size)))
            return int32_t(strlen(buffer));
        // ERANGE means the buffer was too small; returning size makes ReadGrowing try a larger
        // one.
        return errno == ERANGE ? size : -1;
    });
}

bool SetCurrentDir(const char* path) { return chdir(path) == 0; }
bool CreateDir(const char* path) { return mkdir(path, 0777) == 0; }
bool RemoveDir(const char* path) { return rmdir(path) == 0; }

bool GetInfo(const char* path, EntryInfo& info)
{
    struct stat entry;
    if (lstat(path, &entry) != 0)
        return false;
    info.isLink = S_ISLNK(entry.st_mode);
    if (info.isLink) {
        struct stat target;
        // stat follows the link, so a link to a folder counts as a folder and a dangling link does
        // not.
        info.isFolder = stat(path, &target) == 0 && S_ISDIR(target.st_mode);
    } else {
        info.isFolder = S_ISDIR(entry.st_mode);
    }
    // Tests the owner's write bit only, not whether this process may write.
    info.isWritable = (entry.st_mode & S_IWUSR) != 0;
    return true;
}

bool DeleteFile(const char* path) { return unlink(path) == 0; }

bool MoveFile(const char* from, const char* to)
{
    if (rename(from, to) == 0)
        return true;
    // EXDEV means the two paths lie on different file systems, where only a copy can help; other
    // errors are final.
    if (errno != EXDEV)
        return false;
    // The copy goes beside the target first, so the target is replaced whole or not at all.
    String copy = String(to) + "_#move";
    // Only a taken name moves on to the next number, from _#move_0 up to _#move_999; any other
    // copy failure ends the move.
    for (int32_t n = 0; n < 1000; ++n) {
        const String candidate = copy + String::FromFormat("_%d", n);
        bool taken = false;
        if (CopyContents(from, candidate.CStr(), taken)) {
            if (rename(candidate.CStr(), to) != 0) {
                unlink(candidate.CStr());
                return false;
            }
            // The source goes last, once the target is in place, so a failure before this point
            // leaves it untouched.
            unlink(from);
            return true;
        }
        if (!taken)
            return false;
    }
    return false;
}

bool GetModifiedTime(const char* path, int64_t& seconds)
{
    struct stat info;
    if (stat(path, &info) != 0 || S_ISDIR(info.st_mode))
        return false;
    // Times before 1970 are reported as 0.
    seconds = info.st_mtim.tv_sec < 0 ? 0 : int64_t(info.st_mtim.tv_sec);
    return true;
}

bool SetModifiedTime(const char* path, int64_t seconds)
{
    if (!IsRegularFile(path))
        return false;
    struct timespec times[2];
    times[0].tv_sec = 0;
    // Leaves the access time as it is; only the second entry, the modification time, is set.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = time_t(seconds);
    times[1].tv_nsec = 0;
    return utimensat(AT_FDCWD, path, times, 0) == 0;
}

bool IsSameFile(const char* a, const char* b)
{
    struct stat first;
    struct stat second;
    // Device and inode together identify a file, so two hard links, or a link and its target,
    // count as the same.
    return stat(a, &first) == 0 && stat(b, &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

bool ReadLink(const char* path, String& target)
{
    return ReadGrowing(target, [path](char* buffer, int32_t size) -> int32_t {
        // readlink cuts a long target silently and adds no NUL, so a result equal to size is taken
        // as possibly cut.
        const ssize_t n = readlink(path, buffer, size_t(size));
        return n < 0 ? -1 : int32_t(n);
    });
}

bool GetExecutablePath(String& out) { return ReadLink("/proc/self/exe", out); }

bool ListFolder(const char* path, Array<String>& names)
{
    DIR* folder = opendir(path);
    if (!folder)
        return false;
    names.Clear();
    bool ok = true;
    for (;;) {
        // readdir returns null both at the end and on an error; only errno, cleared beforehand,
        // tells them apart.
        errno = 0;
        const dirent* entry = readdir(folder);
        if (!entry) {
            ok = errno == 0;
            break;
        }
        // Names come in the system's order, with "." and ".." among them. After a failure the list
        // holds those read so far.
        if (names.Add(String(entry->d_name)) < 0) {
            ok = false;
            break;
        }
    }
    closedir(folder);
    return ok;
}

bool CanList(const char* path)
{
    // Really opens the folder, so the system itself decides whether this process may read it.
    DIR* folder = opendir(path);
    if (!folder)
        return false;
    closedir(folder);
    return true;
}

String GetHomeFolder()
{
    const char* home = getenv("HOME");
    return String(home ? home : "");
}

}  // namespace OsFileSystem
