// HrtfSet::BuildFromFolder: a set from a folder of measured WAV files.
#include <cmath>
#include <cstring>

#include "audio/files/SoundFile.h"
#include "audio/hrtf/HrtfSet.h"
#include "core/containers/Sort.h"
#include "core/io/MemoryStream.h"
#include "core/io/Vfs.h"
#include "core/io/VfsFile.h"
#include "core/lex/NumberParse.h"
#include "core/system/Log.h"

namespace {

// "e<int>a<decimal>...": one character, the elevation, one character, the
// azimuth rounded halves away from zero.
bool ParseHrirFileName(const String& path, int32_t& elevation, int32_t& azimuth)
{
    const char* text = path.CStr();
    const char* slash = strrchr(text, '/');
    MemoryStream name = MemoryStream::FromCString(slash ? slash + 1 : text);
    const char* error = nullptr;
    name.ReadByte();
    elevation = ParseIntFromStream(name, &error);
    if (error)
        return false;
    name.ReadByte();
    const double degrees = ParseDoubleFromStream(name, &error);
    if (error || !(std::fabs(degrees) < 1.0e9))
        return false;
    azimuth = int32_t(std::lround(degrees));
    return true;
}

}  // namespace

// The index is rebuilt also after a failure: one left from an earlier set
// would point past the samples of the entries built so far.
bool HrtfSet::BuildFromFolder(const String& folder)
{
    const bool built = AddFolderFiles(folder);
    BuildIndex();
    return built;
}

bool HrtfSet::AddFolderFiles(const String& folder)
{
    entries_.Clear();
    samples_.Clear();
    Array<String> names;
    String pattern(folder);
    pattern += "*.wav";
    if (Vfs* vfs = Vfs::Get())
        vfs->FindFiles(names, pattern, false);
    if (names.IsEmpty())
        return false;
    QuickSort(names.items, 0, names.count - 1, [](const String& a, const String& b) { return a < b; });
    for (const String& name : names)
        if (!AddFile(name))
            return false;
    return true;
}

bool HrtfSet::AddFile(const String& path)
{
    Ref<VfsFile> file = Vfs::OpenFile(path);
    SoundFile sound;
    if (!file || !sound.Open(file.Get())) {
        LogLine::Printf("cannot load %s", path.CStr());
        return false;
    }
    int16_t frames[2 * kMaxTaps];
    int32_t n = 0;
    if (!sound.Read(frames, kMaxTaps, 2, n, 2))
        n = 0;
    HrirEntry entry;
    if (!ParseHrirFileName(path, entry.elevation, entry.azimuth))
        return false;
    entry.leftOffset = samples_.count;
    entry.rightOffset = entry.leftOffset + n;
    entry.leftLength = n;
    entry.rightLength = n;
    if (!samples_.Reserve(samples_.count + 2 * n))
        return false;
    for (int32_t side = 0; side < 2; ++side)
        for (int32_t i = 0; i < n; ++i)
            samples_.Add(frames[2 * i + side]);
    return entries_.Add(entry) >= 0;
}
