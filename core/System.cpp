/*
 * Counts are built up in a local copy and stored last in g_counts, which both getters read.
 */
#include "core/System.h"

#include "core/os/OsProcessors.h"

namespace {
ProcessorCounts g_counts = {0, 0};
}  // namespace

namespace System {

void DetectProcessors()
{
    ProcessorCounts counts = OsProcessors::OnlineProcessors();
    // The floor keeps 1 from halving to 0; 8 becomes 4.
    if (OsProcessors::CpuReportsHyperThreading())
        counts.physical = counts.physical / 2 > 1 ? counts.physical / 2 : 1;
    OsProcessors::ReadTopology(&counts);
    g_counts = counts;
}

int32_t PhysicalCoreCount() { return g_counts.physical; }
int32_t LogicalCoreCount() { return g_counts.logical > 0 ? g_counts.logical : 1; }

}  // namespace System
