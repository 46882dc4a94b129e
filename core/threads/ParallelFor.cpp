/*
 * Splits a range into chunks and runs a callback on them through the job system. The entry points
 * at the end build a master job from a template and submit it; the master queues chunk jobs that
 * all point at the state inside it, and these claim chunk numbers from one atomic counter until
 * the range is used up. A range that fits one chunk, or a process without the global objects,
 * takes a plain path on the caller. Grain, count and body must be in the state before the master
 * is submitted, since chunk jobs read them without a lock.
 */
#include "core/threads/ParallelFor.h"

#include <new>

#include "core/memory/Pool.h"

namespace {

constexpr uint32_t kMasterAlignment = 8;
constexpr uint32_t kMastersPerBlock = 256;
// ParallelFor and ParallelForRange call no Wait after Add; that they return only when the range is
// done rests on kFlagWait here.
constexpr uint32_t kMasterFlags = Job::kFlagInline | Job::kFlagNoWake | Job::kFlagWait;

PoolShards g_masterPools("ParallelForMasterJobWrapper", sizeof(ParallelForJob), kMastersPerBlock, kMasterAlignment);
ParallelForContext* g_context = nullptr;

ParallelForState* StateOf(Job* job) { return static_cast<ParallelForState*>(job->UserData()); }

// Without a started core: every chunk in turn on the caller.
void RunChunksInline(const JobSystem::IndexBody* indexBody, const JobSystem::RangeBody* rangeBody, int32_t count,
                     int32_t grain)
{
    // 64-bit, since begin + grain can pass the int32_t maximum for a large count. Count 10 with
    // grain 4 gives [0, 4), [4, 8) and [8, 10); an index body sees 0, 4 and 8.
    for (int64_t begin = 0; begin < count; begin += grain) {
        int64_t end = begin + grain < count ? begin + grain : count;
        if (indexBody)
            indexBody->Invoke(int32_t(begin), 0);
        else
            rangeBody->Invoke(int32_t(begin), int32_t(end), 0);
    }
}

}  // namespace

// Jobs are built in place in pool storage, which promises no more than this alignment.
static_assert(alignof(ParallelForJob) <= kMasterAlignment);

int32_t ParallelForDefaultGrain(int32_t count, int32_t threadCount)
{
    if (count <= 1)
        return 1;
    int32_t chunks = 2 * threadCount;
    if (chunks < 1)
        chunks = 1;
    // Rounds up, so there are never more chunks than aimed for: 100 over 4 threads aims for 8 and
    // gives (100 + 7) / 8 = 13, that is seven chunks of 13 and one of 9.
    return int32_t((int64_t(count) + chunks - 1) / chunks);
}

// The state is left out of the initialisers on purpose: it starts from its defaults, and its
// atomics cannot be copied. The user data must be set again, or the clone would work on the
// source's state.
ParallelForJob::ParallelForJob(const ParallelForJob& source) : Job(source) { SetUserData(&state); }

ParallelForJob* ParallelForJob::Create()
{
    void* storage = g_masterPools.Alloc();
    if (!storage)
        return nullptr;
    auto* job = new (storage) ParallelForJob();
    job->AddRef();
    return job;
}

Job* ParallelForJob::Clone() const
{
    void* storage = g_masterPools.Alloc();
    if (!storage)
        return nullptr;
    auto* job = new (storage) ParallelForJob(*this);
    job->AddRef();
    return job;
}

void ParallelForContext::CreateGlobal()
{
    if (!g_context)
        g_context = new ParallelForContext();
}

void ParallelForContext::DestroyGlobal()
{
    // The template bodies are bound to this object and the masters clone from it, so no
    // parallel-for may still be running.
    delete g_context;
    g_context = nullptr;
}

ParallelForContext* ParallelForContext::Global() { return g_context; }

ParallelForContext::~ParallelForContext()
{
    for (Job*& job : templates_) {
        if (job)
            job->Release();
        job = nullptr;
    }
}

