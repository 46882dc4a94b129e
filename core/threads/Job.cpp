#include "core/threads/Job.h"

#include <new>

#include "core/threads/JobSystem.h"
#include "core/memory/Pool.h"

namespace {

constexpr uint32_t kJobAlignment = 8;
constexpr uint32_t kJobsPerBlock = 256;

PoolShards g_jobPools("Job", sizeof(Job), kJobsPerBlock, kJobAlignment);

void FreeJob(void* storage) { Pool::Free(storage, kJobAlignment); }

}  // namespace

// The pool alignment also serves ParallelForJob, which frees the same way.
static_assert(alignof(Job) <= kJobAlignment);

Job::Job(const Job& source)
    : RefCounted(), body_(source.body_), completion_(source.completion_), userData_(source.userData_), tag_(source.tag_)
{
}

Job* Job::Create()
{
    void* storage = g_jobPools.Alloc();
    if (!storage)
        return nullptr;
    Job* job = new (storage) Job();
    job->AddRef();
    return job;
}

Job* Job::Allocate(const Body& body)
{
    Job* job = Create();
    if (job)
        job->SetBody(body);
    return job;
}

Ref<Job> Job::AllocateHeld(const Body& body)
{
    Ref<Job> held(Allocate(body));
    if (held)
        held->Release();                             // Allocate's own reference
    return held;
}

Job* Job::Clone() const
{
    void* storage = g_jobPools.Alloc();
    if (!storage)
        return nullptr;
    Job* job = new (storage) Job(*this);
    job->AddRef();
    return job;
}

void Job::Wait()
{
    // A job lets go of its system just before it is marked done; any
    // system's wait then returns at once.
    JobSystem* system = AtomicLoad(&system_);
    if (!system)
        system = JobSystem::Global();
    if (system)
        system->Wait(this);
}

RefCounted::Deallocator Job::GetDeallocator() const { return &FreeJob; }
