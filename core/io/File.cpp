/*
 * Opens, transfers and commits operating system files through one handle. Open adjusts the mode
 * and lets OpenHandle get the handle; caps_ then records what is allowed, and the other operations
 * check it before they touch the handle. A temporary-file write runs under a numbered name that
 * Close moves over the target or Discard deletes. path_, openMode_ and tempCounter_ together give
 * that name and the decision to commit, so they must stay unchanged while the file is open.
 * Storage for objects made with new comes from a shared pool.
 */
#include "core/io/File.h"

#include "core/io/FileSystem.h"
#include "core/system/Log.h"
#include "core/memory/Pool.h"
#include "core/system/Profiler.h"

namespace {

constexpr uint32_t kFilesPerPoolBlock = 16;

// Constant-initialised, so files can be made during static initialisation.
PoolShards g_filePools("File", sizeof(File), kFilesPerPoolBlock, File::kPoolAlignment);

void FreeFileToPool(void* storage) { Pool::Free(storage, File::kPoolAlignment); }

// The pool aligns its elements to kPoolAlignment only, so a member that needs more must stop the
// build here.
static_assert(alignof(File) <= File::kPoolAlignment);

// A temporary-file write needs write access and must not read or append:
// the data then goes to a fresh file that replaces the target whole.
uint32_t AdjustMode(uint32_t mode)
{
    const bool writes = mode & (File::ModeWrite | File::ModeCreate);
    const bool readsOrAppends = mode & (File::ModeRead | File::ModeAppend);
    if (!writes || readsOrAppends)
        mode &= ~File::ModeTempWrite;
    return mode;
}

// ModeAppend and ModeTempWrite have no flag of their own: Write seeks to the end itself, and
// OpenHandle and Close deal with the temporary name.
uint32_t OsFlags(uint32_t mode)
{
    uint32_t flags = 0;
    if (mode & File::ModeRead)
        flags |= OsFile::kRead;
    if (mode & File::ModeWrite)
        flags |= OsFile::kWrite;
    if (mode & File::ModeCreate)
        flags |= OsFile::kCreate;
    if (mode & File::ModeTruncate)
        flags |= OsFile::kTruncate;
    return flags;
}

// "a.txt" with counter 2 gives "a.txt_#temp_2". The file lies beside its target, in the same
// folder.
String TempName(const String& path, int32_t counter) { return path + String::FromFormat("_#temp_%d", counter); }

// Tells whether an open may fall back to a name in other letter case. With any bit that could
// create or change a file, the name has to match exactly.
bool IsReadOnlyMode(uint32_t mode)
{
    return (mode & File::ModeRead) &&
           !(mode & (File::ModeWrite | File::ModeCreate | File::ModeTruncate | File::ModeAppend));
}

}  // namespace

File::File(const String& path, uint32_t mode, uint32_t share) { Open(path, mode, share); }

File::File(const String& path, const char* modeString)
{
    if (modeString)
        Open(path, modeString);
}

// Closing also commits: a temporary-file write still open here replaces its target, and a failure
// goes unreported. Call Discard first to drop the data, or Close to learn the result.
File::~File() { Close(); }

void* File::operator new(size_t size) noexcept
{
    // A subclass brings its own pool: these elements fit a File only.
    CORE_ASSERT(size == sizeof(File));
    // As this operator is noexcept, a null result makes the new expression yield null without
    // running the constructor; Clone tests for that.
    return g_filePools.Alloc();
}

void File::operator delete(void* storage) { FreeFileToPool(storage); }

RefCounted::Deallocator File::GetDeallocator() const { return &FreeFileToPool; }

bool File::Open(const String& path, uint32_t mode, uint32_t share)
{
    // When the old file fails to close, the new one is not opened, and this object is left closed.
    if ((caps_ & CapOpen) && !Close())
        return false;
    ProfileScope scope("File::Open");
    mode = AdjustMode(mode);
    if (!OpenHandle(path, mode)) {
        caps_ = 0;
        return false;
    }
    caps_ = CapOpen | CapSeek;
    if (mode & ModeRead)
        caps_ |= CapRead;
    if (mode & ModeWrite)
        caps_ |= CapWrite;
    if (mode & ModeAppend)
        caps_ |= CapAppend;
    // The adjusted mode is kept, not the one passed in, so Close sees ModeTempWrite only when
    // OpenHandle really made a temporary file.
    openMode_ = mode;
    shareMode_ = share;
    path_ = path;
    return true;
}

bool File::OpenHandle(const String& path, uint32_t mode)
{
    const uint32_t flags = OsFlags(mode);
    OsFile::OpenError error = OsFile::OpenError::None;
    if (mode & ModeTempWrite) {
        // Created exclusively, so two writers never share a temporary file;
        // a taken name moves on to the next number.
        for (;;) {
            handle_ = OsFile::Open(TempName(path, tempCounter_).CStr(), flags | OsFile::kExclusive, error);
            if (error != OsFile::OpenError::Exists)
                break;
            // The counter is a member, so the number found here is the one GetTempName uses later
            // for the move or the delete.
            ++tempCounter_;
        }
        return handle_ != OsFile::kInvalidHandle;
    }
    handle_ = OsFile::Open(path.CStr(), flags, error);
    // Only a missing file leads to the search; any other error, such as refused access, stands.
    // path_ keeps the spelling the caller gave, so a later OpenLike or Clone searches again.
    if (handle_ == OsFile::kInvalidHandle && error == OsFile::OpenError::NotFound && IsReadOnlyMode(mode)) {
        String found;
        if (FileSystem::FindCaseInsensitive(path, found))
            handle_ = OsFile::Open(found.CStr(), flags, error);
    }
    return handle_ != OsFile::kInvalidHandle;
}

