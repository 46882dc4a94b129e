#pragma once
// ZipArchive: reads and writes archives in the ZIP format of PKWARE's
// APPNOTE, zip64 records included.
//
// Reading: Open reads the central directory of a seekable stream into an
// entry table (central-directory order; a name met twice keeps its first
// place and the later record's values). All offsets count from the stream's
// position at Open, except the zip64 end record's, which is absolute. Entries
// open as read-only streams (an InflateStream of the stored or deflated
// bytes) that check the CRC-32 at the end of the data and decrypt
// traditional PKWARE encryption with the given keys. Names are looked up
// exactly as stored (case-sensitive, no normalisation), behind the base
// folder when one is set.
//
// Writing (Create, AddFile/AddEntry, Close): entries go out one after the
// other, deflated at the archive's level or stored; the central directory and
// the end records follow at Close.
//
// Errors: false results and null streams; nothing logs. A damaged entry shows
// only while it is read: the entry stream fails on bad data or a CRC-32
// mismatch. Not synchronised: the directory, OpenEntry and the writer use the
// shared source; OpenEntryCloned works on a copy of it, so several threads
// may read entries at once while nobody opens or closes the archive.
#include <cstdint>

#include "core/containers/Array.h"
#include "core/containers/Delegate.h"
#include "core/containers/HashMap.h"
#include "core/digest/Md5.h"
#include "core/io/MemoryStream.h"
#include "core/object/RefCounted.h"
#include "core/io/Stream.h"
#include "core/text/String.h"
#include "core/zip/ZipKeys.h"

// One central-directory record.
struct ZipEntry {
    uint64_t localHeaderOffset = 0;                  // from the archive's start
    uint64_t compressedSize = 0;
    uint64_t uncompressedSize = 0;
    String name;                                     // as stored
    uint32_t crc32 = 0;
    uint32_t externalAttributes = 0;
    uint16_t versionMadeBy = 0;
    uint16_t versionNeeded = 0;
    uint16_t flags = 0;                              // bit 0 encrypted, bit 3 data descriptor
    uint16_t method = 0;                             // 0 stored, 8 deflated
    uint16_t modifiedTime = 0;                       // DOS
    uint16_t modifiedDate = 0;                       // DOS
    uint16_t nameLength = 0;
    uint16_t extraLength = 0;
    uint16_t commentLength = 0;
    uint16_t diskNumberStart = 0;
    uint16_t internalAttributes = 0;
};

namespace ZipFormat {
struct HeaderFields;
}

class ZipArchive : public RefCounted {
public:
    using Progress = Delegate<void(int32_t percent)>;

    static constexpr int32_t StateClosed = -1;
    static constexpr int32_t StateReading = 0;
    static constexpr int32_t StateWriting = 2;

    static constexpr int32_t LevelStored = -1;
    static constexpr int32_t kDefaultLevel = 9;
    static constexpr uint32_t OptionNoLocalNames = 1;         // local headers carry no name
    static constexpr uint32_t OptionShareIdenticalData = 2;   // equal data written once (no local names either)

    ZipArchive();
    ~ZipArchive() override;                          // closes (a written archive is finished)

    bool SetBaseFolder(const String& folder);        // only while no source is set

    // Reading.
    bool Open(const Ref<Stream>& stream, bool flag = false);  // keeps a reference; flag must be false
    bool Open(Stream& stream, bool flag = false);              // the caller keeps the stream alive
    int32_t GetEntryCount() const { return entries_.Count(); }
    const ZipEntry* GetEntry(int32_t index) const;   // null outside [0, count)
    const String& GetEntryKey(int32_t index) const;  // the name it is found by; index inside [0, count)
    const ZipEntry* FindEntry(const String& name) const;
    // keys: the state after the password, or null for the empty password.
    // The stream reads the archive's own source and must not outlive it.
    Ref<Stream> OpenEntry(const String& name, const ZipKeys* keys);
    // The same on a clone of the source, which the entry stream owns.
    Ref<Stream> OpenEntryCloned(const String& name, const ZipKeys* keys);
    // MD5 of the bytes from the central directory to the end of the source
    // (the position is kept); an unfinished empty state without an archive.
    Md5 GetDirectoryDigest();

    // Writing.
    bool Create(const String& path);                 // a new archive file, replacing any
    void SetLevel(int32_t level) { level_ = level; } // deflate level, or LevelStored
    void SetOptions(uint32_t options) { options_ = options; }
    void AddStoredExtension(const String& extension);  // names ending in it are stored ("." added when missing)
    void SetProgress(const Progress& progress) { progress_ = progress; }  // percent of each entry's source
    // The entry's time from seconds since 1970; encrypted only sets flag bit 0
    // (the data must come encrypted already).
    bool AddFile(const String& name, int64_t modifiedTime, Stream& source, bool encrypted);
    // Takes the entry's name, DOS time and date and both attribute words.
    bool AddEntry(const ZipEntry& entry, Stream& source, bool encrypted);

    bool Close();                                    // a written archive is finished first; that result

    int32_t GetState() const { return state_; }
    const String& GetBaseFolder() const { return baseFolder_; }

private:
    struct DataCopy {                                // where an entry's data lies (OptionShareIdenticalData)
        uint64_t localHeaderOffset;
        uint64_t dataOffset;
    };
    struct DataKey {                                 // hashed as bytes: no padding
        uint32_t crc32;
        uint16_t method;
        uint16_t flags;
        uint64_t compressedSize;
        uint64_t uncompressedSize;
    };

    bool OpenSource(Stream& stream, bool flag);
    bool ReadDirectory();
    bool FindEndRecord(int64_t& directoryOffset);
    Ref<Stream> OpenEntryOn(Stream* stream, bool owned, const String& name, const ZipKeys* keys);
    bool Finish();
    bool WriteEntryData(Stream& source, int32_t level, uint32_t& crc, uint64_t& compressedSize, uint64_t& uncompressedSize);
    // With OptionShareIdenticalData: the local header offset of an earlier
    // entry with the same bytes (the new copy is then cut off), or the new one.
    bool ShareIdenticalData(const ZipFormat::HeaderFields& header, uint64_t dataOffset, uint64_t& sharedOffset);
    bool SameBytes(uint64_t a, uint64_t b, uint64_t size, bool& same);
    void ReportProgress(uint64_t consumed, int64_t total, int32_t& last);

    Progress progress_;
    HashMap<String, ZipEntry> entries_;
    MemoryStream directory_;                         // central-directory records being written
    int32_t entriesWritten_ = 0;
    bool zip64Needed_ = false;
    Array<String> storedExtensions_;
    String baseFolder_;
    Stream* source_ = nullptr;
    int64_t baseOffset_ = -1;
    int64_t directoryPosition_ = -1;
    Ref<Stream> sourceRef_;
    int32_t state_ = StateClosed;
    int32_t level_ = kDefaultLevel;
    uint32_t options_ = 0;
    HashMultiMap<DataKey, DataCopy, BytewiseHasher<DataKey>> identicalData_;  // every data copy written
};
