/*
 * Passes on the process id and effective user id, unsigned.
 */
#include "core/os/OsProcessId.h"

#include <unistd.h>

namespace OsProcessId {

uint32_t Current() { return uint32_t(getpid()); }

uint32_t CurrentUser() { return uint32_t(geteuid()); }

}  // namespace OsProcessId
