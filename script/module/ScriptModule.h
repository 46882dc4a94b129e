#pragma once
// ScriptModule: the process-wide host of the game's script program: the
// engine built from the game's scripts, its main context and one context per
// job-system worker, the game object and the script classes bound to engine
// classes. One module exists between Create and Destroy; Get returns it, or
// null.
//
// Destroy tears the module down in this order: the debugger's sockets are
// shut down, its server and client threads joined, then all of it freed; the
// network module started for the debugger server is shut down; the game
// object is released; the program is unbound (UnbindProgram); objects still
// alive on Core's object heap are reported ("Object heap contains live
// objects after ScriptModule deinit: count = %d", a warning only); the
// records of the script classes (also those retired by rebinds and reloads)
// are deleted unless objects are still alive, which may point at them; the
// worker contexts, the main context and last the engine are released.
//
// Binding (after the game has built the program): BindProgram registers the
// script classes (script/module/ScriptClassBinding.h) and runs the global
// constructors; a second BindProgram, UnbindProgram and Reload first take the
// bound classes out of the registry, so that the next binding registers the
// new layouts, and keep their records until Destroy.
//
// Object packages save and load script values through the module: a
// function pointer (value kind 19, a 32-bit code address) and a delegate
// (value kind 21, {object, function}) are written by name and bound again by
// name once a load has finished. InstallSerializerHooks puts the module's
// seven hooks into the context of one package save or load; a package's
// `hook` delegate calls it (the editor map binds both of its packages so).
//
// Start-up (the game's, never this system's): ParseArguments notes the
// "--debug" flag, Startup copies it into the debug-server flag and runs Init,
// which picks the engine mode from `script_vm` ("release" 1, "jit" 0,
// anything else 2; the debug-server flag gives 2 with "--debug", else 3),
// makes the engine with its log delegates, the main context and the worker
// contexts, and registers the engine's natives through `registerNatives`.
// With the debug-server flag Startup also starts the script debugger server
// (script/module/ScriptDebugServer.h); every module context breaks into it.
//
// While the module has no engine (`symbols` null) only values without a
// target pass: a null function pointer and a delegate without an object save
// and load, anything else fails to save, and every recorded fix-up fails
// with its log line. With a null module every hooked value fails to save
// and to load.
#include <atomic>
#include <cstdint>
#include <memory>

#include "app/net/NetSocket.h"
#include "core/containers/Array.h"
#include "core/containers/HashMap.h"
#include "core/object/RefCounted.h"
#include "core/text/Name.h"
#include "core/threads/Mutex.h"
#include "core/threads/Thread.h"
#include "script/module/ScriptEngineSymbols.h"
#include "script/vm/ScriptContext.h"
#include "script/vm/ScriptEngine.h"

class ClassDesc;
class DataType;
class SerializeContext;
struct ScriptDebugClient;
class ScriptSymbols;
class Stream;
class TypeDesc;

namespace Core {
class Object;
}

// The stored form of a script delegate (value kind 21): the object its method
// runs on (not a counted reference) and the function value (even: a code
// address; odd 2k + 1: virtual slot k; 0: none).
struct ScriptDelegateValue {
    Core::Object* object;
    uint32_t function;
};
static_assert(sizeof(ScriptDelegateValue) == 2 * sizeof(void*));

class ScriptModule {
public:
    static ScriptModule* Create();                  // the global module: every field empty, the lock enabled
    static void Destroy();                          // Deinit, then frees it; Get is null afterwards
    static ScriptModule* Get();

    // Sets the "--debug" flag when any of the arguments equals "--debug".
    static void ParseArguments(int32_t count, const char* const* arguments);
    static bool IsDebugEnabled();                   // the "--debug" flag

    void Startup();                                 // debug-server flag := "--debug" flag, then Init
    void Init();                                    // a new engine in the `script_vm` mode, its contexts and natives
    // threadContexts: "main" at 0 and "worker%d" at each further job-system
    // worker index; the game calls it again once its job system runs.
    void CreateWorkerContexts();

    // The program the game's start-up has compiled and built: script classes
    // derived from Core::Object become engine classes, the engine classes take
    // their script vtables and event indices (`bindEngineClasses`), the global
    // constructors run and `__global_prof_level` is pointed at the profiler
    // mode. False (and logged) when the program lacks that global.
    bool BindProgram();
    bool UnbindProgram();                           // script classes leave the registry, global destructors run
    void Reload();                                  // drops program, contexts, game object and engine; Init again
    // The object of the class `game_class` names, kept (one strong reference)
    // when it is an Engine::Game; null otherwise. The previous one is released.
    Core::Object* CreateGameObject();

    // Hooks the engine classes' start-up binds (they live above this module,
    // so it cannot call them); unbound, the step is skipped.
    using EngineHook = void (*)(ScriptEngine* engine);
    static EngineHook registerNatives;              // Init: the global natives, then the engine classes
    static EngineHook bindEngineClasses;            // BindProgram: native class vtables, then event indices
    static EngineHook unbindEngineClasses;          // UnbindProgram: the native class vtables taken back

