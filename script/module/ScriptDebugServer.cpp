// The debugger's threads: the accept loop, the client loops, and the
// module's start and stop of both.
#include "script/module/ScriptDebugServer.h"

#include <utility>

#include "core/system/CVarTable.h"
#include "core/system/Log.h"
#include "core/text/StringBuilder.h"
#include "script/module/ScriptDebugCommands.h"
#include "script/module/ScriptDebugPeer.h"
#include "script/module/ScriptModule.h"

namespace {

constexpr int32_t kLargestPort = 65535;

// A client's replies: to its own socket, or to every client; each send under
// clientLock.
class ClientReplies final : public ScriptDebugReplies {
public:
    ClientReplies(ScriptModule* module, NetSocket* socket) : module_(module), socket_(socket) {}
    // Holds clientLock while sending, so a Broadcast from another thread cannot mix its text into
    // this reply on the same socket.
    void ToRequester(StringView text) override
    {
        MutexLock guard(module_->clientLock);
        socket_->SendBlock(text);
    }
    void ToAll(StringView text) override { ScriptDebugServer::Broadcast(module_, text); }

private:
    ScriptModule* module_;
    NetSocket* socket_;
};

bool StartThread(const Ref<Thread>& thread, const char* name, void (*body)(ScriptModule*, Thread*, NetSocket*),
                 ScriptModule* module, NetSocket* socket)
{
    Thread::Body run;
    // The lambda gets the raw pointer because the thread object holds the lambda itself; a Ref
    // inside it would make the thread own itself. The caller's Ref keeps the thread alive until it
    // is joined.
    Thread* self = thread.Get();
    if (!run.BindLambda([body, module, self, socket] { body(module, self, socket); }))
        return false;
    thread->SetName(String(name));
    thread->SetBody(run);
    return thread->Start();
}

void RunServer(ScriptModule* module, Thread*, NetSocket*) { ScriptDebugServer::Run(module); }

// The listening socket on debug_ip:debug_port, or null (logged) when the
// address is not loopback, the module is stopping, or bind or listen fails.
NetSocket* OpenListenSocket(ScriptModule* module)
{
    const String host = CVars::debug_ip.value;
    const int32_t port = CVars::debug_port.value;
    NetAddress address;
    if (!ScriptDebugPeer::ResolveLoopbackHost(host.CStr(), address)) {
        LogLine::Printf("debugger address refused, not loopback: %s", host.CStr());
        return nullptr;
    }
    NetSocket* socket = nullptr;
    {
        // The flag is tested and the socket stored under one hold of the lock. Either Stop comes
        // later and finds the socket to shut down, or it came first and its flag ends this here.
        MutexLock guard(module->clientLock);
        if (module->debugServerStopping)
            return nullptr;
        module->listenSocket = std::make_unique<NetSocket>(true);
        socket = module->listenSocket.get();
    }
    // Bound to the address that passed the check, not to a second look-up of the name.
    const bool bound = port >= 0 && port <= kLargestPort && socket->Bind(address.ToString().CStr(), uint16_t(port));
    LogLine::Print("listening for debugger...");
    NetAddress local;
    // The port is read back from the bound socket: with debug_port at 0 the system picks a free
    // one, and GetListenPort has to report that.
    if (!bound || !socket->Listen() || !socket->GetLocalAddress(local)) {
        LogLine::Print("listen failed on debugger socket");
        return nullptr;
    }
    MutexLock guard(module->clientLock);
    module->debugListenPort = local.GetHostOrderPort();
    return socket;
}

void RemoveSocket(Array<NetSocket*>& sockets, NetSocket* socket)
{
    for (int32_t i = 0; i < sockets.count; ++i)
        if (sockets[i] == socket) {
            sockets.RemoveAt(i);
            return;
        }
}

// Keeps a trusted connection with its client thread; anything else is closed
// as the socket goes.
void TakeConnection(ScriptModule* module, std::unique_ptr<NetSocket> accepted)
{
    const String peer = accepted->GetAddressString();
    if (!ScriptDebugPeer::IsTrusted(*accepted)) {
        LogLine::Printf("debugger refused: %s is not a loopback socket of this user", peer.CStr());
        return;
    }
    // Held until the thread has started or its entry is gone again. A client that ends at once
    // waits for this lock in ForgetClient, and the last element of clients is still this one when
    // a failed start removes it.
    MutexLock guard(module->clientLock);
    if (module->debugServerStopping)
        return;
    if (module->clientSockets.count >= ScriptDebugServer::kMaxClients) {
        LogLine::Printf("debugger refused: %d debuggers connected already", int(module->clientSockets.count));
        return;
    }
    LogLine::Print("debugger connected");
    auto* client = new ScriptDebugClient{Ref<Thread>(new Thread()), std::move(accepted)};
    NetSocket* socket = client->socket.get();
    module->clientSockets.Add(socket);
    module->clients.Add(client);
    if (!StartThread(client->thread, "debug_client", &ScriptDebugServer::ServeClient, module, socket)) {
        LogLine::Print("debugger refused: no thread for it");
        RemoveSocket(module->clientSockets, socket);
        module->clients.RemoveAt(module->clients.count - 1);
        delete client;
    }
}

// A client thread's end: its socket leaves the list and is freed, its entry
// moves to endedClients for joining. When Stop has taken the entry already,
// Stop frees both after joining.
void ForgetClient(ScriptModule* module, Thread* thread)
{
    MutexLock guard(module->clientLock);
    for (int32_t i = 0; i < module->clients.count; ++i) {
        ScriptDebugClient* client = module->clients[i];
        if (client->thread.Get() != thread)
            continue;
        // Taken off the list before it is freed, both under the lock, so Broadcast cannot meet a
        // freed socket. The thread cannot free its own entry, which holds the Thread that someone
        // else has to join.
        RemoveSocket(module->clientSockets, client->socket.get());
        client->socket.reset();
        module->clients.RemoveAt(i);
        module->endedClients.Add(client);
        return;
    }
}

// Call without clientLock: a client thread on its way out needs that lock in ForgetClient, and
// joining it with the lock held would wait forever.
void JoinAndFree(Array<ScriptDebugClient*>& finished)
{
    for (ScriptDebugClient* client : finished) {
        client->thread->Join();
        delete client;
    }
    finished.Free();
}

void JoinEndedClients(ScriptModule* module)
{
    Array<ScriptDebugClient*> ended;
    {
        // Only the swap needs the lock; it empties the shared list, so each entry is joined and
        // freed once.
        MutexLock guard(module->clientLock);
        std::swap(ended, module->endedClients);
    }
    JoinAndFree(ended);
}

}  // namespace

