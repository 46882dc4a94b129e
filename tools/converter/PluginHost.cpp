/*
 * Compiles the builder plugin scripts, keeps one live script object for each registered plugin and
 * calls their InitGui and Build methods. InitPlugins must come first: it makes the engine and the
 * context, and script code then registers its classes through RegisterBuilderPluginNative.
 * SelectPlugin and Build address a plugin by its index, which is the same in pluginClasses and
 * pluginObjects. During Build the natives reach the host through Current() and the map through
 * currentMap, and polygons still in pendingPolys at the end are committed to that map.
 */
#include "tools/converter/PluginHost.h"

#include <cstring>
#include <new>

#include "app/gui/CheckBox.h"
#include "app/gui/Edit.h"
#include "core/io/Path.h"
#include "core/io/Vfs.h"
#include "core/lex/Token.h"
#include "core/memory/ObjectHeap.h"
#include "core/system/Log.h"
#include "core/system/Stopwatch.h"
#include "core/text/HashedName.h"
#include "engine/editor/EdMap.h"
#include "script/vm/ScriptContext.h"
#include "script/vm/ScriptEngine.h"
#include "script/vm/VmScriptObject.h"
#include "script/vm/VmStack.h"
#include "tools/converter/BuilderMapOps.h"

namespace {

// Natives are plain functions that receive nothing but the VM stack, so this global is how they
// find the host.
PluginHost* gPluginHost = nullptr;

constexpr int32_t kPluginEngineMode = ScriptEngine::kModeDebug;   // plugins always run interpreted, with checks
// A build is logged only when it takes longer than this; one of exactly 16 msec is not.
constexpr uint32_t kSlowBuildMsec = 16;
// Build(Box3 box, int axis): the box's six floats below the axis.
constexpr int32_t kBuildArgumentSlots = 7;

void LogScriptError(const String& message, const SourceLocation& where)
{
    LogLine::Printf("%s %d(%d): %s", Path(where.file).GetFileName().CStr(), where.line, where.column, message.CStr());
}

void LogScriptWarning(const String& message, const SourceLocation& where, int32_t number)
{
    LogLine::Printf("[warn %d] %s %d(%d): %s", number, Path(where.file).GetFileName().CStr(), where.line,
                    where.column, message.CStr());
}

void LogCompiling(const String& file) { LogLine::Printf("compiling %s", file.CStr()); }

void LogResolved(int32_t steps) { LogLine::Printf("resolved in %d steps", steps); }

void LogScriptOutput(const String& text) { LogLine::Printf("%s", text.CStr()); }

void BindEngineLog(ScriptEngine& engine)
{
    engine.onError.BindFunction(&LogScriptError);
    engine.onWarning.BindFunction(&LogScriptWarning);
    engine.onCompiling.BindFunction(&LogCompiling);
    engine.onResolved.BindFunction(&LogResolved);
    engine.onOutput.BindFunction(&LogScriptOutput);
}

// Plugin scripts come from the mounted archives only: a loose
// "Plugins/*.script" in the working folder would otherwise be compiled and
// run with the plugins' natives.
class ArchivesOnlyScope {
public:
    ArchivesOnlyScope() : vfs_(Vfs::Get())
    {
        // Without a file system there is no mode to change, and the destructor then restores
        // nothing.
        if (vfs_) {
            previous_ = vfs_->GetMode();
            vfs_->SetMode(Vfs::ModeArchivesOnly);
        }
    }
    ~ArchivesOnlyScope()
    {
        if (vfs_)
            vfs_->SetMode(previous_);
    }
    // A copy would restore the mode a second time, possibly after someone else had changed it.
    ArchivesOnlyScope(const ArchivesOnlyScope&) = delete;
    ArchivesOnlyScope& operator=(const ArchivesOnlyScope&) = delete;

private:
    Vfs* vfs_;
    int32_t previous_ = Vfs::ModeDiskFirst;
};

}  // namespace

PluginHost* PluginHost::Current() { return gPluginHost; }

