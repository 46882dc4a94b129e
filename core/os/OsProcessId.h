#pragma once
// The identity of the running process.
#include <cstdint>

namespace OsProcessId {

uint32_t Current();                                  // the system's id of this process

}  // namespace OsProcessId
