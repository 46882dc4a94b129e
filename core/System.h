#pragma once
// Processor counts of the machine, found once at Core start-up.
#include <cstdint>

namespace System {

// Physical and logical counts: first the online processors, the physical
// count halved when the processor reports hyper-threading; then, where the
// system lists its topology, the cores and hardware threads it lists.
void DetectProcessors();
int32_t PhysicalCoreCount();                         // 0 before detection
int32_t LogicalCoreCount();                          // at least 1; sizes the job system

}  // namespace System
