#pragma once
// ScriptDebugServer: the script debugger server of the ScriptModule. An
// external debugger (an editor front end) connects over TCP to `debug_ip`:
// `debug_port` and drives the module's contexts: it lists contexts and
// script files, sets breakpoints, pauses, steps and resumes contexts, reads
// call stacks, the prelude and the bytecode listing, asks for files and
// definitions (script/module/ScriptDebugCommands.h), and receives notices:
//   "debug_break\n<context>\n<line>\n<file>"   a context stopped
//   "debug_continue\n<context>"                it goes on
//   "error\n<file>\n<line>\n<column>\n<message>\n<code>"
//                                               a compile error (code -1) or
//                                               warning (its number)
//   "debug_output\n<text>\n", "reload_success", "reload_failure",
//   "clear_errors"                              from the module host
// A context is named by its description, ScriptContext::Describe.
//
// Wire: each message is a 32-bit little-endian length and that many bytes of
// text (NetSocket's blocks). A message longer than kMaxMessageSize drops its
// client before anything is allocated for it.
//
// Who is served (script/module/ScriptDebugPeer.h): the server listens only
// when `debug_ip` is a loopback address (or a name that resolves only to
// loopback), and keeps a connection only from a loopback peer whose socket
// belongs to the user running the game, at most kMaxClients at a time;
// anything else is closed at once with a log line. A client whose sends stall
// for kSendTimeoutMilliseconds (it stopped reading) is dropped, so script
// threads that report to it do not wait on it.
//
// Threads: the server thread "debug_server" (Run) accepts connections, one
// thread "debug_client" per connection (ServeClient) carries out its
// commands, and every thread that runs the module's scripts enters OnBreak
// when its context stops. The module's clientLock guards clientSockets,
// clients and endedClients, and is held for every send, so frames of
// different senders never interleave; a client thread frees its own socket
// under it. Broadcasts go out only while the debug-server flag is on.
//
// Shut-down (Stop, from the module's Deinit): under clientLock the sockets
// are only shut down, which wakes the blocking accept and receives; then the
// server thread and every client thread are joined, and only then freed.
#include <cstdint>
#include <memory>

#include "app/net/NetSocket.h"
#include "core/object/RefCounted.h"
#include "core/text/String.h"
#include "core/text/StringView.h"
#include "core/threads/Thread.h"

class ScriptContext;
class ScriptModule;
struct SourceLocation;

// One connected debugger: its thread, and its socket until the thread frees it.
struct ScriptDebugClient {
    Ref<Thread> thread;
    std::unique_ptr<NetSocket> socket;
};

class ScriptDebugServer {
public:
    static constexpr int32_t kMaxMessageSize = 1024 * 1024;      // bytes of one received message
    static constexpr int32_t kMaxClients = 8;
    static constexpr uint32_t kAcceptPauseMilliseconds = 50;     // after each connection
    static constexpr int32_t kSendTimeoutMilliseconds = 2000;     // then the client is dropped
    static constexpr uint32_t kBreakPollMilliseconds = 1;        // a paused context's poll

    // A context's step request and step mode (ScriptContext::StepRequest, StepMode).
    enum StepKind : int32_t { kNoStep = 0, kStepInto = 1, kStepOver = 2, kStepOut = 3 };

    // Thread bodies.
    static void Run(ScriptModule* module);                       // "debug_server": the accept loop
    static void ServeClient(ScriptModule* module, Thread* thread, NetSocket* socket);   // "debug_client"

    // The module's side: Startup starts the server thread, Deinit stops it.
    static void Start(ScriptModule* module);
    static void Stop(ScriptModule* module);
    // The port the server listens on (host order; the system's choice for a
    // `debug_port` of 0), 0 while it does not listen.
    static uint16_t GetListenPort(ScriptModule* module);

    // Bound to every module context's onBreak; runs on the script's thread,
    // holds it while the context is paused, and answers false (the run goes on).
    static bool OnBreak(ScriptModule* module, ScriptContext* context);

    static void Broadcast(ScriptModule* module, StringView text);   // to every client
    static void SendError(ScriptModule* module, const String& message, const SourceLocation& where, int32_t code);
};
