#pragma once
// PluginHost: the state the builder natives act on while a plugin's Build
// runs — the map being built and the polygons handed over but not yet
// committed — and the plugin's failure flag. One host per process; the
// natives reach it through Current().
#include "core/containers/Array.h"
#include "tools/converter/BuilderPoly.h"

class EdMap;

class PluginHost {
public:
    static PluginHost* Current();                 // null while none exists
    static void SetCurrent(PluginHost* host);     // the creator sets it, and clears it before destroying the host

    EdMap* currentMap = nullptr;                  // the map of the Build in progress, else null; not owned
    Array<BuilderPoly> pendingPolys;              // since the last commit
    bool buildFailed = false;                     // BrushBuilder::FailBuild was called during this Build
};
