#pragma once
// Start-up and shut-down of the core library's global services.
//
// Reference-counted: only the first Init starts the services and only the
// Shutdown that balances it tears them down; a Shutdown without a matching
// Init is ignored. Both run on the main thread.
//
// Init's optional log file, in the user folder, receives every line logged
// from then on, each followed by "\n"; a file that cannot be opened (its
// folder is missing, say) leaves the log without one and says nothing.
#include <cstdint>

#include "core/containers/Delegate.h"

class Mutex;

// Deferred calls run later on the main thread. The core never binds these: a
// program with a main-thread queue (the converter) binds them to it, and the
// main thread's shut-down resets them.
using DeferredCall = Delegate<void()>;
extern Delegate<void(const DeferredCall&)> PostDeferredCall;
extern DeferredCall RunDeferredCalls;

namespace Core {

void Init(const char* logFileName);                  // log-file path relative to the user folder, or null
void Shutdown();
int32_t UserCount();
Mutex* GlobalMutex();                                // serialises current-directory use; null while stopped

}  // namespace Core
