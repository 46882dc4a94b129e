#include "core/os/OsProcessId.h"

#include <unistd.h>

namespace OsProcessId {

uint32_t Current() { return uint32_t(getpid()); }

}  // namespace OsProcessId
