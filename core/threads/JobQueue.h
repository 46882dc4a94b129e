#pragma once
// JobQueue: one of a worker's three job queues, a ring over an Array whose
// count is the ring's capacity. Children go to the front, so the running job's
// subtasks are taken first; other jobs go to the back.
//
// head is the slot of the first job and tail that of the last. A queue whose
// last job leaves drops to capacity 0 (the storage stays allocated). A push
// into a full ring rotates the jobs so that the head comes first, then grows
// the ring by one slot while it holds at most one job, else by half.
//
// Not synchronised: the worker's queue spin lock guards it. It holds raw
// pointers; the job system keeps one reference per queued job.
#include <cstdint>

#include "core/containers/Array.h"

class Job;

class JobQueue {
public:
    int32_t Count() const { return count_; }
    int32_t Capacity() const { return ring_.count; }

    bool PushFront(Job* job);                          // false when the ring cannot grow
    bool PushBack(Job* job);
    Job* PopFront();                                   // null when empty

private:
    bool MakeRoom();
    int32_t Wrap(int32_t slot) const { return slot < 0 ? slot + ring_.count : slot >= ring_.count ? slot - ring_.count : slot; }

    Array<Job*> ring_;
    int32_t count_ = 0;
    int32_t head_ = 0;
    int32_t tail_ = -1;
};
