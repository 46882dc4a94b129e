/*
 * Holds the program's folders in one heap record that the static functions reach through
 * g_appPaths. Init derives all three folders from the executable's path; the setters may then
 * replace each one on its own.
 */
#include "core/io/AppPaths.h"

#include "core/system/Log.h"
#include "core/io/Path.h"
#include "core/os/OsFileSystem.h"

namespace {

AppPaths* g_appPaths = nullptr;

}  // namespace

AppPaths::AppPaths()
{
    String executable;
    if (!OsFileSystem::GetExecutablePath(executable)) {
        LogLine::Print("Failed to get application path!");
        executable.Clear();
    }
    // With no name this leaves "..", the parent of the current directory.
    Path folder(executable);
    // The ".." cancels the file name: "/opt/engine/bin/app" gives "/opt/engine/bin/".
    folder.Append(String(".."));
    appFolder = folder.GetString();
    userFolder = appFolder;
    thirdFolder = userFolder;
}

void AppPaths::Init()
{
    // A second Init keeps the existing record, along with any folders set since.
    if (!g_appPaths)
        g_appPaths = new AppPaths;
}

void AppPaths::Shutdown()
{
    delete g_appPaths;
    // Reset so that the getters return empty strings again and a later Init can build a new
    // record.
    g_appPaths = nullptr;
}

AppPaths* AppPaths::Get() { return g_appPaths; }

String AppPaths::GetAppFolder() { return g_appPaths ? g_appPaths->appFolder : String(); }
String AppPaths::GetUserFolder() { return g_appPaths ? g_appPaths->userFolder : String(); }
String AppPaths::GetThirdFolder() { return g_appPaths ? g_appPaths->thirdFolder : String(); }

void AppPaths::SetAppFolder(const String& path)
{
    if (g_appPaths)
        g_appPaths->appFolder = Path(path).GetString();
}

void AppPaths::SetUserFolder(const String& path)
{
    if (g_appPaths)
        g_appPaths->userFolder = Path(path).GetString();
}

void AppPaths::SetThirdFolder(const String& path)
{
    if (g_appPaths)
        g_appPaths->thirdFolder = Path(path).GetString();
}
