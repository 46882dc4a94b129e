#pragma once
// Parallel-for: a callback over [0, count) in chunks of a grain, on the job
// system (JobSystem::ParallelFor and ParallelForRange are the entry points).
//
// The caller runs a master job inline; the master queues at most one chunk
// job per worker, without waking anybody, as its children. Chunk jobs claim
// chunks in increasing order from a shared counter until the range is used
// up; the first chunk job that runs away from the caller's worker wakes as
// many workers as there are chunks left for them, and every chunk job adds at
// most one more sibling while there is work for it. So the caller starts at
// once, workers join only while work remains, and a range of one chunk never
// touches the job system. Each chunk is processed by exactly one job.
//
// The callback runs on several threads at once for different chunks; it gets
// the worker index (below JobSystem::GetThreadCount) for per-worker scratch
// data. Only the claim counter, the active count and the wake flag are shared.
#include <atomic>
#include <cstdint>

#include "core/threads/Job.h"
#include "core/threads/JobSystem.h"
#include "core/threads/Mutex.h"

// ceil(count / (2 x threads)); 1 for count <= 1.
int32_t ParallelForDefaultGrain(int32_t count, int32_t threadCount);

// The shared state of one parallel-for, owned by its master job.
struct ParallelForState {
    // Chunks claimed so far. Counted in chunks, not indices, so that one
    // locked add claims one (a 64-bit counter takes a compare-exchange loop
    // on this target, which eight claiming threads keep failing); unsigned,
    // so that the claims past the end, at most one per chunk job, never wrap
    // into the range again (a range has fewer than 2^31 chunks). Alone on its
    // cache line whatever the state's address (the pools align to 8): every
    // claim writes it, and the job header and the fields every claim reads
    // would otherwise move between the claiming cores with it.
    char claimPaddingBefore[64];
    std::atomic<uint32_t> claimedChunks{0};
    char claimPaddingAfter[64 - sizeof(std::atomic<uint32_t>)];
    int32_t count = 0;
    int32_t grain = 1;
    int32_t callerWorker = 0;
    JobSystem::IndexBody indexBody;
    JobSystem::RangeBody rangeBody;
    std::atomic<int32_t> activeChunks{0};
    std::atomic<int32_t> wakePending{1};               // 1 until a chunk job has woken the workers
};

// A master job: a Job carrying its parallel-for's state (as its user data),
// from the "ParallelForMasterJobWrapper" pools.
class ParallelForJob : public Job {
public:
    static ParallelForJob* Create();                   // one reference; null without memory
    // Same body, completion and tag; the user data points at the clone's own
    // fresh state.
    Job* Clone() const override;

    ParallelForState state;

private:
    ParallelForJob() { SetUserData(&state); }
    ParallelForJob(const ParallelForJob& source);
};

// The job templates of both forms, made on the first parallel-for that needs
// jobs; every master and chunk job is a clone of one of them.
class ParallelForContext {
public:
    static void CreateGlobal();                        // core start-up: no templates yet
    static void DestroyGlobal();                       // core shut-down: templates released
    static ParallelForContext* Global();

    ParallelForContext() = default;
    ~ParallelForContext();
    ParallelForContext(const ParallelForContext&) = delete;
    ParallelForContext& operator=(const ParallelForContext&) = delete;

    // The master job, with one reference, ready for JobSystem::Add with
    // Job::kFlagInline | kFlagNoWake | kFlagWait. Null when there was nothing
    // to submit: the range was empty or fit one chunk, which then ran inline.
    Job* PrepareIndex(JobSystem& system, const JobSystem::IndexBody& body, int32_t count, int32_t grain);
    Job* PrepareRange(JobSystem& system, const JobSystem::RangeBody& body, int32_t count, int32_t grain);

private:
    enum Template { kIndexMaster, kIndexChunk, kRangeMaster, kRangeChunk, kTemplateCount };

    bool MakeTemplates();
    ParallelForJob* NewMaster(Template which, int32_t count, int32_t grain, int32_t callerWorker);
    void IndexMaster(Job* master);
    void RangeMaster(Job* master);
    void IndexChunk(Job* chunk);
    void RangeChunk(Job* chunk);
    void QueueChunks(Job* master, Template chunk);
    template <bool kRange>
    void ClaimChunks(Job* chunk);
    template <bool kRange>
    static void StartHelpers(Job* chunk, ParallelForState* state, int64_t begin, bool& addedSibling);

    Job* templates_[kTemplateCount] = {};
    // Threads may run their first loops at once: one makes the templates,
    // the others wait for them.
    SpinLock templatesLock_;
    std::atomic<bool> templatesMade_{false};
};