    static std::atomic<bool> debugFlag;             // "--debug" was given
    static std::atomic<bool> debugServerFlag;       // the debugger server serves clients

    // Replaces the engine (the old one is released) and points the
    // serializer hooks' symbols at the new one (null: no symbols).
    void SetEngine(Ref<ScriptEngine> newEngine);

    // Binds the context's save, load and skip hooks of both value kinds and
    // its load-finished hook to the module's bodies (module null: bodies that
    // fail and a load-finished hook that does nothing).
    static void InstallSerializerHooks(ScriptModule* module, SerializeContext* context);
    // The same for the module that exists now; the editor map's packages call this.
    static void InstallCurrentSerializerHooks(SerializeContext* context);

    // The context of the calling thread: the threadContexts entry at its
    // job-system worker index. Null when the list has no such entry (no
    // worker contexts made yet, or the job system restarted with more
    // workers since), so callers skip the script call instead of reading
    // past the list.
    ScriptContext* GetThreadContext() const;

    // The script debugger's side of the module (script/module/ScriptDebugServer.h).
    void SendDebugOutput(const String& text);       // "debug_output\n%s\n", with the debug-server flag only
    void SendReloadSuccess();                       // "reload_success" to every debugger
    void SendReloadFailure();                       // "reload_failure" to every debugger
    bool TakeMainBreak();                           // mainBreak, cleared
    int32_t GetReloadRequests() const;              // reloadRequests, read atomically

    Ref<ScriptEngine> engine;                       // the game's engine
    Ref<ScriptContext> mainContext;                 // named "main"
    Ref<Core::Object> gameObject;                   // the game object, or null
    Array<Ref<ScriptContext>> threadContexts;       // by job-system worker index; entry 0 is mainContext
    Array<ClassDesc*> scriptClasses;                // engine classes made for script classes (owned)
    HashMap<const DataType*, TypeDesc*> typeCache;  // reflection types made for script types (owned by the classes)
    // Script classes taken out of the registry by a rebind or a reload; their
    // records live until Destroy, as objects of the old program may use them.
    Array<ClassDesc*> retiredClasses;
    bool programBound = false;                      // BindProgram ran its global constructors
    Mutex clientLock{true};                         // guards the debugger's client lists
    // Held while Reload replaces the engine and by every debugger command that
    // uses it, so a command never reads a freed engine: one that comes during
    // a reload waits, then runs against the new engine. Whoever compiles and
    // builds the program while a debugger may be connected holds it too, but
    // not over BindProgram or other script runs: a script that breaks waits
    // for commands that need it.
    Mutex engineLock{true};
    Ref<Thread> debugServer;                        // the debugger server thread "debug_server", or null
    Array<NetSocket*> clientSockets;                // connected debuggers; each client thread frees its own
    Array<ScriptDebugClient*> clients;              // owned: one per live connection
    std::unique_ptr<NetSocket> listenSocket;        // the debugger server's, or null
    Array<ScriptDebugClient*> endedClients;         // owned: client threads that ended, still to be joined
    uint16_t debugListenPort = 0;                   // host order; non-zero once the server listens
    bool debugServerStopping = false;               // set by Deinit: connections are no longer taken
    volatile int32_t reloadRequests = 0;            // raised by the debugger's reload command
    bool mainBreak = false;                         // a debugger break happened on mainContext; atomic access

    ScriptSymbols* symbols = nullptr;               // the built program's symbols; null: no engine

private:
    ScriptModule() = default;
    ~ScriptModule();
    ScriptModule(const ScriptModule&) = delete;
    ScriptModule& operator=(const ScriptModule&) = delete;

    void Deinit();
    void RetireScriptClasses();                     // scriptClasses -> retiredClasses, typeCache emptied
    static void LogLiveObjects();                   // the warning when Core's object heap still counts objects

    // The engine's delegates (compile messages, class switches).
    void LogCompileError(const String& message, const SourceLocation& where);
    void LogCompileWarning(const String& message, const SourceLocation& where, int32_t number);
    void LogCompiling(const String& file);
    void LogResolved(int32_t steps);
    void LogOutput(const String& text);
    void ChangeObjectClass(Core::Object* object, Name className);
    void BindDebugBreak(ScriptContext* context);    // onBreak := the debugger's break handler

    // Hook bodies (kind 19: function pointers, kind 21: delegates).
    bool SaveFunctionPointer(const void* value, Stream* stream);
    bool LoadFunctionPointer(void* destination, Stream* stream);
    bool SaveDelegate(const void* value, Stream* stream);
    bool LoadDelegate(void* destination, Stream* stream);
    bool SkipFunctionPointer(Stream* stream);
    bool SkipDelegate(Stream* stream);
    void ResolveScriptFixups(SerializeContext* context);

    uint32_t ResolveFunction(Name name);            // 0 when no function has the name
    bool ResolveDelegate(ScriptDelegateValue& delegate, Name method, bool isVirtual);

    ScriptEngineSymbols engineSymbols_{nullptr};    // answers for engine while symbols points here
};
