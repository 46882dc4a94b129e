#pragma once
// Start-up and shut-down of the core library's global services.
//
// Reference-counted: only the first Init starts the services and only the
// Shutdown that balances it tears them down; a Shutdown without an Init only
// drives the count negative. Both run on the main thread.
#include <cstdint>

class Mutex;

namespace Core {

void Init(const char* logFileName);                  // path relative to the user folder, or null
void Shutdown();
int32_t UserCount();
Mutex* GlobalMutex();                                // serialises current-directory use; null while stopped

}  // namespace Core
