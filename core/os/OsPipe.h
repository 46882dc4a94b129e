#pragma once
// Anonymous pipes between this process and its children.
//
// Both ends are made close-on-exec, so a child inherits only the ends it is
// given explicitly. A handle is -1 when there is none.
#include <cstdint>

namespace OsPipe {

using Handle = int32_t;
constexpr Handle kNone = -1;

// What WaitReadable saw, as bits: data or the writer's end on the pipe, a
// signal on the stop pipe.
constexpr uint32_t kPipeReady = 1;
constexpr uint32_t kStopReady = 2;

bool Create(Handle& readEnd, Handle& writeEnd);      // false: both stay kNone
void Close(Handle& handle);                          // then kNone; nothing for kNone
int32_t Read(Handle pipe, void* buffer, int32_t size);  // bytes read, 0 at the end, -1 on failure
// All bytes, or false. A reader that is gone gives false instead of the
// signal that would end the process.
bool WriteAll(Handle pipe, const void* bytes, int32_t size);
bool Signal(Handle pipe);                            // one byte, never read: the pipe stays readable
// Waits until pipe or stop is readable (kStopReady only when stop is not
// kNone); milliseconds < 0 waits without limit, 0 only tests. 0 on time-out,
// kPipeReady when the wait itself fails (the read then reports it).
uint32_t WaitReadable(Handle pipe, Handle stop, int32_t milliseconds);

}  // namespace OsPipe
