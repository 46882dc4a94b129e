#pragma once
// FileSystem: operations on paths, files and folders. Paths are Strings in
// the engine's normal form (core/io/Path.h); relative ones count from the
// current directory.
//
// Errors: every operation reports failure by its result (false, an empty
// string or list, InvalidAttributes) and logs nothing. Only the current
// directory is shared state: reading and changing it take the core's global
// mutex; everything else is safe from any thread.
#include <cstdint>

#include "core/containers/Array.h"
#include "core/text/String.h"

// One row of a list of places to browse: a label to show and the folder.
struct FolderLink {
    String label;
    String path;
};

namespace FileSystem {

// Attribute bits, at the values other systems use for them.
inline constexpr uint32_t AttrReadOnly = 0x1;        // the owner may not write
inline constexpr uint32_t AttrHidden = 0x2;          // the name starts with '.'
inline constexpr uint32_t AttrDirectory = 0x10;      // a folder, or a link to one
inline constexpr uint32_t AttrNormal = 0x80;         // none of the others
inline constexpr uint32_t AttrReparsePoint = 0x400;  // a symbolic link
inline constexpr uint32_t InvalidAttributes = 0xFFFFFFFF;

String GetCurrentDir();                              // normalised; empty on failure
bool SetCurrentDir(const String& path);
bool CreateDir(const String& path);                  // one level: the parent must exist
bool RemoveDir(const String& path);                  // only an empty folder
bool Exists(const String& path);                     // files, folders and links alike (exact name)
uint32_t GetAttributes(const String& path);          // InvalidAttributes when missing
bool IsReadable(const String& path);                 // a file that opens for reading; never a folder
bool DirExists(const String& path);                  // a folder that can be listed (exact name)
bool IsSameFile(const String& a, const String& b);   // both exist and, links followed, are one file
bool DeleteFile(const String& path);                 // never a folder
bool MoveFile(const String& from, const String& to); // replaces the target; copies between file systems
bool GetModifiedTime(const String& path, int64_t& seconds);  // files; seconds since 1970 UTC, 0 before
bool SetModifiedTime(const String& path, int64_t seconds);   // files; the last write time only

Array<FolderLink> ListDrives();                      // the root "/", the one place every path starts
Array<FolderLink> ListKnownFolders();                // "Documents", "Pictures", "Desktop" that exist in the home folder
// A symbolic link's target (absolute when the link is), normalised, into
// path; false for anything that is not a link.
bool ResolveMountPoint(String& path);

// The existing path that equals path but for the letter case of its
// components (ASCII letters), into found. An exact match is taken at each
// step when there is one; among several others the lowest in byte order.
// Disk look-ups for reading fall back to this, so data written with other
// spellings of its names still loads.
bool FindCaseInsensitive(const String& path, String& found);

}  // namespace FileSystem
