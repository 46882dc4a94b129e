// The main-thread call queue and the network framing against references.
//
// Queue: P threads post 10^6 calls each while the main thread drains and runs
// them, through MainThreadQueue (two rings under a Mutex) and through
// moodycamel's lock-free ConcurrentQueue (Debian's libconcurrentqueue-dev)
// moving the same delegates. Goal: within 1.5 times ConcurrentQueue with one
// producer; the three-producer figure is reported.
//
// Framing: round trips of one message over loopback TCP, NetSocket's
// SendBlock / ReceiveBlock against a plain blocking socket pair doing the same
// framing with send and recv (a calibration of the system calls). Goal: within
// 10% of the plain pair.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <atomic>
#include <concurrentqueue/concurrentqueue.h>
#include <cstring>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "app/application/MainThreadQueue.h"
#include "app/net/NetSocket.h"
#include "core/system/Core.h"

namespace {

// Both queue benchmarks pass a post and a drain function to one shared driver, so the two queues
// see the same threads, delegates and counter, and a round whose counter falls short is reported
// as an error. The socket benchmarks each connect two ends inside one process: the main thread
// sends a message and waits for it to come back, while an echo thread returns whatever arrives.
// Ending the client's side of the connection is what stops the echo thread, so that step comes
// before the join.
constexpr int kCallsPerProducer = 1000000;

// A plain integer is enough although several threads post: the calls run only on the draining
// thread, which also reads the total.
struct CallCounter {
    int64_t ran = 0;
    void Run() { ++ran; }
};

// Producers post at full speed while the calling thread drains, so posting and draining compete
// for the queue throughout. The threads capture this function's locals by reference and must be
// joined before it returns.
template <typename PostFn, typename DrainFn>
void RunQueueRound(int producers, PostFn post, DrainFn drain, CallCounter& counter)
{
    std::atomic<int> done{0};
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p)
        threads.emplace_back([&] {
            const DeferredCall call = DeferredCall::FromMethod(&counter, &CallCounter::Run);
            for (int i = 0; i < kCallsPerProducer; ++i)
                post(call);
            ++done;
        });
    // done rises only after a producer's last post, so leaving this loop means that everything has
    // been posted, not that everything has run.
    while (done.load() < producers)
        drain();
    for (std::thread& t : threads)
        t.join();
    // Calls posted after the loop's last drain but before done was read are still queued. With the
    // producers joined nothing more can arrive, so one drain empties the queue.
    drain();
}

void BM_MainThreadQueue(benchmark::State& state)
{
    Core::Init(nullptr);
    const int producers = int(state.range(0));
    for (auto _ : state) {
        MainThreadQueue queue;
        CallCounter counter;
        // Post's result is dropped here; a call refused because the ring could not grow shows up
        // as a shortfall in the counter below.
        RunQueueRound(
            producers, [&](const DeferredCall& call) { queue.Post(call); }, [&] { queue.Drain(); }, counter);
        if (counter.ran != int64_t(producers) * kCallsPerProducer)
            state.SkipWithError("calls lost");
        queue.Clear();
    }
    // state.iterations() stands first so that the product is formed in 64 bits; three producers
    // and one iteration give 3,000,000 items.
    state.SetItemsProcessed(state.iterations() * producers * kCallsPerProducer);
    Core::Shutdown();
}
// One iteration is a whole round, thread start and join included. Wall time is used because the
// producers' work happens outside the benchmark's own thread.
BENCHMARK(BM_MainThreadQueue)->Arg(1)->Arg(3)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ConcurrentQueueReference(benchmark::State& state)
{
    Core::Init(nullptr);
    const int producers = int(state.range(0));
    for (auto _ : state) {
        moodycamel::ConcurrentQueue<DeferredCall> queue;
        CallCounter counter;
        RunQueueRound(
            producers, [&](const DeferredCall& call) { queue.enqueue(call); },
            [&] {
                DeferredCall call;
                // This keeps going until the queue looks empty, calls that arrive meanwhile
                // included, whereas one MainThreadQueue::Drain stops after the calls it took at
                // the exchange.
                while (queue.try_dequeue(call))
                    call.Invoke();
            },
            counter);
        if (counter.ran != int64_t(producers) * kCallsPerProducer)
            state.SkipWithError("calls lost");
    }
    state.SetItemsProcessed(state.iterations() * producers * kCallsPerProducer);
    Core::Shutdown();
}
BENCHMARK(BM_ConcurrentQueueReference)->Arg(1)->Arg(3)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A connected loopback pair of NetSockets.
struct NetBenchPair {
    std::unique_ptr<NetSocket> client;
    std::unique_ptr<NetSocket> server;

    // Port 0 lets the system pick a free port, which is read back for the client. One thread can
    // make both ends because the kernel completes the connection against the listening socket
    // before Accept is called.
    bool Connect()
    {
        NetSocket listener(true);
        NetAddress bound;
        if (!listener.Bind("127.0.0.1", 0) || !listener.Listen() || !listener.GetLocalAddress(bound))
            return false;
        client = std::make_unique<NetSocket>(true);
        if (!client->Connect("127.0.0.1", bound.GetHostOrderPort()))
            return false;
        server = listener.Accept();
        return server != nullptr;
    }
};

