#pragma once
// Child processes started from an executable path and an argument vector,
// never through a shell: no byte of an argument is interpreted.
#include <cstdint>

namespace OsChildProcess {

using Id = int32_t;                                  // 0: none

struct StandardHandles {
    int32_t input;                                   // descriptors of this process, given to the
    int32_t output;                                  // child as its 0, 1 and 2
    int32_t error;
};

// path is not searched for on PATH; a relative one is taken from this
// process's current folder even when folder (null: inherit) changes the
// child's. arguments ends with a null pointer, arguments[0] the program's
// name. 0 when the program cannot be started.
Id Spawn(const char* path, const char* const* arguments, const char* folder, const StandardHandles& handles);
// True once the child has ended; it is then reaped and its id must not be
// used again. milliseconds < 0 waits without limit, 0 only tests.
bool WaitExit(Id child, int32_t milliseconds);
// Waits without limit and reaps the child, reporting its exit code (128 +
// the signal that ended it) and its peak resident memory in KiB. False when
// it is not ours to wait for.
struct ExitUsage {
    int32_t exitCode;
    int64_t peakResidentKiB;
};
bool WaitExitWithUsage(Id child, ExitUsage& usage);
void Kill(Id child);                                 // ends it at once and reaps it
void Release(Id child);                              // reaps it when it has ended already

}  // namespace OsChildProcess
