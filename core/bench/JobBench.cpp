// The job system against OpenMP, in the same run, at 1, 2 and all cores:
//   fan-out/fan-in   a root job starts 10,000 empty child jobs and is waited
//                    for (OpenMP: 10,000 empty tasks and a taskwait);
//   parallel-for     1,000,000 cheap items (y = 2x + 1) with the default grain
//                    (OpenMP: a static parallel for).
// OpenMP runs only where the compiler was given it (the bench target asks
// for it when the system has it).
#include <benchmark/benchmark.h>

#include <thread>
#include <vector>

#include "core/threads/Job.h"
#include "core/threads/JobSystem.h"
#include "core/threads/ParallelFor.h"

namespace {

constexpr int32_t kFanOut = 10000;
constexpr int32_t kItems = 1000000;

// The global system at the benchmark's thread count for the whole run of it.
class GlobalJobs {
public:
    explicit GlobalJobs(int32_t threads)
    {
        JobSystem::CreateGlobal();
        JobSystem::Global()->Start(threads);
        ParallelForContext::CreateGlobal();
    }
    ~GlobalJobs()
    {
        ParallelForContext::DestroyGlobal();
        JobSystem::DestroyGlobal();
    }
};

struct Items {
    std::vector<float> in = std::vector<float>(kItems, 1.5f);
    std::vector<float> out = std::vector<float>(kItems);
};

void Empty(Job*) {}

void JobFanOut(benchmark::State& state)
{
    GlobalJobs jobs(int32_t(state.range(0)));
    JobSystem& system = *JobSystem::Global();
    std::vector<Job*> children(kFanOut);
    for (Job*& child : children)
        child = Job::Allocate(Job::Body::FromFunction(&Empty));
    Job* root = Job::Allocate(Job::Body::FromLambda([&](Job*) {
        for (Job* child : children)
            system.Add(child);
    }));
    for (auto _ : state) {
        system.Add(root, Job::kFlagInline | Job::kFlagWait);
        for (Job* child : children)
            child->Wait();                           // done themselves before they are added again
    }
    root->Release();
    for (Job* child : children)
        child->Release();
    state.SetItemsProcessed(state.iterations() * kFanOut);
}

void JobParallelFor(benchmark::State& state)
{
    GlobalJobs jobs(int32_t(state.range(0)));
    Items items;
    JobSystem::RangeBody body = JobSystem::RangeBody::FromLambda([&](int32_t begin, int32_t end, int32_t) {
        for (int32_t i = begin; i < end; ++i)
            items.out[i] = items.in[i] * 2.0f + 1.0f;
    });
    for (auto _ : state) {
        JobSystem::ParallelForRange(body, kItems, 0);
        benchmark::DoNotOptimize(items.out.data());
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}

#ifdef _OPENMP
void OpenMpFanOut(benchmark::State& state)
{
    int threads = int(state.range(0));
    for (auto _ : state) {
#pragma omp parallel num_threads(threads)
#pragma omp single
        {
            for (int32_t i = 0; i < kFanOut; ++i) {
#pragma omp task
                benchmark::ClobberMemory();
            }
#pragma omp taskwait
        }
    }
    state.SetItemsProcessed(state.iterations() * kFanOut);
}

void OpenMpParallelFor(benchmark::State& state)
{
    int threads = int(state.range(0));
    Items items;
    float* in = items.in.data();
    float* out = items.out.data();
    for (auto _ : state) {
#pragma omp parallel for num_threads(threads) schedule(static)
        for (int32_t i = 0; i < kItems; ++i)
            out[i] = in[i] * 2.0f + 1.0f;
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}
#endif

void ThreadCounts(benchmark::internal::Benchmark* bench)
{
    int64_t all = int64_t(std::thread::hardware_concurrency());
    bench->Arg(1)->Arg(2);
    if (all > 2)
        bench->Arg(all);
    bench->ArgName("threads")->UseRealTime()->Unit(benchmark::kMicrosecond);
}

}  // namespace

BENCHMARK(JobFanOut)->Apply(ThreadCounts);
BENCHMARK(JobParallelFor)->Apply(ThreadCounts);
#ifdef _OPENMP
BENCHMARK(OpenMpFanOut)->Apply(ThreadCounts);
BENCHMARK(OpenMpParallelFor)->Apply(ThreadCounts);
#endif