bool File::Open(const String& path, const char* modeString)
{
    uint32_t mode = 0;
    uint32_t share = 0;
    if (!ParseModeString(modeString, mode, share))
        return false;
    // ModeCreate without ModeTruncate fails on an existing file, so "a" (0x17) becomes 0x13 when
    // the file is there. The reduced mode is also the one stored for reopening.
    if ((mode & ModeAppend) && FileSystem::Exists(path))
        mode &= ~ModeCreate;
    return Open(path, mode, share);
}

bool File::ParseModeString(const char* modeString, uint32_t& mode, uint32_t& share)
{
    if (!modeString)
        return false;
    uint32_t bits = 0;
    // Order matters: "wx" gives 0x06, but "xw" gives 0x0E, because the later w sets ModeTruncate
    // again. Letters without a case are ignored, so "rb" equals "r".
    for (const char* c = modeString; *c; ++c) {
        switch (*c) {
        case 'r':
            bits |= ModeRead;
            break;
        case 'w':
            bits |= ModeWrite | ModeCreate | ModeTruncate;
            break;
        case 'a':
            bits |= ModeRead | ModeWrite | ModeCreate | ModeAppend;
            break;
        case '+':
            if (bits & ModeAppend)
                bits &= ~ModeTruncate;
            bits |= ModeRead | ModeWrite;
            break;
        case 'x':
            bits &= ~ModeTruncate;
            break;
        default:
            break;
        }
    }
    mode = bits;
    share = ShareAll;
    return true;
}

bool File::OpenWrite(const String& path, uint32_t share)
{
    return Open(path, ModeWrite | ModeCreate | ModeTruncate, share);
}

bool File::OpenWriteTemp(const String& path, uint32_t share)
{
    return Open(path, ModeWrite | ModeCreate | ModeTruncate | ModeTempWrite, share);
}

bool File::OpenLike(const File& other)
{
    // Copied first: other may be this file, whose close clears the path.
    const String path = other.path_;
    return Open(path, other.openMode_, other.shareMode_);
}

bool File::Discard()
{
    if (!(caps_ & CapOpen) || !(openMode_ & ModeTempWrite))
        return true;
    // The name is taken before Close clears path_, and the mode bit is dropped before Close so
    // that it does not move the file over the target. The delete comes last, once the handle is
    // released.
    const String temp = GetTempName();
    openMode_ &= ~ModeTempWrite;
    const bool closed = Close();
    const bool deleted = FileSystem::DeleteFile(temp);
    return closed && deleted;
}

String File::GetTempName() const { return TempName(path_, tempCounter_); }

bool File::Read(void* buffer, int32_t size, int32_t& transferred)
{
    if (!(caps_ & CapRead))
        return false;
    return OsFile::Read(handle_, buffer, size, transferred);
}

bool File::Write(const void* buffer, int32_t size, int32_t& transferred)
{
    if (!(caps_ & CapWrite))
        return false;
    if (!(caps_ & CapAppend))
        return OsFile::Write(handle_, buffer, size, transferred);
    // Append is done by hand: at position 10 of a 100-byte file, 5 bytes land at 100 to 104 and
    // the position returns to 10.
    const int64_t position = Tell();
    bool written = false;
    if (position >= 0 && SeekToEnd())
        written = OsFile::Write(handle_, buffer, size, transferred);
    // Reads continue where they were, whatever the write did.
    Seek(position, FromStart);
    return written;
}

bool File::Close()
{
    if (!(caps_ & CapOpen))
        return true;
    // The descriptor is released even when closing reports an error (data
    // that did not reach the file), so the file counts as closed either way;
    // a temporary file that may lack data then never replaces the target.
    bool result = OsFile::Close(handle_);
    handle_ = OsFile::kInvalidHandle;
    if (openMode_ & ModeTempWrite) {
        const String temp = GetTempName();
        if (!result || !FileSystem::MoveFile(temp, path_)) {
            FileSystem::DeleteFile(temp);
            result = false;
        }
    }
    caps_ = 0;
    // Cleared last, as the temporary name and the move target both come from path_.
    path_.Clear();
    return result;
}

bool File::Seek(int64_t offset, int32_t origin)
{
    if (!(caps_ & CapOpen))
        return false;
    // The system call gives the new position, negative on failure.
    return OsFile::Seek(handle_, offset, origin) >= 0;
}

int64_t File::Tell()
{
    if (!(caps_ & CapOpen))
        return -1;
    return OsFile::Seek(handle_, 0, FromCurrent);
}

bool File::Flush()
{
    if (!(caps_ & CapWrite))
        return true;
    return OsFile::Sync(handle_);
}

bool File::Truncate()
{
    if (!(caps_ & CapWrite))
        return true;
    const int64_t position = Tell();
    return position >= 0 && OsFile::TruncateAt(handle_, position);
}

Stream* File::Clone()
{
    // Tell gives -1 on a closed file, so there is nothing to clone.
    const int64_t position = Tell();
    if (position < 0)
        return nullptr;
    File* copy = new File;
    if (!copy)
        return nullptr;
    if (!copy->Open(path_, openMode_, shareMode_) || !copy->Seek(position, FromStart)) {
        delete copy;
        return nullptr;
    }
    return copy;
}

bool WriteHandle(OsFile::Handle handle, const void* buffer, int32_t size, int32_t& written)
{
    return OsFile::Write(handle, buffer, size, written);
}
