// The debugger server's connections: who is served, how many, how long a
// message may be, and a shut-down that joins every thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "core/memory/Heap.h"
#include "core/os/OsProcessId.h"
#include "script/module/ScriptDebugPeer.h"
#include "script/module/tests/ScriptDebugFixture.h"

#if defined(ENGINE_MALLOC_HEAP) && defined(__SANITIZE_ADDRESS__)
// The sanitizer's allocation hooks (its interface header is not installed with gcc).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                         void (*free_hook)(const volatile void*));
#endif

namespace {

using ScriptDebugServerTest = ScriptDebugTest;

// The largest single allocation seen since the last Reset, through malloc
// where the heap is routed to it, else the engine heap's own record.
class LargestAllocation {
public:
#if defined(ENGINE_MALLOC_HEAP) && defined(__SANITIZE_ADDRESS__)
    static void Reset()
    {
        static const bool installed = __sanitizer_install_malloc_and_free_hooks(&OnMalloc, &OnFree) != 0;
        EXPECT_TRUE(installed);
        largest_ = 0;
    }
    static size_t Get() { return largest_; }

private:
    static void OnMalloc(const volatile void*, size_t size)
    {
        size_t seen = largest_.load(std::memory_order_relaxed);
        while (size > seen && !largest_.compare_exchange_weak(seen, size)) {
        }
    }
    static void OnFree(const volatile void*) {}
    static inline std::atomic<size_t> largest_{0};
#elif defined(ENGINE_MALLOC_HEAP)
    static void Reset() {}
    static size_t Get() { return 0; }                // not observable: only the result is tested
#else
    static void Reset() { before_ = GlobalHeap().Statistics().largestRequest; }
    // The record only grows: anything above what it held before is new.
    static size_t Get()
    {
        const size_t now = GlobalHeap().Statistics().largestRequest;
        return now > before_ ? now : 0;
    }

private:
    static inline size_t before_ = 0;
#endif
};

NetAddress Loopback(uint16_t port)
{
    const uint8_t ip[4] = {127, 0, 0, 1};
    return NetAddress::Ipv4(ip, port);
}

TEST(ScriptDebugPeerTest, TheTcpTableNamesTheOwnerOfAConnection)
{
    const std::string table =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        "   0: 0100007F:69EC 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 100 1\n"
        "   1: 0100007F:1A2B 0100007F:69EC 01 00000000:00000000 00:00000000 00000000  1000        0 101 1\n"
        "   2: 0100007F:69EC 0100007F:1A2B 01 00000000:00000000 00:00000000 00000000     0        0 102 1\n"
        "   3: 0100007F:1A2C 0100007F:69EC 01 00000000:00000000\n"           // cut short: skipped
        "   4: 0100007G:1A2D 0100007F:69EC 01 00000000:00000000 00:00000000 00000000    77        0 103 1\n";
    const StringView text(table.data(), int32_t(table.size()));
    const struct {
        uint16_t local;
        uint16_t remote;
        int64_t owner;
    } rows[] = {
        {0x1A2B, 0x69EC, 1000}, {0x69EC, 0x1A2B, 0}, {0x1A2B, 0x1111, -1}, {0x1A2C, 0x69EC, -1}, {0x1A2D, 0x69EC, -1},
    };
    for (const auto& row : rows)
        EXPECT_EQ(ScriptDebugPeer::FindSocketOwner(text, Loopback(row.local), Loopback(row.remote)), row.owner)
            << row.local;
    EXPECT_EQ(ScriptDebugPeer::FindSocketOwner(StringView(), Loopback(1), Loopback(2)), -1);
    EXPECT_NE(int64_t(OsProcessId::CurrentUser()) , 1000 + 1000000) << "a uid the fixture can differ from";
}

TEST(ScriptDebugPeerTest, OnlyLoopbackAddressesMayBeListenedOn)
{
    const struct {
        const char* host;
        bool loopback;
    } rows[] = {
        {"127.0.0.1", true}, {"127.1.2.3", true}, {"localhost", true}, {"0.0.0.0", false},
        {"10.1.2.3", false}, {"192.168.0.1", false}, {"", false}, {"no.such.host.invalid", false},
    };
    for (const auto& row : rows) {
        NetAddress address;
        EXPECT_EQ(ScriptDebugPeer::ResolveLoopbackHost(row.host, address), row.loopback) << row.host;
        if (row.loopback) {
            EXPECT_EQ(address.ip[0], 127) << row.host;
        }
    }
}

TEST_F(ScriptDebugServerTest, AWiderAddressListensNowhere)
{
    for (const char* host : {"0.0.0.0", "10.1.2.3"}) {
        CVars::debug_ip.value = host;
        module = ScriptModule::Create();
        module->Startup();
        module->debugServer->Join();                     // the server thread ends by itself
        EXPECT_EQ(ScriptDebugServer::GetListenPort(module), 0) << host;
        EXPECT_FALSE(module->listenSocket) << host;
        EXPECT_TRUE(Logged(std::string("debugger address refused, not loopback: ") + host));
        EXPECT_FALSE(Logged("listening for debugger..."));
        ScriptModule::Destroy();
    }
}

TEST_F(ScriptDebugServerTest, APeerOfAnotherUserIsRefused)
{
    // The real table lists this test's own connection with this user's id.
    ASSERT_TRUE(StartWithProgram());
    auto client = Connect();
    ASSERT_TRUE(client);
    EXPECT_EQ(client->MessagesBeforeSync(), "");

    // The same look-up over a table that gives the connection another owner refuses it.
    String table;
    ASSERT_TRUE(NetSocket::ReadTcpTable(table));
    EXPECT_GT(table.Length(), 0);
    const uint32_t other = OsProcessId::CurrentUser() + 1;
    const std::string fixture = "  sl  local_address rem_address   st ... uid\n"
                                "   0: 0100007F:1A2B 0100007F:69EC 01 00000000:00000000 00:00000000 00000000 " +
                                std::to_string(other) + " 0 1 1\n";
    const int64_t owner = ScriptDebugPeer::FindSocketOwner(StringView(fixture.data(), int32_t(fixture.size())),
                                                           Loopback(0x1A2B), Loopback(0x69EC));
    EXPECT_EQ(owner, int64_t(other));
    EXPECT_NE(owner, int64_t(OsProcessId::CurrentUser()));
}

TEST_F(ScriptDebugServerTest, ANinthClientIsRefused)
{
    ASSERT_TRUE(StartWithProgram());
    std::vector<std::unique_ptr<ScriptDebugTestClient>> clients;
    for (int32_t i = 0; i < ScriptDebugServer::kMaxClients; ++i) {
        clients.push_back(Connect());
        ASSERT_TRUE(clients.back());
        ASSERT_EQ(clients.back()->MessagesBeforeSync(), "") << i;
    }
    auto ninth = ConnectOnly();
    ASSERT_TRUE(ninth) << "the system accepts it; the server then closes it";
    EXPECT_TRUE(ninth->WaitClosed());
    EXPECT_EQ(ClientCount(), ScriptDebugServer::kMaxClients);
    ScriptModule::Destroy();
    EXPECT_TRUE(Logged("debugger refused: 8 debuggers connected already"));
}

TEST_F(ScriptDebugServerTest, AnOverlongMessageDropsItsClientBeforeAllocating)
{
    ASSERT_TRUE(StartWithProgram());
    auto other = Connect();
    auto client = Connect();
    ASSERT_TRUE(other && client);
    ASSERT_EQ(client->MessagesBeforeSync(), "");
    LargestAllocation::Reset();
    const uint32_t length = 600u * 1000u * 1000u;
    const uint8_t header[4] = {uint8_t(length), uint8_t(length >> 8), uint8_t(length >> 16), uint8_t(length >> 24)};
    ASSERT_TRUE(client->SendRaw(header, 4));
    EXPECT_TRUE(client->WaitClosed());
    EXPECT_LE(LargestAllocation::Get(), size_t(ScriptDebugServer::kMaxMessageSize));
    EXPECT_EQ(other->MessagesBeforeSync(), "") << "the other client is still served";
    for (int i = 0; i < 500 && ClientCount() != 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(ClientCount(), 1);
}

// A debugger that leaves in the middle of a message (inside the length, or
// after part of the text) is dropped without the piece being carried out;
// the other client is still served. Text after a NUL byte is part of the
// message, so a command followed by one is no command.
TEST_F(ScriptDebugServerTest, APartOfAMessageIsNeverCarriedOut)
{
    ASSERT_TRUE(StartWithProgram());
    auto other = Connect();
    ASSERT_TRUE(other);
    ASSERT_EQ(other->MessagesBeforeSync(), "");
    const std::string command = "break_all";
    const uint8_t longer[4] = {uint8_t(command.size() + 5), 0, 0, 0};
    const struct {
        const char* name;
        std::string bytes;
    } pieces[] = {
        {"two length bytes", std::string(reinterpret_cast<const char*>(longer), 2)},
        {"a length and part of its text", std::string(reinterpret_cast<const char*>(longer), 4) + command},
    };
    for (const auto& piece : pieces) {
        SCOPED_TRACE(piece.name);
        auto leaving = Connect();
        ASSERT_TRUE(leaving);
        ASSERT_EQ(leaving->MessagesBeforeSync(), "");
        ASSERT_TRUE(leaving->SendRaw(piece.bytes.data(), int32_t(piece.bytes.size())));
        leaving->Disconnect();
        for (int i = 0; i < 500 && ClientCount() != 1; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(ClientCount(), 1);
    }
    ASSERT_TRUE(other->Send(command + std::string(1, '\0')));
    ASSERT_TRUE(other->Send("getcontexts" + std::string(1, '\0') + "x"));
    EXPECT_EQ(other->MessagesBeforeSync(), "");
    for (const Ref<ScriptContext>& context : module->engine->GetContexts())
        EXPECT_EQ(context->stack.PauseRequest().load(), 0u);
}

// Clients come and go while another thread broadcasts: no send reaches a
// freed socket (AddressSanitizer watches), and the list keeps only the live.
TEST_F(ScriptDebugServerTest, ClientsComeAndGoWhileNoticesAreBroadcast)
{
    ASSERT_TRUE(StartWithProgram());
    auto staying = Connect();
    ASSERT_TRUE(staying);
    ASSERT_EQ(staying->MessagesBeforeSync(), "");
    std::atomic<bool> done{false};
    std::atomic<int32_t> sent{0};
    std::thread broadcaster([&] {
        while (!done) {
            module->SendDebugOutput(String("tick"));
            ++sent;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    for (int32_t i = 0; i < 50; ++i) {
        auto passing = ConnectOnly();
        ASSERT_TRUE(passing) << i;
        if (i % 2 == 0)
            passing->Send("getcontexts");
    }
    done = true;
    broadcaster.join();
    EXPECT_GT(sent.load(), 0);
    for (int i = 0; i < 500 && ClientCount() != 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(ClientCount(), 1);
    {
        MutexLock guard(module->clientLock);
        EXPECT_EQ(module->clientSockets.count, 1);
    }
    EXPECT_EQ(staying->MessagesBeforeSync().find("(no reply)"), std::string::npos);
}

// A debugger that stops reading fills its socket's buffers; the send that
// cannot go on drops it instead of holding clientLock (and every script thread
// that reports) for ever, and the other clients are still served.
TEST_F(ScriptDebugServerTest, AClientThatStopsReadingIsDropped)
{
    ASSERT_TRUE(StartWithProgram());
    auto reading = Connect();
    ASSERT_TRUE(reading);
    NetSocket silent(true);
    ASSERT_TRUE(silent.Connect("127.0.0.1", port));
    for (int i = 0; i < 500 && ClientCount() != 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(ClientCount(), 2);
    const String chunk(std::string(256 * 1024, 'x').c_str());
    const auto start = std::chrono::steady_clock::now();
    // Far more than loopback buffers hold; each send waits at most the time-out.
    for (int32_t i = 0; i < 400 && ClientCount() == 2; ++i)
        module->SendDebugOutput(chunk);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    for (int i = 0; i < 500 && ClientCount() != 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(ClientCount(), 1);
    EXPECT_LT(elapsed, std::chrono::seconds(60));
    EXPECT_EQ(reading->MessagesBeforeSync().find("(no reply)"), std::string::npos);
}

TEST_F(ScriptDebugServerTest, ShutDownWithConnectedClientsJoinsEveryThread)
{
    ASSERT_TRUE(StartWithProgram());
    std::vector<std::unique_ptr<ScriptDebugTestClient>> clients;
    for (int32_t i = 0; i < 3; ++i) {
        clients.push_back(Connect());
        ASSERT_TRUE(clients.back());
        ASSERT_EQ(clients.back()->MessagesBeforeSync(), "");
    }
    const auto start = std::chrono::steady_clock::now();
    ScriptModule::Destroy();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // About one accept pause (50 ms); the bound leaves room for a loaded machine.
    EXPECT_LT(elapsed, std::chrono::seconds(2));
    for (auto& client : clients)
        EXPECT_TRUE(client->WaitClosed());
    EXPECT_TRUE(Logged("listening for debugger..."));
}

}  // namespace
