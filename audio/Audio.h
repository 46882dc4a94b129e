#pragma once
// The audio module's start-up and shut-down.
//
// Reference-counted like Core and Image: only the Init that raises the count
// from 0 to 1 starts Core and logs "Audio initialized"; only the Shutdown that
// brings it back to 0 logs "shutting down Audio" and releases Core. A Shutdown
// without a matching Init is ignored. Both run on the main thread.
#include <cstdint>

namespace Audio {

void Init();
void Shutdown();
int32_t UserCount();

}  // namespace Audio