void PluginHost::SetCurrent(PluginHost* host) { gPluginHost = host; }

PluginHost* PluginHost::Create()
{
    // A failed allocation gives null rather than an exception, and Current() is then null as well,
    // which callers have to test for.
    auto* host = new (std::nothrow) PluginHost();
    SetCurrent(host);
    return host;
}

void PluginHost::Destroy()
{
    PluginHost* host = Current();
    // Cleared before the delete, because the destructor still runs script destructors: a
    // registration native called from one finds no host and does nothing.
    SetCurrent(nullptr);
    delete host;
}

PluginHost::PluginHost() = default;

PluginHost::~PluginHost()
{
    // The script objects and the context go before the engine they were made from.
    ReleasePlugins();
    scriptEngine = Ref<ScriptEngine>();
    ClearFieldTables();
}

// The index found also fits pluginObjects, and holds until the plugins are released.
int32_t PluginHost::FindPlugin(Name className) const
{
    for (int32_t i = 0; i < pluginClasses.count; ++i)
        if (pluginClasses[i] == className)
            return i;
    return -1;
}

void PluginHost::InitPlugins()
{
    Stopwatch watch;
    watch.Start();
    // A repeated call starts afresh: the old objects are destroyed through their own context
    // before the engine is replaced.
    ReleasePlugins();

    Array<String> files;
    {
        ArchivesOnlyScope archivesOnly;
        if (Vfs* vfs = Vfs::Get())
            vfs->FindFiles(files, String("Plugins/*.script"), true);
        LogLine::Printf("%d plugin scripts found", files.count);

        scriptEngine = Ref<ScriptEngine>(new ScriptEngine(kPluginEngineMode));
        // The log and the natives are bound before the first script is compiled, so that compile
        // messages are logged and native declarations have functions to go with.
        BindEngineLog(*scriptEngine);
        RegisterBuilderNatives(*scriptEngine);
        const bool built = CompilePluginScripts(files);
        scriptEngine->DeleteParser();
        if (built)
            RunInitPlugins();
    }
    LogLine::Printf("plugin scripts processed in %d msec", int32_t(watch.Stop()));
}

bool PluginHost::CompilePluginScripts(const Array<String>& files)
{
    bool compiled = true;
    // The call stands left of the && on purpose: the other way round it would be skipped after the
    // first bad file, and errors in later files would go unlogged.
    for (const String& file : files)
        compiled = scriptEngine->CompileFile(file) && compiled;   // every file, even after a failure
    return compiled && scriptEngine->Build(0);
}

void PluginHost::RunInitPlugins()
{
    // The context must be set before any script code runs, since RegisterPlugin creates its
    // objects through it.
    context = scriptEngine->CreateContext(0);
    if (!context)
        return;
    // Script globals are constructed first, so InitPlugins can already use them.
    context->RunGlobalConstructors();
    if (context->Call(HashedName("InitPlugins")) != 0)
        LogLine::Printf("Failed to call InitPlugins");
}

// A class whose object cannot be created is logged and enters neither array, which keeps the two
// the same length and their indices matching.
void PluginHost::RegisterPlugin(Name className)
{
    void* object = context ? context->NewObjectByName(className) : nullptr;
    if (!object) {
        LogLine::Printf("Failed to create script object for %s", className.ToString().CStr());
        return;
    }
    pluginClasses.Add(className);
    LogLine::Printf("Registered builder plugin: %s", className.ToString().CStr());
    // The host's own strong reference keeps the object alive between script calls; ReleasePlugins
    // gives it back.
    VmObjectAddStrong(static_cast<ScriptObject*>(object));
    pluginObjects.Add(object);
}

void PluginHost::ReleasePlugins()
{
    // RegisterPlugin makes objects only through a context, so without one there are none to free.
    if (context) {
        for (int32_t i = 0; i < pluginObjects.count; ++i) {
            auto* object = static_cast<ScriptObject*>(pluginObjects[i]);
            VmObjectReleaseStrong(object);
            // The class name selects the destructor, so pluginClasses must still be filled here.
            // The destructor has to run before the memory is freed.
            context->DestructObject(pluginClasses[i], object);
            ObjectHeap::Free(object);
        }
        // Globals go after the objects, whose destructors may still use them.
        context->RunGlobalDestructors();
        context = Ref<ScriptContext>();
    }
    pluginObjects.Clear();
    pluginClasses.Clear();
    pendingPolys.Clear();
}

