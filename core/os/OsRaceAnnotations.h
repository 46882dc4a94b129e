#pragma once
// Race-detector annotations: tells valgrind's DRD and helgrind about the
// ordering the core builds from its own atomics, which they cannot see (they
// know pthread calls only). Every other file reaches the tools through this
// one. Without the valgrind headers at configure time, and outside valgrind,
// the calls do nothing: under a detector they cost a client request each,
// elsewhere one load of a flag and a branch.
//
//   OsRaceHappensBefore(token)  a release: what this thread did so far is
//                               published through token (any address).
//   OsRaceHappensAfter(token)   an acquire: the thread sees everything
//                               published through token before this call.
//   OsRaceAtomicAccess          scope around one atomic instruction: the
//                               detectors do not count it as a plain access
//                               that races with the other threads' ones.
//   OsRaceForgetMemory          memory handed out again by a pool: earlier
//                               accesses and synchronisation objects there
//                               belong to the previous owner.
//   OsRaceDetectorPresent()     whether a detector is listening: callers on
//                               hot paths test it once and keep the annotated
//                               form out of line.
#include <cstddef>

#if defined(ENGINE_RACE_ANNOTATIONS)
// helgrind.h first: drd.h redefines the shared ANNOTATE_ macros with the
// request codes both tools accept.
#include <valgrind/helgrind.h>
#include <valgrind/drd.h>

// Read once at start-up; atomics used before that (static initialisation,
// one thread) go unannotated.
inline bool OsRaceDetectorProbe() { return RUNNING_ON_VALGRIND != 0; }
inline const bool g_osRaceDetectorPresent = OsRaceDetectorProbe();

inline bool OsRaceDetectorPresent() { return __builtin_expect(g_osRaceDetectorPresent, false); }

inline void OsRaceHappensBefore(const volatile void* token)
{
    if (__builtin_expect(g_osRaceDetectorPresent, false))
        ANNOTATE_HAPPENS_BEFORE(token);
}

inline void OsRaceHappensAfter(const volatile void* token)
{
    if (__builtin_expect(g_osRaceDetectorPresent, false))
        ANNOTATE_HAPPENS_AFTER(token);
}

inline void OsRaceForgetMemory(const volatile void* start, size_t bytes)
{
    if (__builtin_expect(g_osRaceDetectorPresent, false))
        VALGRIND_HG_CLEAN_MEMORY(start, bytes);
}

class OsRaceAtomicAccess {
public:
    // DRD stops recording the thread's accesses for the scope; helgrind, which
    // has no such switch, stops tracking the word for good (it is only ever
    // accessed atomically).
    OsRaceAtomicAccess(const volatile void* word, size_t bytes)
    {
        if (__builtin_expect(g_osRaceDetectorPresent, false)) {
            VALGRIND_HG_DISABLE_CHECKING(word, bytes);
            ANNOTATE_IGNORE_READS_AND_WRITES_BEGIN();
        }
    }
    ~OsRaceAtomicAccess()
    {
        if (__builtin_expect(g_osRaceDetectorPresent, false))
            ANNOTATE_IGNORE_READS_AND_WRITES_END();
    }
    OsRaceAtomicAccess(const OsRaceAtomicAccess&) = delete;
    OsRaceAtomicAccess& operator=(const OsRaceAtomicAccess&) = delete;
};
#else
constexpr bool OsRaceDetectorPresent() { return false; }
inline void OsRaceHappensBefore(const volatile void*) {}
inline void OsRaceHappensAfter(const volatile void*) {}
inline void OsRaceForgetMemory(const volatile void*, size_t) {}

class OsRaceAtomicAccess {
public:
    OsRaceAtomicAccess(const volatile void*, size_t) {}
    OsRaceAtomicAccess(const OsRaceAtomicAccess&) = delete;
    OsRaceAtomicAccess& operator=(const OsRaceAtomicAccess&) = delete;
};
#endif
