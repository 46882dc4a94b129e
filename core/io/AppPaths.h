#pragma once
// AppPaths: the folders the program finds its files in. All three start as
// the folder of the running executable, normalised with a trailing '/'
// ("/opt/engine/bin/"). Relative paths of the virtual file system resolve
// against the application folder; the log file and "user.cfg" live in the
// user folder; the third folder is set like the others and read by nothing
// in the core.
//
// One global record lives from Core start-up (Init) to shut-down; without it
// the getters return empty strings and the setters do nothing. The setters
// are meant for start-up time: the getters copy without a lock.
#include "core/text/String.h"

class AppPaths {
public:
    AppPaths();                                      // filled as Init fills the global record

    static void Init();                              // logs "Failed to get application path!" when it must
    static void Shutdown();
    static AppPaths* Get();                          // null outside Init .. Shutdown

    static String GetAppFolder();
    static String GetUserFolder();
    static String GetThirdFolder();
    static void SetAppFolder(const String& path);    // stored normalised (core/io/Path.h)
    static void SetUserFolder(const String& path);
    static void SetThirdFolder(const String& path);

    String appFolder;
    String userFolder;
    String thirdFolder;
};