void PluginHost::ClearFieldTables()
{
    textFields.Clear();
    checkBoxes.Clear();
}

void PluginHost::SelectPlugin(int32_t index)
{
    // Emptied even when the index turns out to be invalid, so labels of the plugin selected before
    // cannot be found by mistake. InitGui fills the tables again through the field natives.
    ClearFieldTables();
    if (index < 0 || index >= pluginObjects.count || !context)
        return;
    if (context->CallMethod(HashedName("InitGui"), pluginObjects[index]) != 0)
        LogLine::Printf("Failed to call InitGui method for %s", pluginClasses[index].ToString().CStr());
}

// Returns false without a map, a context or a valid index, when the script call fails, or when the
// script marks the build as failed.
bool PluginHost::Build(EdMap* map, int32_t index)
{
    Stopwatch watch;
    watch.Start();
    pendingPolys.Clear();
    if (!map || index < 0 || index >= pluginObjects.count || !context)
        return false;

    VmStack& stack = context->stack;
    // The stack grows downwards, so lowering sp reserves the arguments. Seven slots of 4 bytes
    // make 28: the box takes 24 in sp[0] to sp[5], and the axis is sp[6]. The same number is added
    // back after the call, whether or not it succeeded.
    stack.sp -= kBuildArgumentSlots;
    // The first argument lies lowest: the box from sp up, the axis above it.
    static_assert(sizeof(map->selectionBounds) == (kBuildArgumentSlots - 1) * 4);
    std::memcpy(stack.sp, &map->selectionBounds, sizeof(map->selectionBounds));
    stack.sp[kBuildArgumentSlots - 1] = 0;                             // axis

    // Set for the duration of the build only; outside it the natives find null here instead of a
    // map that may be gone.
    currentMap = map;
    // The build changes the map through the builder natives alone, each
    // change an undo action, so each step's optimisation may look at the
    // changed groups only.
    map->BeginTrackedEdits();
    // Cleared before each call, because the script can set it while it runs; the value means
    // something only after the call has returned.
    buildFailed = false;
    bool succeeded = context->CallMethod(HashedName("Build"), pluginObjects[index]) == 0;
    if (!succeeded)
        LogLine::Printf("Failed to call Build method for %s", pluginClasses[index].ToString().CStr());
    stack.sp += kBuildArgumentSlots;
    // A script may run to its end and still have marked the build as failed, so both results
    // count.
    succeeded = succeeded && !buildFailed;

    // Commits what the script did not commit itself. Deleting the old selection and adding the
    // polygons share one history step, so a single undo reverts both. Listeners are told of the
    // selection only once the step is closed.
    if (succeeded && pendingPolys.count > 0) {
        map->RestorePreview();
        map->history.BeginStep(String("Build geometry"));
        map->DeleteSelection(true);
        CommitBuilderPolys(*map, pendingPolys);
        map->history.EndStep();
        map->NotifySelectionChanged();
    }
    // From here on the clean-up is the same for success and failure: polygons of a failed build
    // are dropped, and the tracked edits begun above are ended.
    pendingPolys.Clear();
    map->EndTrackedEdits();
    currentMap = nullptr;

    if (const uint32_t msec = watch.Stop(); msec > kSlowBuildMsec)
        LogLine::Printf("brush built in %d msec\n", int32_t(msec));
    return succeeded;
}

void RegisterBuilderPluginNative(VmStack* stack)
{
    // The single argument is the index of a name, passed in the first slot. Without a host the
    // call does nothing.
    if (PluginHost* host = PluginHost::Current())
        host->RegisterPlugin(Name::FromIndex(int32_t(stack->sp[0])));
}
