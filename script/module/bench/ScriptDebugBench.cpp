// The debugger's round trip, for information: one "getcontexts" request and
// its reply over loopback, through the server's client thread, in
// microseconds.
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include "app/net/NetSocket.h"
#include "core/system/CVarTable.h"
#include "core/system/Core.h"
#include "script/module/ScriptDebugServer.h"
#include "script/module/ScriptModule.h"

namespace {

// Starts the script module with its debugger enabled, connects a client socket to it and times
// blocks sent and answered on that one connection. Startup and connecting stay outside the timed
// loop.
void BM_DebuggerGetContextsRoundTrip(benchmark::State& state)
{
    // The benchmark library may call this function several times while choosing an iteration
    // count; the static keeps Core::Init to one run.
    static const bool started = (Core::Init(nullptr), true);
    (void)started;
    ScriptModule::debugFlag = true;
    CVars::debug_port.value = 0;                     // a port the system picks
    ScriptModule* module = ScriptModule::Create();
    module->Startup();
    uint16_t port = 0;
    // Polls until the port is no longer 0, for at most 1000 waits of 10 ms, about ten seconds.
    for (int i = 0; i < 1000 && (port = ScriptDebugServer::GetListenPort(module)) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    NetSocket client(true);
    if (port == 0 || !client.Connect("127.0.0.1", port)) {
        state.SkipWithError("the debugger server does not listen");
        ScriptModule::Destroy();
        return;
    }
    String reply;
    for (auto _ : state) {
        client.SendBlock("getcontexts");
        if (!client.ReceiveBlock(reply)) {
            state.SkipWithError("no reply");
            break;
        }
        benchmark::DoNotOptimize(reply);
    }
    client.Close();
    ScriptModule::Destroy();
    // These flags are static and outlive the module, so they are put back by hand.
    ScriptModule::debugFlag = false;
    ScriptModule::debugServerFlag = false;
}

}  // namespace

BENCHMARK(BM_DebuggerGetContextsRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();
