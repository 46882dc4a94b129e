#pragma once
// PluginHost: runs the builder plugins, script classes compiled from the
// plugin archive, against an editor map.
//
// InitPlugins compiles every "Plugins/*.script" of the mounted archives into
// a mode-2 script engine and lets the script function InitPlugins register
// the plugin classes (RegisterBuilderPlugin creates one object of each).
// SelectPlugin runs a plugin's InitGui, which fills the option panel and the
// field tables by label; Build runs its Build method against a map, with the
// natives acting on currentMap and pendingPolys meanwhile.
//
// One host per process, reached by the natives through Current(). Compile
// errors, warnings and failed script calls only reach the log.
#include <cstdint>

#include "core/containers/Array.h"
#include "core/containers/HashMap.h"
#include "core/object/RefCounted.h"
#include "core/text/Name.h"
#include "core/text/String.h"
#include "tools/converter/BuilderPoly.h"

class CheckBox;
class Edit;
class EdMap;
class ScriptContext;
class ScriptEngine;
class VertLayout;
class VmStack;

class PluginHost {
public:
    static PluginHost* Current();                 // null while none exists
    static void SetCurrent(PluginHost* host);     // the creator sets it, and clears it before destroying the host

    // A host with nothing compiled, made current; null when allocation fails.
    static PluginHost* Create();
    // Releases the plugin objects, runs the global destructors, destroys the
    // engine and the host, and clears the current pointer.
    static void Destroy();

    PluginHost();
    ~PluginHost();
    PluginHost(const PluginHost&) = delete;
    PluginHost& operator=(const PluginHost&) = delete;

    // (Re)compiles the plugin scripts of the mounted archives and registers
    // the plugins; a failed compile leaves no context and no plugins.
    void InitPlugins();
    void SetGuiPanel(VertLayout* panel) { guiPanel = panel; }
    // index: a registered plugin's (callers check it).
    void SelectPlugin(int32_t index);
    // False when the plugin's Build failed (or called BrushBuilder::FailBuild).
    bool Build(EdMap* map, int32_t index);

    int32_t PluginCount() const { return pluginClasses.count; }
    int32_t FindPlugin(Name className) const;     // -1 when no plugin has that class
    // Copies for the host's users to search; entry i of both is plugin i.
    Array<Name> GetPluginClasses() const { return pluginClasses; }
    // The copy takes no reference: its pointers are the host's objects, valid
    // until the next InitPlugins or the host's destruction. A user that keeps
    // an object longer adds its own reference.
    Array<void*> GetPluginObjects() const { return pluginObjects; }

    // The natives' view; the engine and context run the current call.
    EdMap* currentMap = nullptr;                  // the map of the Build in progress, else null; not owned
    Array<BuilderPoly> pendingPolys;              // since the last commit
    bool buildFailed = false;                     // BrushBuilder::FailBuild was called during this Build

    VertLayout* guiPanel = nullptr;               // receives the option rows; not owned
    HashMap<String, Edit*> textFields;            // widgets owned by the panel
    HashMap<String, CheckBox*> checkBoxes;

    Ref<ScriptEngine> scriptEngine;
    Ref<ScriptContext> context;                   // every plugin method runs here

private:
    friend void RegisterBuilderPluginNative(VmStack* stack);

    bool CompilePluginScripts(const Array<String>& files);
    void RunInitPlugins();
    void RegisterPlugin(Name className);
    void ReleasePlugins();
    void ClearFieldTables();

    Array<Name> pluginClasses;                    // registration order
    Array<void*> pluginObjects;                   // same order; one reference each held here
};

// The native RegisterBuilderPlugin(name plugName): creates an object of that
// script class and registers it with the current host.
void RegisterBuilderPluginNative(VmStack* stack);

// Registers the host's natives with its engine, in the order the plugin
// scripts' declarations are numbered (the first right after the engine's own).
void RegisterBuilderNatives(ScriptEngine& engine);
