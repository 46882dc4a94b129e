#pragma once
// Full-barrier interlocked operations on 32-bit words (and a 64-bit add), and
// the pause that every spin-wait loop calls.
//
// Each operation is sequentially consistent, and says so to race detectors
// (core/os/OsRaceAnnotations.h): a store or read-modify-write publishes what
// the thread did before it through the word (happens-before), a load or
// read-modify-write takes in what was published there (happens-after), and the
// atomic instruction itself is no plain access that races.
#include <cstdint>

#include "core/os/OsRaceAnnotations.h"

namespace AtomicDetail {

// The annotated forms run only under a detector; out of line, so that the
// plain path of every atomic is the locked instruction and one flag test.
template <typename Word, typename Operation>
[[gnu::noinline, gnu::cold]] auto PublishAnnotated(Word* word, Operation operation)
{
    OsRaceHappensBefore(word);
    auto result = [&] {
        OsRaceAtomicAccess access(word, sizeof(*word));
        return operation();
    }();
    OsRaceHappensAfter(word);
    return result;
}

template <typename Word, typename Operation>
[[gnu::noinline, gnu::cold]] auto ObserveAnnotated(Word* word, Operation operation)
{
    auto result = [&] {
        OsRaceAtomicAccess access(word, sizeof(*word));
        return operation();
    }();
    OsRaceHappensAfter(word);
    return result;
}

template <typename Word, typename Operation>
[[gnu::noinline, gnu::cold]] void ReleaseAnnotated(Word* word, Operation operation)
{
    OsRaceHappensBefore(word);
    OsRaceAtomicAccess access(word, sizeof(*word));
    operation();
}

template <typename Word, typename Operation>
[[gnu::always_inline]] inline auto Publish(Word* word, Operation operation)
{
    if (OsRaceDetectorPresent())
        return PublishAnnotated(word, operation);
    return operation();
}

template <typename Word, typename Operation>
[[gnu::always_inline]] inline auto Observe(Word* word, Operation operation)
{
    if (OsRaceDetectorPresent())
        return ObserveAnnotated(word, operation);
    return operation();
}

template <typename Word, typename Operation>
[[gnu::always_inline]] inline void Release(Word* word, Operation operation)
{
    if (OsRaceDetectorPresent())
        ReleaseAnnotated(word, operation);
    else
        operation();
}

}  // namespace AtomicDetail

inline int32_t AtomicIncrement(volatile int32_t* value)
{
    return AtomicDetail::Publish(value, [=] { return __atomic_add_fetch(value, 1, __ATOMIC_SEQ_CST); });
}

inline int32_t AtomicDecrement(volatile int32_t* value)
{
    return AtomicDetail::Publish(value, [=] { return __atomic_sub_fetch(value, 1, __ATOMIC_SEQ_CST); });
}

// Returns the value before the addition.
inline uint32_t AtomicFetchAdd(volatile uint32_t* value, uint32_t add)
{
    return AtomicDetail::Publish(value, [=] { return __atomic_fetch_add(value, add, __ATOMIC_SEQ_CST); });
}

inline int32_t AtomicFetchAdd(volatile int32_t* value, int32_t add)
{
    return AtomicDetail::Publish(value, [=] { return __atomic_fetch_add(value, add, __ATOMIC_SEQ_CST); });
}

// A 64-bit word, 8-byte aligned (on i386 a lock cmpxchg8b loop). The word
// is declared aligned to the compiler, which otherwise assumes i386's 4-byte
// alignment and calls a library routine instead.
inline uint64_t AtomicFetchAdd(volatile uint64_t* value, uint64_t add)
{
    typedef uint64_t AlignedWord __attribute__((aligned(8)));
    auto* aligned = reinterpret_cast<volatile AlignedWord*>(value);
    return AtomicDetail::Publish(value, [=] { return __atomic_fetch_add(aligned, add, __ATOMIC_SEQ_CST); });
}

// Sets the bits; returns the value before.
inline int32_t AtomicFetchOr(volatile int32_t* value, int32_t bits)
{
    return AtomicDetail::Publish(value, [=] { return __atomic_fetch_or(value, bits, __ATOMIC_SEQ_CST); });
}

// Stores desired when *value equals expected; returns the value found.
inline uint32_t AtomicCompareExchange(volatile uint32_t* value, uint32_t desired, uint32_t expected)
{
    return AtomicDetail::Publish(value, [=]() mutable {
        __atomic_compare_exchange_n(value, &expected, desired, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
        return expected;
    });
}

inline int32_t AtomicCompareExchange(volatile int32_t* value, int32_t desired, int32_t expected)
{
    return AtomicDetail::Publish(value, [=]() mutable {
        __atomic_compare_exchange_n(value, &expected, desired, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
        return expected;
    });
}

inline uint32_t AtomicExchange(volatile uint32_t* value, uint32_t desired)
{
    return AtomicDetail::Publish(value, [=] { return __atomic_exchange_n(value, desired, __ATOMIC_SEQ_CST); });
}

inline int32_t AtomicExchange(volatile int32_t* value, int32_t desired)
{
    return AtomicDetail::Publish(value, [=] { return __atomic_exchange_n(value, desired, __ATOMIC_SEQ_CST); });
}

// Loads and stores of words, flags and pointers that other threads read.
inline int32_t AtomicLoad(const volatile int32_t* value)
{
    return AtomicDetail::Observe(value, [=] { return __atomic_load_n(value, __ATOMIC_SEQ_CST); });
}

inline uint32_t AtomicLoad(const volatile uint32_t* value)
{
    return AtomicDetail::Observe(value, [=] { return __atomic_load_n(value, __ATOMIC_SEQ_CST); });
}

inline uint8_t AtomicLoad(const volatile uint8_t* value)
{
    return AtomicDetail::Observe(value, [=] { return __atomic_load_n(value, __ATOMIC_SEQ_CST); });
}

template <typename T>
inline T* AtomicLoad(T* const volatile* value)
{
    return AtomicDetail::Observe(value, [=] { return __atomic_load_n(value, __ATOMIC_SEQ_CST); });
}

inline void AtomicStore(volatile int32_t* value, int32_t desired)
{
    AtomicDetail::Release(value, [=] { __atomic_store_n(value, desired, __ATOMIC_SEQ_CST); });
}

inline void AtomicStore(volatile uint8_t* value, uint8_t desired)
{
    AtomicDetail::Release(value, [=] { __atomic_store_n(value, desired, __ATOMIC_SEQ_CST); });
}

template <typename T>
inline void AtomicStore(T* volatile* value, T* desired)
{
    AtomicDetail::Release(value, [=] { __atomic_store_n(value, desired, __ATOMIC_SEQ_CST); });
}

// A store that only publishes what the thread did before it (release order):
// a plain move on x86, for the word that lets go of a lock, where the full
// barrier of AtomicStore would cost a locked instruction per section.
inline void AtomicStoreRelease(volatile uint32_t* value, uint32_t desired)
{
    AtomicDetail::Release(value, [=] { __atomic_store_n(value, desired, __ATOMIC_RELEASE); });
}

// Deliberately empty: waiting threads spin at full speed.
void SpinPause();

// Decrements a positive value; returns the new value, or -1 (the value left
// as it was) when it is 0 or below. A module shut-down without a matching
// start-up thus leaves the user count alone instead of disabling the next start.
inline int32_t AtomicDecrementIfPositive(volatile int32_t* value)
{
    int32_t count = AtomicLoad(value);
    while (count > 0) {
        const int32_t seen = AtomicCompareExchange(value, count - 1, count);
        if (seen == count)
            return count - 1;
        count = seen;
    }
    return -1;
}
