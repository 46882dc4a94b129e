#pragma once
// Holds the one worker thread of a two-worker job system until the map's job
// is asked to cancel, so a job the map queues meanwhile cannot have started
// before its cancel. The hold waits on the map's own request, which no job
// clears, so a test of a broken cancel fails instead of hanging.
#include <atomic>
#include <chrono>
#include <thread>

#include "core/threads/Job.h"
#include "core/threads/JobSystem.h"
#include "engine/editor/EdMap.h"

namespace EdMapTest {

class MapJobHold {
public:
    MapJobHold(JobSystem& jobs, EdMap& map) : map_(map)
    {
        jobs.Start(2);
        job_ = Job::Allocate(Job::Body::FromMethod(this, &MapJobHold::Run));
        jobs.Add(job_);
        const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(5);
        while (!entered_ && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
    }
    ~MapJobHold() { job_->Release(); }             // once the test has waited for the jobs
    MapJobHold(const MapJobHold&) = delete;
    MapJobHold& operator=(const MapJobHold&) = delete;

    bool Holding() const { return entered_; }

private:
    void Run(Job*)
    {
        entered_ = true;
        while (!map_.IsJobCancelRequested())
            std::this_thread::yield();
    }
    EdMap& map_;
    Job* job_ = nullptr;
    std::atomic<bool> entered_{false};
};

}  // namespace EdMapTest
