#pragma once
// Must equal: the polygon-by-polygon pass (kNever); held equal by EdTJunctionRepairModeTest.
// How the clean-up's T-junction pass repairs a group. A large group is
// repaired speculatively: every polygon's candidates, and which of them
// inserted a vertex, are first found in parallel against the group as the
// pass found it; then each polygon is repaired in turn, asking again only the
// candidates that inserted then or have been replaced since, until one of
// those answers otherwise (from there on every candidate is asked). Either
// way the polygons and the recorded actions are the sequential pass's.
#include <cstdint>

enum class EdTJunctionRepairMode : int32_t {
    kAutomatic,   // groups of many polygons, while the job system has several workers
    kAlways,      // every group, with any number of workers
    kNever,       // polygon by polygon only
};

// Sets the mode for every later pass; returns the one it replaces. Tests
// compare the ways; the editor and the converter keep kAutomatic.
EdTJunctionRepairMode SetTJunctionRepairMode(EdTJunctionRepairMode mode);
