// Small-block churn, one thread: a batch of 16-256 byte blocks allocated, then
// freed in random order, through the memory entry points (served by the heap)
// and through the C runtime, in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <numeric>
#include <random>
#include <vector>

#include "core/memory/Memory.h"

namespace {

constexpr int kBatch = 1024;

struct Churn {
    std::vector<size_t> sizes;
    std::vector<int> freeOrder;
    std::vector<void*> blocks;

    Churn() : sizes(kBatch), freeOrder(kBatch), blocks(kBatch)
    {
        std::mt19937 random(12345);
        std::uniform_int_distribution<size_t> size(16, 256);
        for (size_t& s : sizes)
            s = size(random);
        std::iota(freeOrder.begin(), freeOrder.end(), 0);
        std::shuffle(freeOrder.begin(), freeOrder.end(), random);
    }

    template <void* (*AllocFn)(size_t), void (*FreeFn)(void*)>
    void Run()
    {
        for (int i = 0; i < kBatch; ++i) {
            blocks[i] = AllocFn(sizes[i]);
            static_cast<char*>(blocks[i])[0] = 1;
        }
        benchmark::ClobberMemory();
        for (int i : freeOrder)
            FreeFn(blocks[i]);
    }
};

void* CAlloc(size_t size) { return malloc(size); }
void CFree(void* p) { free(p); }

void UseHeap()
{
    if (Memory::HeapUsers() == 0)
        Memory::AddHeapUser();
}

void HeapChurn(benchmark::State& state)
{
    UseHeap();
    Churn churn;
    for (auto _ : state)
        churn.Run<Memory::Alloc, Memory::Free>();
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(HeapChurn);

void MallocChurn(benchmark::State& state)
{
    Churn churn;
    for (auto _ : state)
        churn.Run<CAlloc, CFree>();
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(MallocChurn);

// Both sides alternately in one loop, so that they see the same conditions,
// timed in processor time (a busy machine preempts often); "ratio" is the
// heap's time over the C runtime's (the goal is at most 1.5).
void ChurnRatio(benchmark::State& state)
{
    UseHeap();
    Churn churn;
    std::clock_t heapTime = 0;
    std::clock_t mallocTime = 0;
    for (auto _ : state) {
        std::clock_t start = std::clock();
        churn.Run<Memory::Alloc, Memory::Free>();
        std::clock_t middle = std::clock();
        churn.Run<CAlloc, CFree>();
        heapTime += middle - start;
        mallocTime += std::clock() - middle;
    }
    double nsPerTick = 1e9 / CLOCKS_PER_SEC;
    double pairs = double(state.iterations()) * kBatch;
    state.counters["heapNsPerPair"] = heapTime * nsPerTick / pairs;
    state.counters["mallocNsPerPair"] = mallocTime * nsPerTick / pairs;
    state.counters["ratio"] = double(heapTime) / double(mallocTime);
}
BENCHMARK(ChurnRatio);

}  // namespace
