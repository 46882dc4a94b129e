/*
 * Open loads and sorts the names, and Next looks up each entry only as it comes up, so the set of
 * names is fixed at opening while the details are current. The path methods need no listing: they
 * join a name to folder_, which outlives Close, and keepFolder_ decides whether a relative folder
 * is first placed under the current directory.
 */
#include "core/io/DirIterator.h"

#include "core/io/FileSystem.h"
#include "core/containers/Sort.h"
#include "core/os/OsFileSystem.h"

DirIterator::DirIterator(const String& folder) { Open(folder, FlagListParent); }

bool DirIterator::Open(const String& folder, uint16_t flags)
{
    Close();
    keepFolder_ = false;
    flags_ = flags;
    folder_ = folder;
    const char* listed = folder_.IsEmpty() ? "." : folder_.CStr();
    if (!OsFileSystem::ListFolder(listed, names_)) {
        String found;
        if (!FileSystem::FindCaseInsensitive(folder_.GetString(), found) ||
            !OsFileSystem::ListFolder(found.CStr(), names_))
            return false;
        // From here on Next and the path methods use the spelling on disk, not the one asked for.
        folder_ = found;
    }
    // The upper bound is inclusive; an empty listing passes -1.
    QuickSort(names_.items, 0, names_.count - 1, [](const String& a, const String& b) { return a < b; });
    next_ = 0;
    open_ = true;
    return true;
}

bool DirIterator::Next(DirEntry& entry)
{
    if (!open_)
        return false;
    while (next_ < names_.count) {
        const String& name = names_[next_++];
        if (name == "." || (name == ".." && !(flags_ & FlagListParent)))
            continue;
        Path path(folder_);
        path.Append(name);
        OsFileSystem::EntryInfo info;
        // Looked up per entry, so a name deleted after Open is passed over instead of ending the
        // iteration.
        if (!OsFileSystem::GetInfo(path.IsEmpty() ? name.CStr() : path.CStr(), info))
            continue;                                // gone since the listing
        if (info.isLink && !(flags_ & FlagListReparsePoints))
            continue;
        entry.name = name;
        entry.isFolder = info.isFolder;
        entry.isReparsePoint = info.isLink;
        return true;
    }
    return false;
}

bool DirIterator::SetDir(const String& folder, uint16_t flags)
{
    Close();
    folder_ = folder;
    flags_ = flags;
    keepFolder_ = true;
    return true;
}

bool DirIterator::Close()
{
    if (!open_)
        return false;
    open_ = false;
    names_.Free();
    next_ = 0;
    return true;
}

String DirIterator::GetFullPath(const String& name) const
{
    Path path(folder_);
    if (!keepFolder_ && path.IsRelative())
        path.MakeAbsolute(Path(FileSystem::GetCurrentDir()));
    path.Append(name);
    return path.GetString();
}

String DirIterator::GetRelativePath(const String& name, const String& base) const
{
    Path path(GetFullPath(name));
    Path from(base);
    // Both sides must be absolute before they are compared: "a.txt" in folder "data/maps" against
    // base "data" gives "maps/a.txt".
    if (!keepFolder_ && from.IsRelative())
        from.MakeAbsolute(Path(FileSystem::GetCurrentDir()));
    path.MakeRelativeTo(from);
    return path.GetString();
}
