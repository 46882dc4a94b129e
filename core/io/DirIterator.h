#pragma once
// DirIterator: the entries of one folder, one at a time. The whole listing is
// read when the folder is opened and handed out in byte order of the names,
// so every run over the same folder sees the same order.
//
// A symbolic link stands for what other systems call a reparse point: it is
// listed only with FlagListReparsePoints, and counts as a folder when it
// leads to one. "." is never listed, ".." only with FlagListParent. A folder
// whose exact name does not exist is looked up again ignoring the letter
// case of its components (FileSystem::FindCaseInsensitive).
//
// Errors: Open fails on a missing folder and on a file; Next then reports no
// entry. A DirIterator belongs to one thread.
#include <cstdint>

#include "core/containers/Array.h"
#include "core/io/Path.h"
#include "core/text/String.h"

struct DirEntry {
    String name;
    bool isFolder = false;
    bool isReparsePoint = false;                     // a symbolic link
};

class DirIterator {
public:
    static constexpr uint16_t FlagListParent = 1;
    static constexpr uint16_t FlagListReparsePoints = 2;

    DirIterator() = default;
    explicit DirIterator(const String& folder);      // Open with FlagListParent
    ~DirIterator() { Close(); }
    DirIterator(const DirIterator&) = delete;
    DirIterator& operator=(const DirIterator&) = delete;

    bool Open(const String& folder, uint16_t flags);
    bool Next(DirEntry& entry);                      // false at the end or without a listing
    bool SetDir(const String& folder, uint16_t flags);  // no listing; full paths keep the folder as given
    bool Close();                                    // false when nothing was open
    const Path& GetFolder() const { return folder_; }

    // The folder joined with name; a relative folder is placed under the
    // current directory first unless SetDir fixed it.
    String GetFullPath(const String& name) const;
    // The full path of name made relative to base (placed under the current
    // directory the same way).
    String GetRelativePath(const String& name, const String& base) const;

private:
    Array<String> names_;                            // sorted listing
    int32_t next_ = 0;
    bool open_ = false;
    bool keepFolder_ = false;
    uint16_t flags_ = 0;
    Path folder_;
};
