#pragma once
// Operating-system threads of the calling process.
//
// A handle is 0 when there is no thread. Thread ids are the kernel's ids of
// single threads (what the scheduler and the debugger show), never 0 for a
// live thread.
#include <cstddef>
#include <cstdint>

// The scheduling classes a thread can ask for, lowest first.
enum class ThreadPriority : uint8_t {
    Idle,
    Lowest,
    BelowNormal,
    Normal,
    AboveNormal,
    Highest,
    TimeCritical,
};

namespace OsThread {

using Handle = uintptr_t;
using Entry = void* (*)(void* argument);

Handle Start(Entry entry, void* argument, size_t stackSize);   // 0 when the system refuses
void Join(Handle thread);                                      // waits without time-out
int32_t CurrentId();
// Names the calling thread. The system keeps 15 bytes; a longer name is cut
// at a character boundary.
void SetCurrentName(const char* name);
// False when the thread is gone. A raise the process may not make (no
// privilege) is refused by the system and counts as done: priorities are
// hints here.
bool SetPriority(int32_t threadId, ThreadPriority priority);
void Sleep(uint32_t milliseconds);
void Yield();                                                  // lets another ready thread run
void Nap();                                                    // sleeps the shortest time the system grants (microseconds)

}  // namespace OsThread
