#pragma once
// Test support: a module started as the game starts it with "--debug" (the
// debugger server listening on a loopback port the system picks), a small
// program built with its syntax tree kept, and debugger clients over
// loopback.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "core/io/MemoryStream.h"
#include "core/system/CVarTable.h"
#include "core/tests/CoreLogTest.h"
#include "core/threads/JobSystem.h"
#include "script/module/ScriptDebugServer.h"
#include "script/module/ScriptModule.h"
#include "script/module/tests/ScriptDebugTestClient.h"

// Line numbers matter: the tests break, step and look up definitions by them.
inline constexpr const char* kDebugScriptFile = "Scripts/Debug.script";
inline constexpr const char* kDebugScript =
    "int counter;\n"                 // 1
    "void run()\n"                   // 2
    "{\n"                            // 3
    "    int a = 1;\n"               // 4
    "    a = helper(a);\n"           // 5
    "    counter = a;\n"             // 6
    "}\n"                            // 7
    "int helper(int x)\n"            // 8
    "{\n"                            // 9
    "    int y = x + 1;\n"           // 10
    "    return y * 2;\n"            // 11
    "}\n"                            // 12
    "int stop;\n"                    // 13
    "int spins;\n"                   // 14
    "void spin()\n"                  // 15
    "{\n"                            // 16
    "    while (stop == 0)\n"        // 17
    "        spins = spins + 1;\n"   // 18
    "}\n";                           // 19

class ScriptDebugTest : public CoreLogTest {
protected:
    void SetUp() override
    {
        CoreLogTest::SetUp();
        ScriptModule::debugFlag = true;
        ScriptModule::debugServerFlag = false;
        CVars::debug_ip.value = "127.0.0.1";
        CVars::debug_port.value = 0;                     // the system picks a free port
        JobSystem::Global()->Start(2);
    }
    void TearDown() override
    {
        ScriptModule::Destroy();
        ScriptModule::debugFlag = false;
        ScriptModule::debugServerFlag = false;
        CVars::debug_ip.value = CVars::debug_ip.GetDefault();
        CVars::debug_port.value = CVars::debug_port.GetDefault();
        CoreLogTest::TearDown();
    }

    // Startup, then the program built; false when the server does not listen.
    bool StartWithProgram()
    {
        module = ScriptModule::Create();
        module->Startup();
        MemoryStream source = MemoryStream::FromCString(kDebugScript);
        if (!module->engine->CompileStream(source, String(kDebugScriptFile)) ||
            !module->engine->Build(ScriptEngine::kBuildKeepAst))
            return false;
        return WaitListening();
    }
    bool WaitListening()
    {
        for (int i = 0; i < 1000 && ScriptDebugServer::GetListenPort(module) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        port = ScriptDebugServer::GetListenPort(module);
        return port != 0;
    }
    // A connected client the server has taken on: it answered a command,
    // so notices sent from now on reach it.
    std::unique_ptr<ScriptDebugTestClient> Connect()
    {
        auto client = ConnectOnly();
        if (!client || client->MessagesBeforeSync() != "")
            return nullptr;
        return client;
    }
    // Connected as far as the system goes; the server may not have taken it yet.
    std::unique_ptr<ScriptDebugTestClient> ConnectOnly()
    {
        auto client = std::make_unique<ScriptDebugTestClient>();
        if (!client->Connect(port))
            return nullptr;
        return client;
    }
    std::string Describe(const ScriptContext* context) const { return context->Describe().CStr(); }
    int32_t ClientCount()
    {
        MutexLock guard(module->clientLock);
        return module->clients.count;
    }

    ScriptModule* module = nullptr;
    uint16_t port = 0;
};