void ScriptDebugServer::Run(ScriptModule* module)
{
    NetSocket* listener = OpenListenSocket(module);
    if (!listener)
        return;
    // Start stores debugServer before it starts the thread, so the pointer is set by now.
    const Thread* self = module->debugServer.Get();
    while (!self->IsStopRequested()) {
        if (std::unique_ptr<NetSocket> accepted = listener->Accept())
            TakeConnection(module, std::move(accepted));
        JoinEndedClients(module);
        Thread::Sleep(kAcceptPauseMilliseconds);
    }
}

void ScriptDebugServer::ServeClient(ScriptModule* module, Thread* thread, NetSocket* socket)
{
    ClientReplies replies(module, socket);
    String message;
    // The next message is read only after the current command is done, so one client's commands
    // run in the order received. The loop ends on a stop request or when a receive fails.
    while (!thread->IsStopRequested() && socket->ReceiveBlock(message, kMaxMessageSize))
        ScriptDebugCommands::Execute(*module, message, replies);
    ForgetClient(module, thread);
}

void ScriptDebugServer::Start(ScriptModule* module)
{
    module->debugServer = Ref<Thread>(new Thread());
    if (!StartThread(module->debugServer, "debug_server", &RunServer, module, nullptr))
        LogLine::Print("the debugger server thread did not start");
}

void ScriptDebugServer::Stop(ScriptModule* module)
{
    {
        MutexLock guard(module->clientLock);
        // From here on TakeConnection keeps no new client. The sockets are shut down but not
        // freed, as their threads still use them until joined.
        module->debugServerStopping = true;
        if (module->listenSocket)
            module->listenSocket->Shutdown();
        for (NetSocket* socket : module->clientSockets)
            socket->Shutdown();
    }
    // The accept thread goes first: once it is joined, nothing adds to clients or takes from
    // endedClients, so the entries gathered below are complete.
    if (module->debugServer)
        module->debugServer->Join();
    Array<ScriptDebugClient*> remaining;
    {
        MutexLock guard(module->clientLock);
        std::swap(remaining, module->endedClients);
        for (ScriptDebugClient* client : module->clients)
            remaining.Add(client);
        module->clients.Free();
    }
    JoinAndFree(remaining);
    module->debugServer.Reset();
    module->listenSocket.reset();
    module->clientSockets.Free();
    module->debugListenPort = 0;
}

uint16_t ScriptDebugServer::GetListenPort(ScriptModule* module)
{
    MutexLock guard(module->clientLock);
    return module->debugListenPort;
}

void ScriptDebugServer::Broadcast(ScriptModule* module, StringView text)
{
    if (!module || !ScriptModule::debugServerFlag)
        return;
    // The lock stays held for the whole round, so two notices go out to the clients in the same
    // order and no listed socket is freed by its ending thread in between.
    MutexLock guard(module->clientLock);
    for (NetSocket* socket : module->clientSockets)
        socket->SendBlock(text);
}

void ScriptDebugServer::SendError(ScriptModule* module, const String& message, const SourceLocation& where,
                                  int32_t code)
{
    StringBuilder notice("error\n");
    notice.AppendString(where.file);
    notice.AppendFormat("\n%d\n%d\n", int(where.line), int(where.column));
    notice.AppendString(message);
    notice.AppendFormat("\n%d", int(code));
    Broadcast(module, notice.GetView());
}