bool ParallelForContext::MakeTemplates()
{
    // Pairs with the release store below: a thread that reads true here also sees the filled
    // templates_ without taking the lock.
    if (templatesMade_.load(std::memory_order_acquire))
        return true;
    SpinLockScope hold(templatesLock_);
    // Another thread may have made them while this one waited for the lock.
    if (templatesMade_.load(std::memory_order_relaxed))
        return true;
    Job* made[kTemplateCount] = {ParallelForJob::Create(), Job::Create(), ParallelForJob::Create(), Job::Create()};
    bool complete = true;
    for (Job* job : made)
        complete = complete && job;
    // All four or none: a partial set is released and the flag stays false, so the next
    // parallel-for tries again.
    if (!complete) {
        for (Job* job : made)
            if (job)
                job->Release();
        return false;
    }
    made[kIndexMaster]->SetBody(Job::Body::FromMethod(this, &ParallelForContext::IndexMaster));
    made[kIndexChunk]->SetBody(Job::Body::FromMethod(this, &ParallelForContext::IndexChunk));
    made[kRangeMaster]->SetBody(Job::Body::FromMethod(this, &ParallelForContext::RangeMaster));
    made[kRangeChunk]->SetBody(Job::Body::FromMethod(this, &ParallelForContext::RangeChunk));
    for (int32_t i = 0; i < kTemplateCount; ++i)
        templates_[i] = made[i];
    templatesMade_.store(true, std::memory_order_release);
    return true;
}

ParallelForJob* ParallelForContext::NewMaster(Template which, int32_t count, int32_t grain, int32_t callerWorker)
{
    if (!MakeTemplates())
        return nullptr;
    // The cast holds only for the two master templates, whose Clone override builds a
    // ParallelForJob.
    auto* master = static_cast<ParallelForJob*>(templates_[which]->Clone());
    if (!master)
        return nullptr;
    ParallelForState& state = master->state;
    state.count = count;
    state.grain = grain;
    state.claimedChunks.store(0);
    state.activeChunks.store(0);
    state.callerWorker = callerWorker;
    state.wakePending.store(1);
    return master;
}

Job* ParallelForContext::PrepareIndex(JobSystem& system, const JobSystem::IndexBody& body, int32_t count, int32_t grain)
{
    if (grain <= 0)
        grain = ParallelForDefaultGrain(count, system.GetThreadCount());
    // Also catches an empty or negative count, because grain is at least 1 by now; the body is
    // then not called.
    if (grain >= count) {
        if (count > 0)
            body.Invoke(0, system.GetCurrentWorkerIndex());
        return nullptr;
    }
    ParallelForJob* master = NewMaster(kIndexMaster, count, grain, system.GetCurrentWorkerIndex());
    if (!master) {
        RunChunksInline(&body, nullptr, count, grain);
        return nullptr;
    }
    master->state.indexBody = body;
    return master;
}

Job* ParallelForContext::PrepareRange(JobSystem& system, const JobSystem::RangeBody& body, int32_t count, int32_t grain)
{
    if (grain <= 0)
        grain = ParallelForDefaultGrain(count, system.GetThreadCount());
    if (grain >= count) {
        if (count > 0)
            body.Invoke(0, count, system.GetCurrentWorkerIndex());
        return nullptr;
    }
    ParallelForJob* master = NewMaster(kRangeMaster, count, grain, system.GetCurrentWorkerIndex());
    if (!master) {
        RunChunksInline(nullptr, &body, count, grain);
        return nullptr;
    }
    master->state.rangeBody = body;
    return master;
}

void ParallelForContext::IndexMaster(Job* master) { QueueChunks(master, kIndexChunk); }
void ParallelForContext::RangeMaster(Job* master) { QueueChunks(master, kRangeChunk); }
void ParallelForContext::IndexChunk(Job* chunk) { ClaimChunks<false>(chunk); }
void ParallelForContext::RangeChunk(Job* chunk) { ClaimChunks<true>(chunk); }

// Submitted from inside the master, each chunk job is its child and goes to
// the front of a worker's queue; nobody is woken yet.
void ParallelForContext::QueueChunks(Job* master, Template chunkTemplate)
{
    ParallelForState* state = StateOf(master);
    JobSystem* system = master->System();
    int32_t threads = system->GetThreadCount();
    // One job per chunk, but no more than there are workers: count 100 with grain 13 has 8 chunks,
    // so 4 workers get 4 jobs, which share the chunks by claiming.
    for (int32_t i = 0; int64_t(i) * state->grain < state->count && i < threads; ++i) {
        Job* chunk = templates_[chunkTemplate]->Clone();
        if (!chunk)
            break;
        // The state is part of the master, so the master has to outlive every chunk job that
        // points at it.
        chunk->SetUserData(state);
        system->Add(chunk, Job::kFlagNoWake);
        chunk->Release();
    }
}

