#pragma once
// Paths, files and folders of the operating system. Paths are UTF-8 and go to
// the system as they are; results come back the same way. Every call reports
// failure by its result and nothing else.
#include <cstdint>

#include "core/containers/Array.h"
#include "core/text/String.h"

namespace OsFileSystem {

struct EntryInfo {
    bool isFolder = false;                           // a link to a folder counts as one
    bool isLink = false;                             // a symbolic link (the entry itself)
    bool isWritable = false;                         // the owner may write it
};

bool GetCurrentDir(String& out);
bool SetCurrentDir(const char* path);
bool CreateDir(const char* path);
bool RemoveDir(const char* path);
bool GetInfo(const char* path, EntryInfo& info);     // false when nothing of that name exists
bool DeleteFile(const char* path);                   // never a folder
// Replaces an existing file; between file systems the data is copied (with
// its permission bits) beside the target, moved over it, and the source removed.
bool MoveFile(const char* from, const char* to);
bool GetModifiedTime(const char* path, int64_t& seconds);   // files only; seconds since 1970 UTC
bool SetModifiedTime(const char* path, int64_t seconds);    // files only; the access time is kept
// Both names exist and, links followed, lead to one file (device and inode).
bool IsSameFile(const char* a, const char* b);
bool ReadLink(const char* path, String& target);     // a symbolic link's text, as stored
bool GetExecutablePath(String& out);
bool ListFolder(const char* path, Array<String>& names);    // every name, "." and ".." included
bool CanList(const char* path);                      // a folder whose listing starts
String GetHomeFolder();                              // empty when unknown

}  // namespace OsFileSystem
