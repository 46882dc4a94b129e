#pragma once
// Files of the operating system, by descriptor. Paths are UTF-8 and go to the
// system as they are. Every transfer loops until the whole count moved, the
// end of the file (reads) or an error; interrupted calls are retried, so a
// short count never means a pending error.
#include <cstdint>

namespace OsFile {

using Handle = int32_t;
inline constexpr Handle kInvalidHandle = -1;

// Open flags.
inline constexpr uint32_t kRead = 1;
inline constexpr uint32_t kWrite = 2;
inline constexpr uint32_t kCreate = 4;               // alone: only a new file (fails when it exists)
inline constexpr uint32_t kTruncate = 8;             // alone: only an existing file, cut to 0
inline constexpr uint32_t kExclusive = 0x10;         // with kCreate: never an existing file, even with kTruncate

enum class OpenError : int32_t { None, Exists, NotFound, Other };

// A folder is never opened. Without kRead and kWrite the file opens for reading.
Handle Open(const char* path, uint32_t flags, OpenError& error);
bool Close(Handle handle);                           // the descriptor is gone even when this fails
bool Read(Handle handle, void* buffer, int32_t size, int32_t& transferred);    // fewer only at the end
bool Write(Handle handle, const void* buffer, int32_t size, int32_t& written); // false unless all moved
// origin: 1 current, 2 end, any other value the start. Returns the new position, -1 on failure.
int64_t Seek(Handle handle, int64_t offset, int32_t origin);
bool Sync(Handle handle);                            // data and metadata on the device
bool TruncateAt(Handle handle, int64_t size);

// For tests: from now on all writes together move at most this many more
// bytes; the write that reaches the limit moves what fits and then fails as
// on a full device (ENOSPC). Negative: no limit (the default).
void SetWriteLimitForTests(int64_t bytes);

}  // namespace OsFile
