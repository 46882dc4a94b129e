#pragma once
// VfsFile: the File through which read-only data files are opened, from disk
// or from a mounted archive, in the order of the Vfs look-up mode
// (core/io/Vfs.h). It reads through an inner stream: a disk File, or the
// archive entry's decompressing stream.
//
// On an archive entry the file counts the bytes read itself: Tell reports
// them, a seek ahead reads and drops bytes, a seek back restarts the entry
// and reads forward, and a seek from the end fails. Writing always fails,
// and a VfsFile cannot be cloned.
//
// Errors: false results; a failed open is logged by the Vfs (once per path
// until the next mount). Objects made with new come from the pool "VfsFile".
#include <cstddef>
#include <cstdint>

#include "core/io/File.h"
#include "core/object/RefCounted.h"

class VfsFile : public File {
public:
    static constexpr uint32_t kPoolAlignment = 8;

    VfsFile() = default;
    VfsFile(const String& path, uint32_t mode, uint32_t share);
    VfsFile(const String& path, const char* modeString);
    ~VfsFile() override;

    static void* operator new(size_t size) noexcept; // from the pools; null when they have no memory
    static void operator delete(void* storage);

    using File::Open;
    // mode must read and not write ((mode & 3) == 1); its other bits and the
    // share argument go to the disk opens.
    bool Open(const String& path, uint32_t mode, uint32_t share) override;
    bool IsArchiveEntry() const { return position_ >= 0; }

    bool Read(void* buffer, int32_t size, int32_t& transferred) override;
    bool Write(const void* buffer, int32_t size, int32_t& transferred) override;
    bool Close() override;
    uint32_t GetCaps() const override;
    bool Seek(int64_t offset, int32_t origin) override;
    int64_t Tell() override;
    int64_t Size() override;
    bool Rewind() override;
    bool Flush() override;
    bool Truncate() override;
    Stream* Clone() override;

protected:
    Deallocator GetDeallocator() const override;

private:
    bool OpenOnDisk(Ref<File>& disk, const String& path, uint32_t mode, uint32_t share);

    Ref<Stream> inner_;
    int64_t position_ = -1;                          // bytes read from an archive entry; -1 for a disk file or none
};
