/*
 * Keeps jobs in order in a ring; both pushes call MakeRoom first, since growing it moves head and
 * tail.
 */
#include "core/threads/JobQueue.h"

#include "core/containers/Range.h"

bool JobQueue::MakeRoom()
{
    int32_t capacity = ring_.count;
    if (count_ < capacity)
        return true;
    // Without this, the new slots would open up between wrapped jobs.
    if (head_ != 0)
        Rotate(ring_.items, ring_.items + head_, ring_.items + capacity);
    head_ = 0;
    tail_ = count_ - 1;
    // Capacity grows 0, 1, 2, 3, 4, 6, 9.
    return ring_.SetCount(count_ > 1 ? count_ * 3 / 2 : count_ + 1);
}

bool JobQueue::PushFront(Job* job)
{
    if (!MakeRoom())
        return false;
    // From head 0, Wrap turns -1 into the last slot.
    head_ = count_ == 0 ? (tail_ = 0) : Wrap(head_ - 1);
    ring_[head_] = job;
    ++count_;
    return true;
}

bool JobQueue::PushBack(Job* job)
{
    if (!MakeRoom())
        return false;
    tail_ = count_ == 0 ? (head_ = 0) : Wrap(tail_ + 1);
    ring_[tail_] = job;
    ++count_;
    return true;
}

Job* JobQueue::PopFront()
{
    if (count_ == 0)
        return nullptr;
    Job* job = ring_[head_];
    if (--count_ == 0) {
        ring_.SetCount(0);
        head_ = 0;
        tail_ = -1;
    } else {
        head_ = Wrap(head_ + 1);
    }
    return job;
}
