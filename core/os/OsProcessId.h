#pragma once
// The identity of the running process.
#include <cstdint>

namespace OsProcessId {

uint32_t Current();                                  // the system's id of this process
uint32_t CurrentUser();                              // the effective user id: the owner of the sockets it makes

}  // namespace OsProcessId
