// The deferred-call queue against a std::mutex guarding a
// std::deque<std::function<void()>>, in the same run: 1,000,000 calls, each
// capturing a counter pointer and a value, pushed from 1 or 4 threads, then
// drained on the benchmark's thread.
#include <benchmark/benchmark.h>

#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "tools/converter/DeferredCallQueue.h"

namespace {

// Both benchmarks share one push helper and one loop shape: an iteration starts the threads, joins
// them, then empties the queue on the calling thread. Thread creation therefore counts in the
// measured time, and no push overlaps the draining. The sum changes only while the calls run, on
// that one thread, so it needs no lock.
constexpr int32_t kCalls = 1000000;

template <typename PushOne>
void PushFromThreads(int32_t threadCount, PushOne pushOne)
{
    std::vector<std::thread> threads;
    // 1,000,000 over 4 threads gives 250,000 each; a thread count that leaves a remainder would
    // push fewer calls than SetItemsProcessed reports.
    const int32_t perThread = kCalls / threadCount;
    for (int32_t t = 0; t < threadCount; ++t)
        threads.emplace_back([=] {
            for (int32_t i = 0; i < perThread; ++i)
                pushOne(i);
        });
    for (auto& thread : threads)
        thread.join();
}

void BM_DeferredCallQueue(benchmark::State& state)
{
    const int32_t threadCount = int32_t(state.range(0));
    DeferredCallQueue queue;
    int64_t sum = 0;
    for (auto _ : state) {
        PushFromThreads(threadCount, [&queue, &sum](int32_t i) {
            queue.Push(DeferredCall::FromLambda([&sum, i] { sum += i; }));
        });
        queue.Drain();
    }
    benchmark::DoNotOptimize(sum);
    queue.Clear();
    state.SetItemsProcessed(state.iterations() * kCalls);
}
// Wall time, because the CPU time used by default covers the benchmark's own thread and would miss
// the pushing threads.
BENCHMARK(BM_DeferredCallQueue)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MutexDeque(benchmark::State& state)
{
    const int32_t threadCount = int32_t(state.range(0));
    std::mutex mutex;
    std::deque<std::function<void()>> calls;
    int64_t sum = 0;
    for (auto _ : state) {
        PushFromThreads(threadCount, [&](int32_t i) {
            std::lock_guard<std::mutex> hold(mutex);
            calls.emplace_back([&sum, i] { sum += i; });
        });
        std::deque<std::function<void()>> running;
        {
            std::lock_guard<std::mutex> hold(mutex);
            // Swapping under the lock lets the calls run with the mutex free.
            running.swap(calls);
        }
        for (auto& call : running)
            call();
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_MutexDeque)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
