// Vfs::FindFiles: names by wildcard pattern in the archives and on disk.
#include "core/io/AppPaths.h"
#include "core/io/DirIterator.h"
#include "core/io/FileSystem.h"
#include "core/io/Path.h"
#include "core/io/Vfs.h"

namespace {

struct Walk {
    const String& namePattern;
    bool recursive;
    HashSet<String>& names;
    HashSet<String> visited;
    Array<String> inside;                            // the folders being walked, outermost first

    // Files matching the name pattern are listed under prefix; folders are
    // never matched, only entered.
    void Folder(const String& folder, const Path& prefix)
    {
        if (visited.Contains(folder))
            return;
        visited.Add(folder);
        DirIterator iterator;
        if (!iterator.Open(folder, DirIterator::FlagListReparsePoints))
            return;
        inside.Add(folder);
        DirEntry entry;
        while (iterator.Next(entry)) {
            Path name(prefix);
            name.Append(entry.name);
            if (!entry.isFolder) {
                if (entry.name.Matches(namePattern))
                    names.Add(name.GetString());
            } else if (recursive) {
                const String path = iterator.GetFullPath(entry.name);
                if (!entry.isReparsePoint || !LeadsBack(path))
                    Folder(path, name);
            }
        }
        inside.RemoveAt(inside.count - 1);
    }

    // A link to a folder the walk is inside: entering it would repeat the
    // walk under ever longer names, with every further link doubling it.
    bool LeadsBack(const String& link) const
    {
        for (const String& folder : inside)
            if (FileSystem::IsSameFile(link, folder))
                return true;
        return false;
    }
};

bool EndsWithSeparator(const String& name) { return name.EndsWith('/') || name.EndsWith('\\'); }

}  // namespace

void Vfs::FindFiles(Array<String>& names, const String& pattern, bool recursive)
{
    ReadLock lock(lock_);
    Find(names, pattern, recursive, true, mode_ != ModeArchivesOnly);
}

void Vfs::FindFilesOnDisk(Array<String>& names, const String& pattern, bool recursive)
{
    ReadLock lock(lock_);
    Find(names, pattern, recursive, false, true);
}

void Vfs::Find(Array<String>& names, const String& pattern, bool recursive, bool archives, bool disk)
{
    names.Clear();
    HashSet<String> found;
    // "Plugins/*.script": folder "Plugins/" (kept with its slash), bare folder
    // "Plugins", name pattern "*.script".
    const Path full(pattern);
    Path folder(full);
    folder.Append(String(".."));
    String bareFolder = folder.GetString();
    while (bareFolder.EndsWith('/'))
        bareFolder.Erase(bareFolder.Length() - 1);
    const String namePattern = full.GetString().Mid(folder.Length());

    if (archives) {
        for (int32_t m = mounts_.count - 1; m >= 0; --m) {
            const ZipArchive& archive = *mounts_[m].archive;
            for (int32_t i = 0; i < archive.GetEntryCount(); ++i) {
                const String& name = archive.GetEntryKey(i);
                // The pattern as the caller wrote it: archive names are exact.
                if (EndsWithSeparator(name) || !name.Matches(pattern))
                    continue;
                if (!recursive) {
                    Path relative(name);
                    relative.MakeRelativeTo(folder);
                    if (relative.GetString().Find('/') >= 0)
                        continue;
                }
                found.Add(name);
            }
        }
    }
    if (disk) {
        Walk walk{namePattern, recursive, found, {}, {}};
        Path inAppFolder(AppPaths::GetAppFolder());
        inAppFolder.Append(bareFolder);
        walk.Folder(folder.IsAbsolute() ? folder.GetString() : inAppFolder.GetString(), folder);
        walk.Folder(folder.GetString(), folder);
    }
    for (const auto& entry : found)
        names.Add(entry.key);
}
