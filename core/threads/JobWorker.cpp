/*
 * Connects a worker's thread to JobSystem::RunWorker; a stop request sets the wake event, so a
 * sleeping body gets to see it.
 */
#include "core/threads/JobWorker.h"

#include "core/threads/JobSystem.h"

JobWorker::JobWorker(JobSystem* owner, int32_t workerIndex)
    : mutex(true), system(owner), random{0, 0}, index(workerIndex), started(true), wake(true)
{
    random.Seed(0);
}

void JobWorker::RequestStop()
{
    Thread::RequestStop();
    wake.Set();
}

void JobWorker::Run() { system->RunWorker(this); }
