// "user.cfg" on disk: the console variables saved to and loaded from a file
// in the user folder.
#include "core/io/AppPaths.h"
#include "core/io/BufferedStream.h"
#include "core/system/CVar.h"
#include "core/io/File.h"
#include "core/io/MemoryStream.h"
#include "core/io/Path.h"
#include "core/io/VfsFile.h"

namespace {

constexpr int32_t kLoadBufferSize = 8192;

String UserPath(const String& path)
{
    Path target(AppPaths::GetUserFolder());
    target.Append(path);
    return target.GetString();
}

}  // namespace

bool CVar::SaveConfigFile(const String& path, int32_t mask)
{
    MemoryStream text;
    if (!WriteAll(text, mask))
        return false;
    const String target = UserPath(path);
    File current;
    if (current.Open(target, File::ModeRead, File::ShareAll) && ConfigMatches(current, mask))
        return true;
    current.Close();
    File file;
    if (!file.OpenWriteTemp(target, File::ShareRead))
        return false;
    if (!file.WriteAll(text.GetData(), text.GetSize())) {
        file.Discard();
        return false;
    }
    // Close moves the temporary file over the old one; until then that stays whole.
    return file.Close();
}

bool CVar::LoadConfigFile(const String& path)
{
    VfsFile file;
    if (!file.Open(UserPath(path), File::ModeRead, File::ShareAll) && !file.Open(path, File::ModeRead, File::ShareAll))
        return false;
    BufferedStream buffered(&file, kLoadBufferSize);
    return LoadConfig(buffered, path);
}
