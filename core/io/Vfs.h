#pragma once
// Vfs: the virtual file system. Data files live loose on disk or inside ZIP
// archives mounted from a file or from memory; VfsFile (core/io/VfsFile.h)
// opens them and FindFiles lists them by wildcard pattern.
//
// One global Vfs lives from Core start-up to shut-down (Create, Destroy).
// Look-up modes of VfsFile::Open, in the order of their attempts:
//
//   ModeDiskFirst (0, the mode after start-up)  the application folder joined
//                 with the path; the archives, newest mount first; the path as
//                 given (relative to the current directory)
//   ModeArchivesFirst (1)  the archives; the application folder; the path
//   ModeArchivesOnly (2)   the archives
//
// Archive look-ups are exact and case-sensitive ("a\b" or "A/b" find no entry
// "a/b"); disk look-ups for reading fall back to a case-insensitive match.
//
// Logs "Vfs: %s already mounted!", "Vfs: failed to mount %s",
// "Vfs: %s not mounted, cannot unmount", and "Vfs: failed to open %s" once
// per path until the next mount call.
//
// Concurrency: opening and listing share a read lock; mounting, unmounting
// and the mode take it for writing. Each archive entry is read through its
// own copy of the archive's source, so files on one archive read
// independently.
#include <cstdint>

#include "core/containers/Array.h"
#include "core/containers/HashSet.h"
#include "core/threads/Mutex.h"
#include "core/object/RefCounted.h"
#include "core/text/String.h"
#include "core/zip/ZipArchive.h"
#include "core/zip/ZipKeys.h"

class Stream;
class VfsFile;

// A mounted archive.
struct VfsMount {
    String name;                                     // the name or path given to the mount call
    Ref<ZipArchive> archive;
    Ref<ZipKeys> keys;                               // copied at the mount; null for none
};

class Vfs {
public:
    static constexpr int32_t ModeDiskFirst = 0;
    static constexpr int32_t ModeArchivesFirst = 1;
    static constexpr int32_t ModeArchivesOnly = 2;

    static void Create();                            // the global Vfs (Core start-up)
    static void Destroy();                           // releases every mount
    static Vfs* Get();                               // null outside Create .. Destroy

    // The bytes are not copied: they must outlive the mount.
    bool MountMemory(const void* data, int32_t size, const String& name, const ZipKeys* keys);
    // The path as given, then under the application folder (the other way
    // round with appFolderFirst). Entries are found behind baseFolder.
    bool MountFile(const String& path, const String& baseFolder, const ZipKeys* keys, bool appFolderFirst);
    bool Unmount(const String& name);                // the first mount of that name
    void SetMode(int32_t mode);
    int32_t GetMode();

    // The entry of that exact name in the newest mount that has it; callers
    // hold the lock for reading.
    Ref<Stream> OpenFileFromArchive(const String& path);
    // Names matching pattern ('*' any run, '/' included; '?' one byte;
    // case-sensitive) in the archives (as stored, in mount and entry order,
    // folders left out) and on disk under the application folder and the
    // current directory; each name once. Without recursive, only names in
    // the pattern's own folder.
    void FindFiles(Array<String>& names, const String& pattern, bool recursive);
    void FindFilesOnDisk(Array<String>& names, const String& pattern, bool recursive);
    static Ref<VfsFile> OpenFile(const String& path);  // for reading; null when nothing opens

    ReadWriteMutex& GetLock() { return lock_; }
    int32_t GetModeUnlocked() const { return mode_; }  // under the lock
    // Logs the failure unless the path failed before since the last mount call.
    void ReportFailedOpen(const String& path);

private:
    bool FindMount(const String& name) const;
    void ForgetFailedPaths();
    bool AddMount(VfsMount& mount);
    void Find(Array<String>& names, const String& pattern, bool recursive, bool archives, bool disk);

    ReadWriteMutex lock_;
    int32_t mode_ = ModeDiskFirst;
    Array<VfsMount> mounts_;                         // in mount order, newest last
    Mutex failedLock_;
    HashSet<String> failedPaths_;
};
