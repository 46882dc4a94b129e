// Fuzz target: Vfs::FindFiles with an arbitrary wildcard pattern over
// archives of arbitrary entry names, and String::Matches, the matcher behind
// it. Bit 0 of the first byte deals the names over two mounts (the second
// one newer) instead of one; the rest is lines: the pattern, then one entry
// name per line. Each pattern is found with and without recursive. Only the archives are searched (mode
// ModeArchivesOnly), so no pattern walks the disk.
//
// Besides the sanitizers' checks it traps when the matcher disagrees with the
// reference below (the textbook table over pattern and text prefixes: '*'
// any run of bytes, '/' included, '?' one byte, every other byte itself), or
// when a recursive find is not every matching entry that is no folder, newest
// mount first, each name once in its first place. A find without recursive
// keeps a subsequence of that, and for a pattern whose folder is plain
// (below) exactly the names with no further folder under it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/containers/Array.h"
#include "core/io/MemoryStream.h"
#include "core/io/Vfs.h"
#include "core/system/Core.h"
#include "core/zip/ZipArchive.h"
#include "fuzz/FuzzSupport.h"
#include "script/compiler/tests/ScriptArchive.h"

namespace {

constexpr size_t kMaxInput = 4096;
constexpr size_t kMaxNames = 64;
constexpr uint8_t kFlagTwoMounts = 1;
const char* const kMountNames[2] = {"fuzz-older.zip", "fuzz-newer.zip"};

bool InitializeVfsFind()
{
    Core::Init(nullptr);
    Vfs::Get()->SetMode(Vfs::ModeArchivesOnly);
    return true;
}

std::string_view Bytes(const String& text) { return {text.CStr(), size_t(text.Length())}; }

bool ReferenceMatch(std::string_view text, std::string_view pattern)
{
    // row[j]: the text so far matches the first j pattern bytes.
    std::vector<char> row(pattern.size() + 1, 0);
    std::vector<char> next(pattern.size() + 1, 0);
    row[0] = 1;
    for (size_t j = 0; j < pattern.size(); ++j)
        row[j + 1] = row[j] && pattern[j] == '*';
    for (const char c : text) {
        next[0] = 0;
        for (size_t j = 0; j < pattern.size(); ++j) {
            const char p = pattern[j];
            next[j + 1] = p == '*' ? (next[j] || row[j + 1]) : (row[j] && (p == '?' || p == c));
        }
        row.swap(next);
    }
    return row[pattern.size()] != 0;
}

std::vector<std::string_view> Lines(std::string_view text)
{
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start <= text.size() && lines.size() <= kMaxNames) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// A path component that the path normal form leaves alone: no separator,
// drive colon, quote, white space or NUL, and not "." or "..".
bool PlainComponent(std::string_view component)
{
    if (component.empty() || component == "." || component == "..")
        return false;
    for (const char c : component)
        if (uint8_t(c) <= ' ' || c == '/' || c == '\\' || c == ':' || c == '"' || c == '\'')
            return false;
    return true;
}

// The pattern's folder, through its last '/', when every folder component is
// plain and free of wildcards and the name pattern after it is plain: then
// the folder is the pattern's folder as the find works it out, and a name
// that matches lies in it. False otherwise.
bool PlainFolder(std::string_view pattern, std::string_view& folder)
{
    const size_t slash = pattern.rfind('/');
    const size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
    if (!PlainComponent(pattern.substr(nameStart)))
        return false;
    folder = pattern.substr(0, nameStart);
    size_t start = 0;
    while (start < folder.size()) {
        const size_t end = folder.find('/', start);
        const std::string_view component = folder.substr(start, end - start);
        if (!PlainComponent(component) || component.find_first_of("*?") != std::string_view::npos)
            return false;
        start = end + 1;
    }
    return true;
}

// Whether a matching name counts as directly in the plain folder; unknown
// (false in known) when the rest of the name is not plain components.
bool DirectlyIn(std::string_view name, std::string_view folder, bool& known)
{
    const std::string_view rest = name.substr(folder.size());
    known = true;
    size_t start = 0;
    int32_t components = 0;
    while (start <= rest.size()) {
        size_t end = rest.find('/', start);
        if (end == std::string_view::npos)
            end = rest.size();
        known = known && PlainComponent(rest.substr(start, end - start));
        ++components;
        start = end + 1;
    }
    return components == 1;
}

void CheckMatcher(const String& name, const String& pattern)
{
    FuzzCheck(name.Matches(pattern) == ReferenceMatch(Bytes(name), Bytes(pattern)));
    FuzzCheck(name.Matches(pattern.CStr()) == ReferenceMatch(Bytes(name), std::string_view(pattern.CStr())));
}

// Every entry of the mounted archives that is no folder and matches, newest
// mount first, each name once.
std::vector<std::string> ExpectedRecursive(const std::vector<std::string>& archives, const std::vector<bool>& mounted,
                                           const String& pattern)
{
    std::vector<std::string> expected;
    for (size_t m = archives.size(); m-- > 0;) {
        if (!mounted[m])
            continue;
        MemoryStream bytes = MemoryStream::FromBuffer(archives[m].data(), int32_t(archives[m].size()));
        ZipArchive archive;
        FuzzCheck(archive.Open(bytes));
        for (int32_t i = 0; i < archive.GetEntryCount(); ++i) {
            const String& key = archive.GetEntryKey(i);
            const std::string name(Bytes(key));
            if (name.ends_with('/') || name.ends_with('\\') || !ReferenceMatch(name, Bytes(pattern)))
                continue;
            bool seen = false;
            for (const std::string& earlier : expected)
                seen = seen || earlier == name;
            if (!seen)
                expected.push_back(name);
        }
    }
    return expected;
}

std::vector<std::string> Find(const String& pattern, bool recursive)
{
    Array<String> names;
    Vfs::Get()->FindFiles(names, pattern, recursive);
    std::vector<std::string> found;
    for (const String& name : names)
        found.emplace_back(Bytes(name));
    return found;
}

void CheckNonRecursive(const std::vector<std::string>& all, const std::vector<std::string>& direct,
                       std::string_view pattern)
{
    size_t next = 0;
    for (const std::string& name : direct) {
        while (next < all.size() && all[next] != name)
            ++next;
        FuzzCheck(next < all.size());
        ++next;
    }
    std::string_view folder;
    if (pattern.find('\0') != std::string_view::npos || !PlainFolder(pattern, folder))
        return;
    size_t at = 0;
    for (const std::string& name : all) {
        bool known = false;
        const bool directlyIn = DirectlyIn(name, folder, known);
        const bool listed = at < direct.size() && direct[at] == name;
        if (listed)
            ++at;
        FuzzCheck(!known || listed == directlyIn);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool initialized = InitializeVfsFind();
    (void)initialized;
    if (size < 1 || size > kMaxInput)
        return 0;
    const uint8_t flags = data[0];
    const std::vector<std::string_view> lines = Lines({reinterpret_cast<const char*>(data + 1), size - 1});
    const String pattern(lines[0].data(), int32_t(lines[0].size()));

    const size_t mountCount = (flags & kFlagTwoMounts) ? 2 : 1;
    std::vector<std::vector<ScriptTest::ArchiveFile>> files(mountCount);
    for (size_t i = 1; i < lines.size(); ++i) {
        const String name(lines[i].data(), int32_t(lines[i].size()));
        CheckMatcher(name, pattern);
        files[i % mountCount].emplace_back(std::string(lines[i]), std::string());
    }
    // The mounts read these bytes in place: no reallocation may move them.
    std::vector<std::string> archives;
    archives.reserve(mountCount);
    std::vector<bool> mounted;
    for (size_t m = 0; m < mountCount; ++m) {
        archives.push_back(ScriptTest::BuildStoredZip(files[m]));
        mounted.push_back(Vfs::Get()->MountMemory(archives[m].data(), int32_t(archives[m].size()),
                                                  String(kMountNames[m]), nullptr));
    }

    const std::vector<std::string> all = Find(pattern, true);
    FuzzCheck(all == ExpectedRecursive(archives, mounted, pattern));
    CheckNonRecursive(all, Find(pattern, false), Bytes(pattern));

    for (size_t m = 0; m < mountCount; ++m)
        if (mounted[m])
            FuzzCheck(Vfs::Get()->Unmount(String(kMountNames[m])));
    return 0;
}
