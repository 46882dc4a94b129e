#pragma once
// Test support for the differential runs: the seeded generator their random
// programs come from, and the run of one program in mode 0 and mode 1 with
// the comparison of what each printed.
#include <cstddef>
#include <cstdint>
#include <string>

// A small deterministic generator (xorshift32).
class JitDiffRandom {
public:
    explicit JitDiffRandom(uint32_t state) : state_(state) {}
    uint32_t Next()
    {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    int32_t Below(int32_t n) { return int32_t(Next() % uint32_t(n)); }
    template <typename T, size_t N>
    const T& Pick(const T (&items)[N]) { return items[Below(int32_t(N))]; }

private:
    uint32_t state_;
};

// Expects the JIT's output (outputs[0]) to equal the interpreter's
// (outputs[1]) line by line, so that a difference names its function
// (linePrefix and the line's index), and to hold `lines` lines. Of two NaN
// operands the processor returns the first one's, and the compiler orders
// the operands of a commutative + or * in the interpreter as it likes: a
// NaN's sign is no result either mode fixes, so it is dropped first.
void ExpectSameOutputLines(std::string (&outputs)[2], int32_t lines, const char* linePrefix);

// Compiles and runs source in the JIT and in the interpreter, each of which
// must halt, and expects the two to print the same `lines` lines, VM errors
// included.
void ExpectJitPrintsWhatInterpreterPrints(const std::string& source, int32_t lines, const char* linePrefix);
