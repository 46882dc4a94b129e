#pragma once
// ThreadContext: the shared record of one running thread (a thread started
// through Thread, or the main thread once set up), reached from the thread
// itself through Thread::CurrentContext and from others through its Thread.
//
// Counts: the thread holds one strong reference while it runs, given back
// when the thread is joined (the main thread's at its shut-down); others that
// keep the pointer beyond that take weak ones. Deleted when both reach 0.
#include "core/system/Profiler.h"
#include "core/object/RefCounted.h"

class Thread;

struct ThreadContext : RefCountedRecord<ThreadContext> {
    Thread* owner = nullptr;
    ProfilerContext profiler;                        // the thread's profiler buffers
};
