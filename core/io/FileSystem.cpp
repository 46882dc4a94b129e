/*
 * Answers questions about paths and changes files and folders, mostly by one call into
 * OsFileSystem. Logic of its own lies in building attribute bits, following one symbolic link and
 * finding a path whose letter case differs. That search works on exact look-ups and folder
 * listings, and File uses it in turn for read-only opens, so IsReadable can accept a spelling that
 * Exists rejects.
 */
#include "core/io/FileSystem.h"

#include "core/system/Core.h"
#include "core/io/File.h"
#include "core/threads/Mutex.h"
#include "core/io/Path.h"
#include "core/os/OsFileSystem.h"

namespace FileSystem {

String GetCurrentDir()
{
    String current;
    {
        // The lock covers only the system call; the text is normalised afterwards on a local copy.
        MutexLock lock(Core::GlobalMutex());
        if (!OsFileSystem::GetCurrentDir(current))
            return String();
    }
    return Path(current).GetString();
}

bool SetCurrentDir(const String& path)
{
    MutexLock lock(Core::GlobalMutex());
    return OsFileSystem::SetCurrentDir(path.CStr());
}

bool CreateDir(const String& path) { return OsFileSystem::CreateDir(path.CStr()); }
bool RemoveDir(const String& path) { return OsFileSystem::RemoveDir(path.CStr()); }

bool Exists(const String& path)
{
    OsFileSystem::EntryInfo info;
    return OsFileSystem::GetInfo(path.CStr(), info);
}

uint32_t GetAttributes(const String& path)
{
    OsFileSystem::EntryInfo info;
    if (!OsFileSystem::GetInfo(path.CStr(), info))
        return InvalidAttributes;
    // The bits add up: a writable folder named ".cache" gives 0x2 + 0x10 = 0x12. AttrNormal
    // appears only alone, when no other bit was set.
    uint32_t attributes = 0;
    if (!info.isWritable)
        attributes |= AttrReadOnly;
    if (Path(path).GetFileName().StartsWith('.'))
        attributes |= AttrHidden;
    if (info.isFolder)
        attributes |= AttrDirectory;
    if (info.isLink)
        attributes |= AttrReparsePoint;
    return attributes ? attributes : AttrNormal;
}

bool IsReadable(const String& path)
{
    File file;
    // 7 is File::ShareAll. The file closes again when the local object goes out of scope.
    return file.Open(path, File::ModeRead, 7);
}

bool IsSameFile(const String& a, const String& b) { return OsFileSystem::IsSameFile(a.CStr(), b.CStr()); }

bool DirExists(const String& path) { return OsFileSystem::CanList(path.IsEmpty() ? "." : path.CStr()); }

bool DeleteFile(const String& path) { return OsFileSystem::DeleteFile(path.CStr()); }

bool MoveFile(const String& from, const String& to) { return OsFileSystem::MoveFile(from.CStr(), to.CStr()); }

bool GetModifiedTime(const String& path, int64_t& seconds)
{
    return OsFileSystem::GetModifiedTime(path.CStr(), seconds);
}

bool SetModifiedTime(const String& path, int64_t seconds)
{
    return OsFileSystem::SetModifiedTime(path.CStr(), seconds);
}

Array<FolderLink> ListDrives()
{
    Array<FolderLink> drives;
    drives.Add(FolderLink{String("/"), String("/")});
    return drives;
}

Array<FolderLink> ListKnownFolders()
{
    Array<FolderLink> folders;
    const Path home(OsFileSystem::GetHomeFolder());
    // Without a home folder the names below would be relative and match folders in the current
    // directory.
    if (home.IsEmpty())
        return folders;
    for (const char* name : {"Documents", "Pictures", "Desktop"}) {
        Path folder(home);
        folder.Append(String(name));
        OsFileSystem::EntryInfo info;
        if (OsFileSystem::GetInfo(folder.CStr(), info) && info.isFolder)
            folders.Add(FolderLink{String(name), folder.GetString()});
    }
    return folders;
}

// Follows one link only: the target may be a link itself. path stays as it was on failure.
bool ResolveMountPoint(String& path)
{
    OsFileSystem::EntryInfo info;
    String target;
    if (!OsFileSystem::GetInfo(path.CStr(), info) || !info.isLink || !OsFileSystem::ReadLink(path.CStr(), target))
        return false;
    Path resolved(target);
    // A relative target counts from the folder that holds the link, so ".." takes off the link's
    // own name: "/a/b/link" pointing to "../c" gives "/a/c".
    if (resolved.IsRelative()) {
        Path folder(path);
        folder.Append(String(".."));
        folder.Append(resolved);
        resolved = folder;
    }
    path = resolved.GetString();
    return true;
}

// Builds the result one component at a time, each looked up inside the part already resolved.
// found is written only when the whole path exists.
bool FindCaseInsensitive(const String& path, String& found)
{
    const Path normal(path);
    if (normal.IsEmpty())
        return false;
    const String& text = normal.GetString();
    Path resolved;
    int32_t position = 0;
    if (text.StartsWith('/')) {
        resolved = String("/");
        // Leading slashes are skipped so that the first token is a name, not an empty string.
        while (position < text.Length() && text.At(position) == '/')
            ++position;
    }
    Array<String> names;
    while (position >= 0 && position < text.Length()) {
        const String component = text.Tokenize('/', position);
        Path candidate(resolved);
        candidate.Append(component);
        OsFileSystem::EntryInfo info;
        // The exact name is tried first; the folder is listed only when that fails.
        if (!OsFileSystem::GetInfo(candidate.CStr(), info)) {
            const char* folder = resolved.IsEmpty() ? "." : resolved.CStr();
            if (!OsFileSystem::ListFolder(folder, names))
                return false;
            const String* best = nullptr;
            // Names arrive in no order to rely on, so the lowest is picked: for "map", "MAP" wins
            // over "Map".
            for (const String& name : names)
                if (name.CompareNoCase(component) == 0 && (!best || name < *best))
                    best = &name;
            if (!best)
                return false;
            // Started again from resolved, because candidate already ends in the spelling that
            // failed.
            candidate = resolved;
            candidate.Append(*best);
        }
        resolved = candidate;
    }
    found = resolved.GetString();
    return true;
}

}  // namespace FileSystem
