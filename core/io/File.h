#pragma once
// File: the Stream over a file of the operating system. Every file the
// engine reads or writes on disk goes through it. No buffering of its own:
// each Read or Write is one transfer of the whole count (wrap it in a
// BufferedStream for small pieces).
//
// Modes (Open's bits): ModeRead and ModeWrite give access; ModeCreate and
// ModeTruncate choose what happens to a missing or existing file:
//
//   ModeCreate  ModeTruncate  file missing  file exists
//   no          no            fails         opened as it is
//   yes         no            created       fails
//   no          yes           fails         cut to 0 (needs ModeWrite)
//   yes         yes           created       cut to 0
//
// ModeAppend sends every write to the end of the file and leaves the
// position where it was. ModeTempWrite writes into the path with "_#temp_%d"
// appended (a name no file has yet; created exclusively) and moves it over
// the path on Close, so the old file stays whole until then; it applies only
// to writing opens without ModeRead and ModeAppend.
//
// Mode strings, read left to right from no bits: "r" adds ModeRead; "w"
// ModeWrite | ModeCreate | ModeTruncate; "a" ModeRead | ModeWrite |
// ModeCreate | ModeAppend; "+" drops ModeTruncate when ModeAppend is set,
// then adds ModeRead | ModeWrite; "x" drops ModeTruncate. So "r" 0x01, "w"
// 0x0E, "w+" 0x0F, "r+" 0x03, "wx" 0x06, "a" and "a+" 0x17.
//
// The share argument is kept for OpenLike and Clone; files here are never
// locked against other users.
//
// Errors: false results, nothing logged. A failed open leaves the file
// closed; a failed commit of a temporary file deletes it and keeps the
// target as it was. Objects made with new come from the pools "File".
#include <cstddef>
#include <cstdint>

#include "core/io/Stream.h"
#include "core/text/String.h"
#include "core/os/OsFile.h"

class File : public Stream {
public:
    static constexpr uint32_t ModeRead = 0x01;
    static constexpr uint32_t ModeWrite = 0x02;
    static constexpr uint32_t ModeCreate = 0x04;
    static constexpr uint32_t ModeTruncate = 0x08;
    static constexpr uint32_t ModeAppend = 0x10;
    static constexpr uint32_t ModeTempWrite = 0x20;

    // Share bits: what others may do with the file while it is open.
    static constexpr uint32_t ShareRead = 0x01;
    static constexpr uint32_t ShareWrite = 0x02;
    static constexpr uint32_t ShareDelete = 0x04;
    static constexpr uint32_t ShareAll = ShareRead | ShareWrite | ShareDelete;

    static constexpr uint32_t CapAppend = 0x10;      // beside the Stream capability bits
    static constexpr uint32_t kPoolAlignment = 4;

    File() = default;
    File(const String& path, uint32_t mode, uint32_t share);  // opened; see GetCaps
    File(const String& path, const char* modeString);         // opened unless the string is null
    ~File() override;

    static void* operator new(size_t size) noexcept; // from the pools; null when they have no memory
    static void operator delete(void* storage);

    virtual bool Open(const String& path, uint32_t mode, uint32_t share);
    bool Open(const String& path, const char* modeString);   // append: no ModeCreate for an existing file
    static bool ParseModeString(const char* modeString, uint32_t& mode, uint32_t& share);
    bool OpenWrite(const String& path, uint32_t share);      // write, create, truncate
    bool OpenWriteTemp(const String& path, uint32_t share);  // the same through a temporary file
    bool OpenLike(const File& other);                        // other's path, mode and share
    bool Discard();                                          // drops a temporary-file write
    String GetTempName() const;                              // path + "_#temp_<counter>"

    const String& GetPath() const { return path_; }          // empty while closed
    uint32_t GetOpenMode() const { return openMode_; }       // of the last successful open
    uint32_t GetShareMode() const { return shareMode_; }
    int32_t GetTempCounter() const { return tempCounter_; }

    bool Read(void* buffer, int32_t size, int32_t& transferred) override;
    bool Write(const void* buffer, int32_t size, int32_t& transferred) override;
    bool Close() override;                                   // true when not open
    uint32_t GetCaps() const override { return caps_; }
    bool Seek(int64_t offset, int32_t origin) override;
    int64_t Tell() override;
    bool Flush() override;                                   // to the device; true without write access
    bool Truncate() override;                                // at the position; true without write access
    Stream* Clone() override;                                // same file, mode and position; null on failure

protected:
    Deallocator GetDeallocator() const override;

private:
    bool OpenHandle(const String& path, uint32_t mode);      // the open itself, on the adjusted mode

    OsFile::Handle handle_ = OsFile::kInvalidHandle;
    String path_;
    uint32_t caps_ = 0;
    int32_t tempCounter_ = 0;                                // only ever counts up
    uint32_t openMode_ = 0;
    uint32_t shareMode_ = 0;
};

// One write of the whole buffer to a raw handle; written is set on success.
bool WriteHandle(OsFile::Handle handle, const void* buffer, int32_t size, int32_t& written);
