/*
 * Exercises stream and datagram sockets over the loopback interface, along with the address type
 * and the start and stop counting of Net. The fixture connects a client to a listener and keeps
 * the accepted end, so one test can play both peers. Blocks and arrays travel as a four-byte
 * little-endian length followed by the body. Some tests use that framing on both ends, while
 * others write raw bytes from the client to see how the receiver treats split, short, negative or
 * oversized lengths.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#if defined(ENGINE_MALLOC_HEAP) && defined(__SANITIZE_ADDRESS__)
// The sanitizer's runtime count; its header is not installed for every compiler.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#elif defined(ENGINE_MALLOC_HEAP)
#include <malloc.h>
#endif

#include "app/net/Net.h"
#include "app/net/NetSocket.h"
#include "app/os/OsSocket.h"
#include "core/system/Core.h"
#include "core/system/Log.h"
#include "core/tests/LogLineRecorder.h"

// A connected TCP pair over loopback: the client's end and the accepted one.
class NetLoopbackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Core::Init(nullptr);
        listener_ = std::make_unique<NetSocket>(true);
        // Port 0 lets the system pick a free port, so parallel runs do not collide. The real
        // number has to be read back through GetLocalAddress before the client can connect.
        ASSERT_TRUE(listener_->Bind("127.0.0.1", 0));
        ASSERT_TRUE(listener_->Listen());
        NetAddress bound;
        ASSERT_TRUE(listener_->GetLocalAddress(bound));
        port_ = bound.GetHostOrderPort();
        client_ = std::make_unique<NetSocket>(true);
        // Connect returns before Accept is called: the system completes the handshake for a
        // listening socket and queues the connection. That is why one thread is enough here.
        ASSERT_TRUE(client_->Connect("127.0.0.1", port_));
        server_ = listener_->Accept();
        ASSERT_NE(server_, nullptr);
    }
    void TearDown() override
    {
        // Reset by hand because the members would otherwise be destroyed only after TearDown, when
        // Core is already shut down.
        server_.reset();
        client_.reset();
        listener_.reset();
        Core::Shutdown();
    }

    // Raw bytes from the client, outside the framing.
    void SendRaw(const void* bytes, int32_t count) { ASSERT_TRUE(client_->Send(bytes, count)); }
    void SendLength(int32_t length)
    {
        // Lowest byte first, as the receiver reads it. For -5 the bytes are FB FF FF FF.
        const uint8_t bytes[4] = {uint8_t(length), uint8_t(length >> 8), uint8_t(length >> 16), uint8_t(length >> 24)};
        SendRaw(bytes, 4);
    }

    std::unique_ptr<NetSocket> listener_;
    std::unique_ptr<NetSocket> client_;
    std::unique_ptr<NetSocket> server_;
    uint16_t port_ = 0;
};

TEST_F(NetLoopbackTest, EmptyBlockIsFourLengthBytes)
{
    ASSERT_TRUE(client_->SendBlock(StringView("")));
    ASSERT_TRUE(client_->SendBlock(StringView("x")));
    uint8_t raw[5] = {};
    // Takes exactly the empty block's four bytes off the stream. Had that block sent anything
    // more, the next ReceiveBlock would read its length from the wrong place.
    ASSERT_EQ(server_->ReceiveSome(raw, 4), 4);
    EXPECT_EQ(std::memcmp(raw, "\0\0\0\0", 4), 0);
    // Old content shows that a receive replaces the string rather than appending to it.
    String block("stale");
    ASSERT_TRUE(server_->ReceiveBlock(block));
    EXPECT_STREQ(block.CStr(), "x");

    ASSERT_TRUE(client_->SendBlock(StringView("")));
    ASSERT_TRUE(server_->ReceiveBlock(block));
    EXPECT_TRUE(block.IsEmpty());
}

TEST_F(NetLoopbackTest, PiecesOfOneMessageAreJoined)
{
    const char body[] = "hello, debugger";
    // Without the terminating zero this is 15, which fits in the lowest length byte; the pieces
    // below are 4, 6 and 5 bytes.
    const int32_t size = int32_t(sizeof(body) - 1);
    const uint8_t length[4] = {uint8_t(size), 0, 0, 0};
    // The length one byte at a time, then the body in three pieces; each piece
    // waits for the reader so that the pieces arrive apart.
    std::thread writer([&] {
        for (uint8_t byte : length) {
            client_->Send(&byte, 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        client_->Send(body, 4);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        client_->Send(body + 4, 6);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        client_->Send(body + 10, size - 10);
    });
    String block;
    const bool received = server_->ReceiveBlock(block);
    // Joined before the assertion: a failed ASSERT returns at once, and destroying a thread that
    // is still joinable ends the process.
    writer.join();
    ASSERT_TRUE(received);
    EXPECT_STREQ(block.CStr(), body);
}

TEST_F(NetLoopbackTest, ArraysKeepEveryByte)
{
    // 70000 is 0x11170, so the length needs its third byte, and the body is too large to count on
    // one read delivering it.
    Array<uint8_t> sent;
    for (int32_t i = 0; i < 70000; ++i)
        sent.Add(uint8_t(i * 7));
    // Sent from a second thread because a blocking send can stall once the socket buffers are
    // full, until the other end reads.
    std::thread writer([&] { client_->SendArray(sent); });
    Array<uint8_t> received;
    // This leftover element must be gone afterwards; the count comparison would show it.
    received.Add(1);
    ASSERT_TRUE(server_->ReceiveArray(received));
    writer.join();
    ASSERT_EQ(received.count, sent.count);
    EXPECT_EQ(std::memcmp(received.items, sent.items, size_t(sent.count)), 0);
}

TEST_F(NetLoopbackTest, NegativeLengthIsAnEmptyBlock)
{
    // Nothing follows the length. A receiver that took these bytes as unsigned would wait for
    // 4294967291 more.
    SendLength(-5);
    String block("stale");
    EXPECT_TRUE(server_->ReceiveBlock(block));
    EXPECT_TRUE(block.IsEmpty());
}

// Live heap bytes where the heap is routed to malloc; -1 where it is not.
static long NetTestLiveHeapBytes()
{
#if defined(ENGINE_MALLOC_HEAP) && defined(__SANITIZE_ADDRESS__)
    return long(__sanitizer_get_current_allocated_bytes());
#elif defined(ENGINE_MALLOC_HEAP)
    // In glibc this field is the total of bytes in allocated blocks.
    return long(mallinfo2().uordblks);
#else
    // Tells the caller to skip the comparison, since there is nothing to measure.
    return -1;
#endif
}

// The peer stays connected: a receive that believed the length would wait for
// 16 MiB that never come.
TEST_F(NetLoopbackTest, LengthAboveTheLimitFailsBeforeAllocating)
{
    const struct {
        int32_t length;
        const char* name;
    } cases[] = {{NetSocket::kMaxBlockSize + 1, "just above"}, {0x7FFFFFFF, "largest"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A refused receive consumes just the four length bytes, and no body was sent, so the
        // stream is again at a block boundary. That lets one connection serve both receivers and
        // both cases.
        SendLength(c.length);
        String block;
        // Taken after the send and after the string exists, so a difference can come only from the
        // receive.
        const long before = NetTestLiveHeapBytes();
        EXPECT_FALSE(server_->ReceiveBlock(block));
        if (before >= 0) {
            EXPECT_EQ(NetTestLiveHeapBytes(), before);
        }
        SendLength(c.length);
        Array<uint8_t> bytes;
        EXPECT_FALSE(server_->ReceiveArray(bytes));
        EXPECT_EQ(bytes.count, 0);
    }
    SendLength(NetSocket::kMaxBlockSize);     // the limit itself is allowed: the body then is awaited
    client_->Close();
    String block;
    EXPECT_FALSE(server_->ReceiveBlock(block));   // the end of the stream, not the limit
}

TEST_F(NetLoopbackTest, ShortLengthAtTheEndOfTheStreamFails)
{
    // Half a length prefix: two of its four bytes, then the end of the stream.
    SendRaw("\x03\0", 2);
    client_->Close();
    String block;
    EXPECT_FALSE(server_->ReceiveBlock(block));
}

TEST_F(NetLoopbackTest, AcceptedAndConnectedSocketsHaveNoDelay)
{
    EXPECT_TRUE(server_->HasNoDelay());
    EXPECT_TRUE(client_->HasNoDelay());
    EXPECT_FALSE(server_->IsStream());            // both flags clear on an accepted socket
    EXPECT_FALSE(server_->HasDatagramTarget());
    EXPECT_EQ(server_->GetAddressString(), "127.0.0.1");
}

TEST_F(NetLoopbackTest, SendsToAVanishedPeerFailAndTheProcessLives)
{
    server_.reset();                              // destruction closes the socket
    bool failed = false;
    // The first sends may succeed, because they only reach the local buffer before the peer's
    // reset comes back. Up to 20 tries, 10 ms apart, give it time to arrive. By default a write to
    // a broken connection raises SIGPIPE, which would kill the process, so getting past this loop
    // is part of the check.
    for (int i = 0; i < 20 && !failed; ++i) {
        failed = !client_->SendBlock(StringView("ping"));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(failed);
}

// The process's open descriptors: destroyed sockets (listening, connected
// and accepted) must give theirs back.
static int32_t OpenDescriptors()
{
    // The directory iterator holds a descriptor too and is counted in each call. Callers compare
    // two counts, so it cancels out. The path exists on Linux.
    int32_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

TEST_F(NetLoopbackTest, DestroyedSocketsCloseTheirDescriptors)
{
    // Already includes the fixture's three sockets, which stay open throughout.
    const int32_t before = OpenDescriptors();
    for (int round = 0; round < 3; ++round) {
        {
            // The inner scope destroys the sockets before the second count.
            NetSocket listener(true);
            ASSERT_TRUE(listener.Bind("127.0.0.1", 0));
            ASSERT_TRUE(listener.Listen());
            NetAddress bound;
            ASSERT_TRUE(listener.GetLocalAddress(bound));
            NetSocket client(true);
            ASSERT_TRUE(client.Connect("127.0.0.1", bound.GetHostOrderPort()));
            std::unique_ptr<NetSocket> accepted = listener.Accept();
            ASSERT_NE(accepted, nullptr);
            // The listener, the client and the accepted socket hold one descriptor each.
            EXPECT_EQ(OpenDescriptors(), before + 3) << round;
        }
        EXPECT_EQ(OpenDescriptors(), before) << round;
    }
}

TEST_F(NetLoopbackTest, CloseIsIdempotent)
{
    client_->Close();
    EXPECT_FALSE(client_->IsOpen());
    // The system may reuse a descriptor number after a close, so the second call must not close
    // the old number again.
    client_->Close();
    EXPECT_FALSE(client_->IsOpen());
    EXPECT_FALSE(client_->Send("x", 1));
}

TEST(NetSocket, KindOnlyOperationsFailOnTheOtherKind)
{
    NetSocket udp(false);
    EXPECT_FALSE(udp.Listen());
    EXPECT_EQ(udp.Accept(), nullptr);
    // Bind by host name belongs to stream sockets; the datagram test below uses BindAny instead.
    // SetTarget is the reverse, for datagram sockets only.
    EXPECT_FALSE(udp.Bind("127.0.0.1", 0));
    NetSocket tcp(true);
    EXPECT_FALSE(tcp.SetTarget(NetAddress::FromString("127.0.0.1")));
}

TEST(NetSocket, UnresolvableNameBindsNothing)
{
    // A label of 64 characters is refused by the resolver before any query leaves.
    const std::string name = std::string(64, 'a') + ".invalid";
    NetSocket tcp(true);
    EXPECT_FALSE(tcp.Bind(name.c_str(), 0));
    NetAddress local;
    ASSERT_TRUE(tcp.GetLocalAddress(local));
    EXPECT_EQ(local.GetHostOrderPort(), 0);       // not bound
    EXPECT_FALSE(tcp.Connect(name.c_str(), 1));
}

TEST(NetSocket, DatagramsArriveWithTheSendersAddress)
{
    NetSocket receiver(false);
    ASSERT_TRUE(receiver.BindAny(0, true));
    NetAddress bound;
    ASSERT_TRUE(receiver.GetLocalAddress(bound));

    NetSocket sender(false);
    ASSERT_TRUE(sender.BindAny(0, true));
    NetAddress target = NetAddress::FromString("127.0.0.1");
    // FromString leaves the family at 0, so it has to be filled in before the address can serve as
    // a target.
    target.family = NetAddress::kFamilyIpv4;
    target.SetPort(bound.GetHostOrderPort());
    ASSERT_TRUE(sender.SetTarget(target));
    ASSERT_TRUE(sender.Send("datagram", 8));
    NetAddress senderLocal;
    ASSERT_TRUE(sender.GetLocalAddress(senderLocal));

    char buffer[16] = {};
    NetAddress from;
    // Datagrams carry no length prefix: the result is the size of the one message, 8, although the
    // buffer holds 16.
    ASSERT_EQ(receiver.Receive(buffer, sizeof(buffer), from), 8);
    EXPECT_EQ(std::string(buffer, 8), "datagram");
    EXPECT_EQ(from.ToString(), "127.0.0.1");
    // The system chose the sender's port, so it is compared with what the sender reports for
    // itself.
    EXPECT_EQ(from.GetHostOrderPort(), senderLocal.GetHostOrderPort());
}

TEST(NetAddress, TextAndPort)
{
    const NetAddress loopback = NetAddress::FromString("127.0.0.1");
    EXPECT_EQ(loopback.ToString(), "127.0.0.1");
    EXPECT_EQ(loopback.family, 0);
    EXPECT_EQ(loopback.GetPort(), 0);
    EXPECT_EQ(NetAddress::FromString("not an address").ToString(), "0.0.0.0");

    NetAddress a = loopback;
    a.SetPort(0x1234);
    // Reads the object as raw bytes: the port must sit at offset 2, where sockaddr_in has it, so a
    // field placed before it would break this layout.
    const uint8_t* raw = reinterpret_cast<const uint8_t*>(&a);
    EXPECT_EQ(raw[2], 0x12);                      // network byte order
    EXPECT_EQ(raw[3], 0x34);
    EXPECT_EQ(a.GetHostOrderPort(), 0x1234);
    EXPECT_TRUE(a == loopback);                   // ports are not compared
    EXPECT_FALSE(a == NetAddress::FromString("127.0.0.2"));
}

TEST(Net, StartAndStopAreCountedAndLoggedOnce)
{
    Core::Init(nullptr);
    LogLineRecorder recorder;
    const LogCallback callback = LogCallback::FromMethod(&recorder, &LogLineRecorder::Record);
    Log::Get()->AddCallback(callback);
    // Only the step from 0 to 1 logs the start and only the step from 1 to 0 logs the stop. The
    // third Shutdown finds the count at 0 and leaves it there.
    Net::Init();
    Net::Init();
    EXPECT_EQ(Net::UserCount(), 2);
    Net::Shutdown();
    Net::Shutdown();
    Net::Shutdown();                              // unbalanced: ignored
    EXPECT_EQ(Net::UserCount(), 0);
    // The recorder lives on this stack frame, so the log must let go of it before the test
    // returns.
    Log::Get()->RemoveCallback(callback);
    EXPECT_EQ(recorder.Count("Net initialized"), 1);
    EXPECT_EQ(recorder.Count("shutting down Net"), 1);
    Core::Shutdown();
}
