#include "core/os/OsThread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

static_assert(sizeof(pthread_t) == sizeof(OsThread::Handle), "a handle holds a pthread_t");

namespace {

// Nice values of the priorities, in ThreadPriority order. Linux schedules
// ordinary threads by their nice value alone.
constexpr int kNiceValues[] = {19, 10, 5, 0, -5, -10, -20};
static_assert(sizeof(kNiceValues) / sizeof(kNiceValues[0]) == size_t(ThreadPriority::TimeCritical) + 1);

// pthread_setname_np's limit: 16 bytes with the terminator.
constexpr size_t kNameBytes = 15;

}  // namespace

namespace OsThread {

Handle Start(Entry entry, void* argument, size_t stackSize)
{
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
        return 0;
    pthread_t thread;
    bool started = pthread_attr_setstacksize(&attributes, stackSize) == 0 &&
                   pthread_create(&thread, &attributes, entry, argument) == 0;
    pthread_attr_destroy(&attributes);
    return started ? Handle(thread) : 0;
}

void Join(Handle thread) { pthread_join(pthread_t(thread), nullptr); }

int32_t CurrentId() { return int32_t(syscall(SYS_gettid)); }

void SetCurrentName(const char* name)
{
    char cut[kNameBytes + 1];
    size_t length = strnlen(name, kNameBytes + 1);
    if (length > kNameBytes) {
        length = kNameBytes;
        // Back off over continuation bytes so no UTF-8 sequence is split.
        while (length > 0 && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80)
            --length;
    }
    std::memcpy(cut, name, length);
    cut[length] = '\0';
    pthread_setname_np(pthread_self(), cut);
}

bool SetPriority(int32_t threadId, ThreadPriority priority)
{
    if (threadId <= 0)
        return false;  // id 0 would mean the calling thread
    if (setpriority(PRIO_PROCESS, id_t(threadId), kNiceValues[size_t(priority)]) == 0)
        return true;
    return errno == EPERM || errno == EACCES;
}

void Sleep(uint32_t milliseconds)
{
    timespec remaining{time_t(milliseconds / 1000), long(milliseconds % 1000) * 1000000L};
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

void Yield() { sched_yield(); }

void Nap()
{
    timespec shortest{0, 1000};
    nanosleep(&shortest, nullptr);
}

}  // namespace OsThread
