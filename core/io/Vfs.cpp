// The global virtual file system: mounts, the look-up mode and failed paths.
#include "core/io/Vfs.h"

#include "core/io/AppPaths.h"
#include "core/io/File.h"
#include "core/system/Log.h"
#include "core/io/MemoryStream.h"
#include "core/io/Path.h"
#include "core/system/Profiler.h"
#include "core/io/VfsFile.h"

namespace {

Vfs* g_vfs = nullptr;

// Gives the mount a key object of its own, so the caller may drop the one it passed in. Null stays
// null, which the look-up later hands on as no keys.
Ref<ZipKeys> CopyKeys(const ZipKeys* keys)
{
    Ref<ZipKeys> copy;
    if (keys) {
        copy = new ZipKeys;
        copy->Set(keys->words);
    }
    return copy;
}

}  // namespace

void Vfs::Create()
{
    if (!g_vfs)
        g_vfs = new Vfs;
}

void Vfs::Destroy()
{
    // Deleting null does nothing, so this also works without a Create before it. The reset lets
    // Create build a new Vfs afterwards.
    delete g_vfs;
    g_vfs = nullptr;
}

Vfs* Vfs::Get() { return g_vfs; }

bool Vfs::FindMount(const String& name) const
{
    for (const VfsMount& mount : mounts_)
        if (mount.name == name)
            return true;
    return false;
}

// Both mount calls run this after the duplicate check but before opening the archive. Even a mount
// that then fails lets old paths be logged again, while a refused duplicate does not.
void Vfs::ForgetFailedPaths()
{
    MutexLock lock(failedLock_);
    failedPaths_.Clear();
}

// The caller must hold the lock for writing. Nothing is taken from mount until a slot exists, so
// MountFile can pass the same one again for its second candidate.
bool Vfs::AddMount(VfsMount& mount)
{
    const int32_t index = mounts_.Add(VfsMount());
    if (index < 0)
        return false;
    mounts_[index].name = mount.name;
    mounts_[index].archive = mount.archive;
    mounts_[index].keys = mount.keys;
    return true;
}

bool Vfs::MountMemory(const void* data, int32_t size, const String& name, const ZipKeys* keys)
{
    // Held from the duplicate check to the adding, so that two threads cannot both mount one name.
    WriteLock lock(lock_);
    if (FindMount(name)) {
        LogLine::Printf("Vfs: %s already mounted!", name.CStr());
        return false;
    }
    ForgetFailedPaths();
    VfsMount mount{name, Ref<ZipArchive>(new ZipArchive), CopyKeys(keys)};
    MemoryStream* bytes = new MemoryStream;
    bytes->SetExternal(data, size);
    // The archive is opened before it joins the list, so look-ups never meet an unopened one.
    if (!mount.archive->Open(Ref<Stream>(bytes)) || !AddMount(mount)) {
        LogLine::Printf("Vfs: failed to mount %s", name.CStr());
        return false;
    }
    return true;
}

bool Vfs::MountFile(const String& path, const String& baseFolder, const ZipKeys* keys, bool appFolderFirst)
{
    WriteLock lock(lock_);
    if (FindMount(path)) {
        LogLine::Printf("Vfs: %s already mounted!", path.CStr());
        return false;
    }
    ForgetFailedPaths();
    Path inAppFolder(AppPaths::GetAppFolder());
    inAppFolder.Append(path);
    // With "data.zip" and an application folder "/app", the order is "data.zip", then
    // "/app/data.zip"; appFolderFirst swaps them.
    const String candidates[2] = {appFolderFirst ? inAppFolder.GetString() : path,
                                  appFolderFirst ? path : inAppFolder.GetString()};
    VfsMount mount{path, Ref<ZipArchive>(new ZipArchive), CopyKeys(keys)};
    mount.archive->SetBaseFolder(baseFolder);
    Ref<File> file(new File);
    for (const String& candidate : candidates) {
        // Failure at any of the three steps moves on to the next candidate, so a file that opens
        // but is no readable archive does not end the search. The mount keeps the name path
        // whichever candidate worked, and Unmount expects that name.
        if (file && file->Open(candidate, File::ModeRead, 7) && mount.archive->Open(Ref<Stream>(file.Get())) &&
            AddMount(mount))
            return true;
    }
    LogLine::Printf("Vfs: failed to mount %s", path.CStr());
    return false;
}

bool Vfs::Unmount(const String& name)
{
    WriteLock lock(lock_);
    for (int32_t i = 0; i < mounts_.count; ++i) {
        if (mounts_[i].name == name) {
            mounts_.RemoveAt(i);
            return true;
        }
    }
    LogLine::Printf("Vfs: %s not mounted, cannot unmount", name.CStr());
    return false;
}

void Vfs::SetMode(int32_t mode)
{
    WriteLock lock(lock_);
    mode_ = mode;
}

int32_t Vfs::GetMode()
{
    // Code already holding the lock uses GetModeUnlocked instead, as VfsFile::Open does.
    WriteLock lock(lock_);
    return mode_;
}

Ref<Stream> Vfs::OpenFileFromArchive(const String& path)
{
    ProfileScope scope("Vfs::OpenFileFromArchive");
    // Runs backwards so that a later mount overrides an earlier one: if both hold "a.txt", the
    // later one's entry is returned.
    for (int32_t i = mounts_.count - 1; i >= 0; --i) {
        const VfsMount& mount = mounts_[i];
        if (Ref<Stream> entry = mount.archive->OpenEntryCloned(path, mount.keys.Get()))
            return entry;
    }
    return Ref<Stream>();
}

void Vfs::ReportFailedOpen(const String& path)
{
    // A mutex of its own is needed because VfsFile::Open calls this under the shared read lock,
    // where several threads may be adding paths at once.
    MutexLock lock(failedLock_);
    if (failedPaths_.Contains(path))
        return;
    failedPaths_.Add(path);
    LogLine::Printf("Vfs: failed to open %s", path.CStr());
}

Ref<VfsFile> Vfs::OpenFile(const String& path)
{
    Ref<VfsFile> file(new VfsFile);
    // The pool's operator new may give null, hence the first test.
    if (!file || !file->Open(path, File::ModeRead, 7))
        return Ref<VfsFile>();
    return file;
}
