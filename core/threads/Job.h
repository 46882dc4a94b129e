#pragma once
// Job: a unit of work for the JobSystem, a pooled reference-counted object
// holding a body and a completion delegate.
//
// Tree: a job submitted while another job runs on the same thread becomes its
// child. A job completes when its body and all its children have finished:
// its pending count is 1 for the running body plus 1 per unfinished child,
// and whoever brings it to 0 completes it, completing the parent first, so a
// parent's completion delegate runs before that of the child that released it.
//
// States: created (done) -> submitted (not done) -> running -> done again; a
// done job may be submitted again. Only the job's own done flag says that:
// a parent is marked done a moment before the children that completed it,
// so wait for each job itself before submitting it again. A job holds one reference on itself while
// its pending count is above 0, and every queue slot holds one, so a submitter
// may release its own reference right after JobSystem::Add.
//
// Concurrency: set the delegates, user data and tag only while the job is
// done; the job system changes the rest.
#include <cstdint>

#include "core/threads/Atomic.h"

#include "core/containers/Delegate.h"
#include "core/object/RefCounted.h"

class JobSystem;

class Job : public RefCounted {
public:
    using Body = Delegate<void(Job*)>;
    using Completion = Delegate<void(Job*)>;

    // Submission flags of JobSystem::Add.
    static constexpr uint32_t kFlagWorkerThreads = 0x01;  // queue 1: never taken by worker 0; dropped below 2 workers
    static constexpr uint32_t kFlagSibling = 0x02;        // parent: the running job's parent, when it has one
    static constexpr uint32_t kFlagInline = 0x04;         // run at once on the calling thread
    static constexpr uint32_t kFlagNoWake = 0x08;         // queue without waking a worker
    static constexpr uint32_t kFlagWait = 0x10;           // JobSystem::Wait before returning
    // Queue 2: taken by workers 2 and up only (and by a waiting thread that
    // runs such a job itself); passed on to children. Below 3 workers it is
    // kFlagWorkerThreads.
    static constexpr uint32_t kFlagBackground = 0x20;

    static Job* Create();                              // one reference; empty delegates; null without memory
    static Job* Allocate(const Body& body);            // Create with the body bound
    // Allocate, the reference handed to the result (empty without memory).
    static Ref<Job> AllocateHeld(const Body& body = Body());
    virtual Job* Clone() const;                        // same body, completion, user data and tag; one reference

    void Wait();                                       // JobSystem::Wait on the system that runs it

    void SetBody(const Body& body) { body_ = body; }
    void SetCompletion(const Completion& completion) { completion_ = completion; }
    void SetUserData(void* data) { userData_ = data; }
    void* UserData() const { return userData_; }
    void SetTag(int32_t tag) { tag_ = tag; }            // not read by the job system
    int32_t Tag() const { return tag_; }

    Job* Parent() const { return parent_; }
    JobSystem* System() const { return AtomicLoad(&system_); }  // while submitted
    int32_t WorkerIndex() const { return worker_; }    // while running and completing, else -1
    uint32_t Flags() const { return flags_; }          // the submission flags after adjustment
    bool IsRunning() const { return AtomicLoad(&running_) != 0; }
    bool IsDone() const { return AtomicLoad(&done_) != 0; }

protected:
    Job() = default;
    Job(const Job& source);                            // Clone's copy: delegates, user data, tag
    Deallocator GetDeallocator() const override;       // back to the pool the job came from

private:
    friend class JobSystem;

    Job* parent_ = nullptr;
    JobSystem* volatile system_ = nullptr;
    Body body_;
    Completion completion_;
    void* userData_ = nullptr;
    int32_t tag_ = -1;
    int32_t worker_ = -1;
    volatile int32_t pending_ = 0;
    volatile uint8_t running_ = 0;
    volatile uint8_t done_ = 1;
    uint16_t flags_ = 0;
};
