#pragma once
// Processor counts of the machine, found once at Core start-up.
#include <cstdint>

struct ProcessorCounts;

namespace System {

// Replaces the operating system's answer, e.g. to fix the counts in a test.
using ProcessorQuery = ProcessorCounts (*)();

// Physical and logical counts: first the online processors, the physical
// count halved when the processor reports hyper-threading; then, where the
// system lists its topology, the cores and hardware threads it lists (both 0
// when it lists no core).
void DetectProcessors();
void SetProcessorQuery(ProcessorQuery query);        // null: the operating system's again
int32_t PhysicalCoreCount();                         // 0 before detection
int32_t LogicalCoreCount();                          // at least 1; sizes the job system
int32_t DetectedLogicalCoreCount();                  // as found, 0 when nothing was listed

// The hyper-threading step of DetectProcessors on its own: when the processor
// reports hyper-threading, the physical count becomes max(1, physical / 2).
// Returns the physical count; the logical count is never touched.
int32_t HalveForHyperThreading();
// Whether this process is a 32-bit one on a 64-bit kernel (as the kernel
// reports its machine; an emulator that presents a 32-bit kernel says no).
bool IsWow64();

}  // namespace System
