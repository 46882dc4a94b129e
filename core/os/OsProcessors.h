#pragma once
// Processor queries of the operating system.
#include <cstddef>
#include <cstdint>

struct ProcessorCounts {
    int32_t physical;                                // processor cores
    int32_t logical;                                 // hardware threads of those cores
};

namespace OsProcessors {

ProcessorCounts OnlineProcessors();                  // both counts the online processors, at least 1
bool CpuReportsHyperThreading();                     // CPUID leaf 1, EDX bit 28, when the processor has leaf 2
bool CpuHasCarrylessMultiply();                      // CPUID leaf 1, ECX bit 1 (PCLMULQDQ)
// CPUID leaf 1, ECX bit 23 (POPCNT): 1 or 0; -1 when the highest basic
// leaf is below 2 (the answer is then unknown).
int32_t CpuPopcntSupport();
// The topology in /proc/cpuinfo; false when it cannot be read or lists no
// processor.
bool ReadTopology(ProcessorCounts* counts);
// The counts of a /proc/cpuinfo text: one logical processor per "processor"
// entry, one core per distinct ("physical id", "core id") pair; an entry
// without those ids counts as a core of its own. False without entries.
bool ParseCpuInfo(const char* text, size_t length, ProcessorCounts* counts);

}  // namespace OsProcessors