void BM_NetSocketRoundTrip(benchmark::State& state)
{
    Core::Init(nullptr);
    NetBenchPair pair;
    if (!pair.Connect()) {
        state.SkipWithError("no loopback connection");
        Core::Shutdown();
        return;
    }
    const std::vector<char> body(size_t(state.range(0)), 'x');
    const StringView message(body.data(), int32_t(body.size()));
    // The loop ends at the first failed receive or send. The thread uses pair by reference, so the
    // sockets must outlive the join.
    std::thread echo([&] {
        String received;
        while (pair.server->ReceiveBlock(received) && pair.server->SendBlock(StringView(received.CStr(), received.Length()))) {
        }
    });
    String reply;
    for (auto _ : state) {
        if (!pair.client->SendBlock(message) || !pair.client->ReceiveBlock(reply)) {
            state.SkipWithError("round trip failed");
            break;
        }
    }
    // Closing the client makes the echo thread's pending receive fail; joining first would wait
    // forever.
    pair.client->Close();
    echo.join();
    // The body travels both ways, so 64 bytes count as 128 per iteration.
    state.SetBytesProcessed(state.iterations() * int64_t(body.size()) * 2);
    // The sockets are released here because pair itself is destroyed only after Core::Shutdown has
    // run.
    pair.server.reset();
    pair.client.reset();
    Core::Shutdown();
}
// Wall time is needed here: half of each trip runs on the echo thread, and the main thread spends
// part of it blocked.
BENCHMARK(BM_NetSocketRoundTrip)->Arg(64)->Arg(64 * 1024)->UseRealTime();

// The same through SendArray / ReceiveArray, which receive in place: the
// difference to the block form is the copy of the bytes into the String.
void BM_NetSocketArrayRoundTrip(benchmark::State& state)
{
    Core::Init(nullptr);
    NetBenchPair pair;
    if (!pair.Connect()) {
        state.SkipWithError("no loopback connection");
        Core::Shutdown();
        return;
    }
    Array<uint8_t> body;
    body.Resize(int32_t(state.range(0)), uint8_t('x'));
    std::thread echo([&] {
        Array<uint8_t> received;
        while (pair.server->ReceiveArray(received) && pair.server->SendArray(received)) {
        }
    });
    Array<uint8_t> reply;
    for (auto _ : state) {
        if (!pair.client->SendArray(body) || !pair.client->ReceiveArray(reply)) {
            state.SkipWithError("round trip failed");
            break;
        }
    }
    pair.client->Close();
    echo.join();
    state.SetBytesProcessed(state.iterations() * int64_t(body.count) * 2);
    pair.server.reset();
    pair.client.reset();
    Core::Shutdown();
}
BENCHMARK(BM_NetSocketArrayRoundTrip)->Arg(64)->Arg(64 * 1024)->UseRealTime();

// The same framing by hand on plain blocking sockets.
bool PlainSendAll(int fd, const void* bytes, size_t size)
{
    const char* at = static_cast<const char*>(bytes);
    while (size > 0) {
        const ssize_t n = send(fd, at, size, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        at += n;
        size -= size_t(n);
    }
    return true;
}

// TCP keeps no message boundaries, so this reads until exactly size bytes have arrived. A return
// of 0 from recv means that the peer has closed, which is how the echo loop learns to stop.
bool PlainReceiveAll(int fd, void* buffer, size_t size)
{
    char* at = static_cast<char*>(buffer);
    while (size > 0) {
        const ssize_t n = recv(fd, at, size, 0);
        if (n <= 0)
            return false;
        at += n;
        size -= size_t(n);
    }
    return true;
}

// The length goes out as four raw bytes in host order, which works because both ends are in this
// process. A zero length is a complete message with no body.
bool PlainSendFramed(int fd, const char* body, uint32_t length)
{
    return PlainSendAll(fd, &length, 4) && (length == 0 || PlainSendAll(fd, body, length));
}

bool PlainReceiveFramed(int fd, std::vector<char>& body)
{
    uint32_t length = 0;
    if (!PlainReceiveAll(fd, &length, 4))
        return false;
    // The vector keeps its capacity, so repeated messages of one size allocate only the first
    // time.
    body.resize(length);
    return length == 0 || PlainReceiveAll(fd, body.data(), length);
}

// The zeroed address asks for port 0, and getsockname writes the chosen port back into the same
// structure for connect to use. ok carries the first failure forward, so later steps are skipped
// and server becomes -1.
bool PlainLoopbackPair(int& client, int& server)
{
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(address);
    bool ok = bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 && listen(listener, 1) == 0 &&
              getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) == 0;
    client = socket(AF_INET, SOCK_STREAM, 0);
    ok = ok && connect(client, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    server = ok ? accept(listener, nullptr, nullptr) : -1;
    close(listener);
    const int on = 1;
    // A message is two sends, the length and then the body. Without TCP_NODELAY the small second
    // send could be held back until the first is acknowledged, and the trip would measure that
    // wait.
    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    return ok && server >= 0;
}

void BM_PlainSocketRoundTrip(benchmark::State& state)
{
    int client = -1;
    int server = -1;
    if (!PlainLoopbackPair(client, server)) {
        state.SkipWithError("no loopback connection");
        return;
    }
    const std::vector<char> body(size_t(state.range(0)), 'x');
    std::thread echo([&] {
        std::vector<char> received;
        while (PlainReceiveFramed(server, received) &&
               PlainSendFramed(server, received.data(), uint32_t(received.size()))) {
        }
    });
    std::vector<char> reply;
    for (auto _ : state) {
        if (!PlainSendFramed(client, body.data(), uint32_t(body.size())) || !PlainReceiveFramed(client, reply)) {
            state.SkipWithError("round trip failed");
            break;
        }
    }
    // shutdown ends the connection but keeps the descriptors open, so the echo thread's recv
    // returns 0 and the thread leaves before its descriptor is closed.
    shutdown(client, SHUT_RDWR);
    echo.join();
    close(client);
    close(server);
    state.SetBytesProcessed(state.iterations() * int64_t(body.size()) * 2);
}
BENCHMARK(BM_PlainSocketRoundTrip)->Arg(64)->Arg(64 * 1024)->UseRealTime();

}  // namespace
