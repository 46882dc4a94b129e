/*
 * Opens a path for reading from disk or a mounted archive and passes later calls to the inner
 * stream it found. The sign of position_ tells the two apart: at -1 the inner stream keeps its own
 * position, from 0 up this class counts the bytes and builds seeks out of reading and rewinding.
 * Open holds the Vfs read lock across all its attempts, but later reads take no Vfs lock. Objects
 * made with new live in a pool, and both operator delete and the deallocator return them there.
 */
#include "core/io/VfsFile.h"

#include "core/io/AppPaths.h"
#include "core/system/Log.h"
#include "core/io/Path.h"
#include "core/memory/Pool.h"
#include "core/system/Profiler.h"
#include "core/io/Vfs.h"

namespace {

constexpr uint32_t kVfsFilesPerBlock = 16;

PoolShards g_vfsFilePools("VfsFile", sizeof(VfsFile), kVfsFilesPerBlock, VfsFile::kPoolAlignment);

void FreeVfsFileToPool(void* storage) { Pool::Free(storage, VfsFile::kPoolAlignment); }

static_assert(alignof(VfsFile) <= VfsFile::kPoolAlignment);

String InAppFolder(const String& path)
{
    Path joined(AppPaths::GetAppFolder());
    joined.Append(path);
    return joined.GetString();
}

}  // namespace

// The result of Open is dropped here; after a failure there is no inner stream, so GetCaps gives 0
// and Tell gives -1.
VfsFile::VfsFile(const String& path, uint32_t mode, uint32_t share) { Open(path, mode, share); }

VfsFile::VfsFile(const String& path, const char* modeString)
{
    if (modeString)
        File::Open(path, modeString);
}

VfsFile::~VfsFile() { Close(); }

void* VfsFile::operator new(size_t size) noexcept
{
    // The pool's slots have exactly this size, so a larger derived class cannot use this operator.
    CORE_ASSERT(size == sizeof(VfsFile));
    return g_vfsFilePools.Alloc();
}

void VfsFile::operator delete(void* storage) { FreeVfsFileToPool(storage); }

RefCounted::Deallocator VfsFile::GetDeallocator() const { return &FreeVfsFileToPool; }

bool VfsFile::OpenOnDisk(Ref<File>& disk, const String& path, uint32_t mode, uint32_t share)
{
    // Open may try two disk paths with one File, which is made only when the first is tried. The
    // members change only on success.
    if (!disk)
        disk = new File;
    if (!disk || !disk->Open(path, mode, share))
        return false;
    inner_ = disk.Get();
    position_ = -1;
    return true;
}

bool VfsFile::Open(const String& path, uint32_t mode, uint32_t share)
{
    ProfileScope scope("VfsFile::Open");
    // Comes before the mode check, so a refused mode still closes the previous file. If closing
    // fails, the old stream stays in place.
    if (!Close())
        return false;
    // Reading alone (1) passes; 0, 2 and 3 are refused without a log line.
    if ((mode & (ModeRead | ModeWrite)) != ModeRead)
        return false;
    inner_.Reset();
    Vfs* vfs = Vfs::Get();
    // Keeps the mode and the mounts unchanged between attempts. There must be no return before the
    // matching unlock below.
    if (vfs)
        vfs->GetLock().LockRead();
    const int32_t lookUp = vfs ? vfs->GetModeUnlocked() : Vfs::ModeDiskFirst;
    Ref<File> disk;
    bool opened = lookUp == Vfs::ModeDiskFirst && OpenOnDisk(disk, InAppFolder(path), mode, share);
    // Runs in all three modes; they differ only in the disk attempts around it. Without a Vfs only
    // the disk is tried.
    if (!opened && vfs) {
        inner_ = vfs->OpenFileFromArchive(path);
        // Set even when no entry was found; a later disk open or the failure branch puts -1 back.
        position_ = 0;
        opened = bool(inner_);
    }
    if (!opened && lookUp == Vfs::ModeArchivesFirst)
        opened = OpenOnDisk(disk, InAppFolder(path), mode, share);
    if (!opened && lookUp != Vfs::ModeArchivesOnly)
        opened = OpenOnDisk(disk, path, mode, share);
    if (!opened) {
        inner_.Reset();
        position_ = -1;
        if (vfs)
            vfs->ReportFailedOpen(path);
    }
    if (vfs)
        vfs->GetLock().UnlockRead();
    return opened;
}

bool VfsFile::Read(void* buffer, int32_t size, int32_t& transferred)
{
    if (!inner_ || !inner_->Read(buffer, size, transferred))
        return false;
    if (position_ >= 0)
        position_ += transferred;
    return true;
}

bool VfsFile::Write(const void*, int32_t, int32_t&) { return false; }

bool VfsFile::Close()
{
    if (!inner_)
        return true;
    // A failed close keeps the stream and its position, so Close can be called again.
    if (!inner_->Close())
        return false;
    inner_.Reset();
    position_ = -1;
    return true;
}

uint32_t VfsFile::GetCaps() const { return inner_ ? inner_->GetCaps() : 0; }

bool VfsFile::Seek(int64_t offset, int32_t origin)
{
    if (!inner_)
        return false;
    if (position_ < 0)
        return inner_->Seek(offset, origin);
    // An archive entry only reads forward: ahead is reached by reading, back
    // by starting over; its end is not known without reading.
    if (origin == FromEnd)
        return false;
    // Since position_ is not negative here, neither this subtraction nor a sum with a negative
    // offset can overflow.
    if (origin == FromCurrent && offset > INT64_MAX - position_)
        return false;
    // At position 100, an offset of 20 from there skips 20 bytes, while -30 gives target 70:
    // rewind, then skip 70.
    const int64_t target = origin == FromCurrent ? position_ + offset : offset;
    if (target < 0)
        return false;
    if (target == position_)
        return true;
    if (target > position_)
        return Skip(target - position_);
    return Rewind() && Skip(target);
}

int64_t VfsFile::Tell()
{
    if (!inner_)
        return -1;
    return position_ < 0 ? inner_->Tell() : position_;
}

int64_t VfsFile::Size() { return inner_ ? inner_->Size() : Stream::Size(); }

bool VfsFile::Rewind()
{
    if (!inner_)
        return false;
    if (position_ >= 0)
        position_ = 0;
    return inner_->Rewind();
}

bool VfsFile::Flush() { return inner_ && inner_->Flush(); }
bool VfsFile::Truncate() { return inner_ && inner_->Truncate(); }
Stream* VfsFile::Clone() { return nullptr; }
