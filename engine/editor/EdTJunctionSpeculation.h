#pragma once
// How the clean-up's T-junction pass repairs a group. A large group is
// repaired speculatively: every polygon's repair is first computed in
// parallel against the group as the pass found it, then the results are
// taken in polygon order wherever no candidate neighbour had been replaced
// before the polygon's turn (the others are repaired again at their turn).
// Either way the polygons and the recorded actions are the sequential pass's.
#include <cstdint>

enum class EdTJunctionSpeculation : int32_t {
    kAutomatic,   // groups of many polygons, while the job system has several workers
    kAlways,      // every group, with any number of workers
    kNever,       // polygon by polygon only
};

// Sets the mode for every later pass; returns the one it replaces. Tests
// compare the ways; the editor and the converter keep kAutomatic.
EdTJunctionSpeculation SetTJunctionSpeculation(EdTJunctionSpeculation mode);