// Wakes the sleeping workers once (the first chunk job off the caller's
// worker to get here), else adds one sibling chunk job while fewer chunk
// jobs run than threads and than chunks are left.
template <bool kRange>
void ParallelForContext::StartHelpers(Job* chunk, ParallelForState* state, int64_t begin, bool& addedSibling)
{
    JobSystem* system = chunk->System();
    const int32_t threads = system->GetThreadCount();
    const int32_t active = state->activeChunks.load();
    // 32-bit: begin < count here, and a 64-bit division is a library call on this target.
    const int32_t left = int32_t(state->count - begin) / state->grain;
    // left is rounded down: count 100, grain 13 and begin 26 give 74 / 13 = 5, the chunks after
    // this one. At begin 91 it is 0, so no sibling is added for the last chunk.
    const int32_t wanted = left < threads ? left : threads;
    int32_t expected = 1;
    bool woke = false;
    // The plain read spares later claims a locked exchange; the exchange lets exactly one chunk
    // job do the waking.
    if (chunk->WorkerIndex() != state->callerWorker && state->wakePending.load(std::memory_order_relaxed) != 0 &&
        state->wakePending.compare_exchange_strong(expected, 0)) {
        system->WakeWorkers(wanted - active, (chunk->Flags() & Job::kFlagBackground) != 0);
        // In the index form the wake replaces the sibling for this claim, and a later claim may
        // still add it; the range form can do both at once.
        woke = !kRange;
    }
    if (!woke && !addedSibling && active < threads && active <= wanted) {
        if (Job* sibling = chunk->Clone()) {
            // No SetUserData here, unlike in QueueChunks: the sibling relies on its clone keeping
            // this job's state pointer.
            system->Add(sibling, Job::kFlagSibling);
            sibling->Release();
        }
        // Set even when the clone failed, so that a job short of memory does not try again on
        // every claim.
        addedSibling = true;
    }
}

template <bool kRange>
void ParallelForContext::ClaimChunks(Job* chunk)
{
    ParallelForState* state = StateOf(chunk);
    const int32_t threads = chunk->System()->GetThreadCount();
    int32_t worker = chunk->WorkerIndex();
    int32_t count = state->count;
    int32_t grain = state->grain;
    bool addedSibling = false;

    // Counted before the first claim, so that StartHelpers includes this job in the active number.
    state->activeChunks.fetch_add(1);
    // fetch_add returns the old value, so claims 0, 1, 2 with grain 13 begin at 0, 13, 26. For
    // count 100 the ninth claim gives 104 and ends the loop; the product is 64-bit because claims
    // run past the end.
    int64_t begin = int64_t(state->claimedChunks.fetch_add(1)) * grain;
    while (begin < count) {
        // Once this chunk job has its sibling (or every thread runs one) and
        // the workers are awake, a claim is the body and the next locked add.
        if ((!addedSibling && state->activeChunks.load(std::memory_order_relaxed) < threads) ||
            (worker != state->callerWorker && state->wakePending.load(std::memory_order_relaxed) != 0))
            StartHelpers<kRange>(chunk, state, begin, addedSibling);
        if constexpr (kRange)
            state->rangeBody.Invoke(int32_t(begin), int32_t(begin + grain < count ? begin + grain : count), worker);
        else
            state->indexBody.Invoke(int32_t(begin), worker);
        begin = int64_t(state->claimedChunks.fetch_add(1)) * grain;
    }
    // The last use of the state by this job.
    state->activeChunks.fetch_sub(1);
}

void JobSystem::ParallelFor(const IndexBody& body, int32_t count, int32_t grain)
{
    JobSystem* system = Global();
    ParallelForContext* context = ParallelForContext::Global();
    // The default grain for one thread still makes two chunks: count 100 gives 50.
    if (!system || !context) {
        RunChunksInline(&body, nullptr, count, grain > 0 ? grain : ParallelForDefaultGrain(count, 1));
        return;
    }
    if (Job* master = context->PrepareIndex(*system, body, count, grain)) {
        system->Add(master, kMasterFlags);
        master->Release();
    }
}

void JobSystem::ParallelForRange(const RangeBody& body, int32_t count, int32_t grain)
{
    JobSystem* system = Global();
    ParallelForContext* context = ParallelForContext::Global();
    if (!system || !context) {
        RunChunksInline(nullptr, &body, count, grain > 0 ? grain : ParallelForDefaultGrain(count, 1));
        return;
    }
    // Null means that the range is already dealt with and nothing is left to submit.
    if (Job* master = context->PrepareRange(*system, body, count, grain)) {
        system->Add(master, kMasterFlags);
        master->Release();
    }
}
