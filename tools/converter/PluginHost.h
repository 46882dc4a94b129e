#pragma once
// PluginHost: the state the builder natives act on while a plugin's Build
// runs — the map being built and the polygons handed over but not yet
// committed — the plugin's failure flag, and the option panel its InitGui
// fills, with the fields by label. One host per process; the
// natives reach it through Current().
#include "core/containers/Array.h"
#include "core/containers/HashMap.h"
#include "core/text/String.h"
#include "tools/converter/BuilderPoly.h"

class CheckBox;
class Edit;
class EdMap;
class VertLayout;

class PluginHost {
public:
    static PluginHost* Current();                 // null while none exists
    static void SetCurrent(PluginHost* host);     // the creator sets it, and clears it before destroying the host

    EdMap* currentMap = nullptr;                  // the map of the Build in progress, else null; not owned
    Array<BuilderPoly> pendingPolys;              // since the last commit
    bool buildFailed = false;                     // BrushBuilder::FailBuild was called during this Build

    VertLayout* guiPanel = nullptr;               // receives the option rows; not owned
    HashMap<String, Edit*> textFields;            // widgets owned by the panel
    HashMap<String, CheckBox*> checkBoxes;
};
