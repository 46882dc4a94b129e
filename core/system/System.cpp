/*
 * Keeps one pair of processor counts, filled by DetectProcessors through a replaceable query and
 * read by the getters. Until then both are 0, which LogicalCoreCount turns into 1.
 */
#include "core/system/System.h"

#include "core/os/OsKernel.h"
#include "core/os/OsProcessors.h"

namespace {

ProcessorCounts g_counts = {0, 0};

void HalvePhysicalForHyperThreading(ProcessorCounts& counts)
{
    // Halving rounds down but stops at 1: 6 gives 3, 1 stays 1, and 0 becomes 1.
    if (OsProcessors::CpuReportsHyperThreading())
        counts.physical = counts.physical / 2 > 1 ? counts.physical / 2 : 1;
}

ProcessorCounts QueryOperatingSystem()
{
    ProcessorCounts counts = OsProcessors::OnlineProcessors();
    HalvePhysicalForHyperThreading(counts);
    OsProcessors::ReadTopology(&counts);
    return counts;
}

System::ProcessorQuery g_query = &QueryOperatingSystem;

}  // namespace

namespace System {

void DetectProcessors() { g_counts = g_query(); }
void SetProcessorQuery(ProcessorQuery query) { g_query = query ? query : &QueryOperatingSystem; }
int32_t PhysicalCoreCount() { return g_counts.physical; }
int32_t LogicalCoreCount() { return g_counts.logical > 0 ? g_counts.logical : 1; }
int32_t DetectedLogicalCoreCount() { return g_counts.logical; }

int32_t HalveForHyperThreading()
{
    // Works on the stored counts, so while hyper-threading is reported each call halves again: 8,
    // 4, 2, 1.
    HalvePhysicalForHyperThreading(g_counts);
    return g_counts.physical;
}

bool IsWow64() { return sizeof(void*) == 4 && OsKernel::Is64BitMachine(OsKernel::MachineName()); }

}  // namespace System
