// fuzz-libraries: audio
// Arbitrary bytes as one measured file of an HRTF folder: the first byte
// gives the length of its name (without ".wav"), the next bytes the name,
// the rest the sound file. A folder that builds holds the one response pair,
// its lookups stay within the tap limit and sample range, and its data file
// reads back to a set that writes the same bytes. Nothing may be left
// allocated.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "audio/hrtf/HrtfSet.h"
#include "core/containers/StackArray.h"
#include "core/system/Core.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/HrtfFuzzSupport.h"

namespace {

const std::string& Folder()
{
    static const std::string folder = FuzzProcessTempPath("hrtf-folder-fuzz") + "/";
    return folder;
}

bool InitializeHrtfFolderFuzz()
{
    Core::Init(nullptr);
    mkdir(Folder().c_str(), 0700);
    return true;
}

// The name's bytes, those a file name cannot hold replaced.
std::string FileName(const uint8_t* bytes, size_t length)
{
    std::string name;
    for (size_t i = 0; i < length; ++i)
        name += bytes[i] == '/' || bytes[i] == 0 ? '_' : char(bytes[i]);
    return name + ".wav";
}

void BuildFolderInput(const uint8_t* data, size_t size)
{
    const size_t nameLength = data[0];
    if (size < 1 + nameLength)
        return;
    const std::string path = Folder() + FileName(data + 1, nameLength);
    // False also for a name the file system refuses.
    const bool written = FuzzWriteFile(path, data + 1 + nameLength, size - 1 - nameLength);
    HrtfSet set;
    const bool built = written && set.BuildFromFolder(String(Folder().c_str()));
    unlink(path.c_str());
    if (!built)
        return;
    FuzzCheck(set.GetEntries().count == 1 && set.GetGroups().count == 1);
    StackArray<float, 64> left;
    StackArray<float, 64> right;
    for (float azimuth = -400.0f; azimuth <= 400.0f; azimuth += 55.0f) {
        set.Lookup(10.0f, azimuth, left, right);
        FuzzCheck(left.count <= HrtfSet::kMaxTaps && right.count == left.count);
        for (float value : left)
            FuzzCheck(value >= -1.0f && value < 1.0f);
    }
    CheckHrtfSetReadsBack(set);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool initialized = InitializeHrtfFolderFuzz();
    (void)initialized;
    if (size < 1 || size > (size_t(1) << 20))
        return 0;
    FuzzTrapOnLeak([&] { BuildFolderInput(data, size); });
    return 0;
}
