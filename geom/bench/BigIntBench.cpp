// BigInt multiply, divide and gcd at 2 to 8 limbs, beside GMP's mpz on the
// same operands when the build found GMP (ENGINE_HAVE_GMP).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "core/random/Random.h"
#include "geom/BigInt.h"

#if ENGINE_HAVE_GMP
#include <gmp.h>
#endif

using Geom::BigInt;

namespace {

// Size of each operand set; the timed loops cycle through the pairs with i = (i + 1) % kOperands,
// so the index never leaves the vectors.
constexpr int kOperands = 64;

// Random magnitudes of exactly limbs limbs (top limb non-zero).
std::vector<std::vector<uint32_t>> RandomLimbs(int limbs, uint64_t seed)
{
    Random random;
    // A fixed seed reproduces the same limbs on every call, which is how the engine and GMP
    // benchmarks get equal operands from separate calls.
    random.Seed(int64_t(seed));
    std::vector<std::vector<uint32_t>> out(kOperands, std::vector<uint32_t>(size_t(limbs)));
    for (auto& value : out) {
        for (uint32_t& limb : value)
            limb = random.Next();
        // Setting the top bit fixes the bit length as well as the limb count: 2 limbs always make
        // a 64-bit number. It also keeps every divisor non-zero.
        value.back() |= 1u << 31;
    }
    return out;
}

std::vector<BigInt> Engine(const std::vector<std::vector<uint32_t>>& values)
{
    std::vector<BigInt> out;
    for (const auto& v : values)
        out.push_back(BigInt::FromLimbs(v.data(), int32_t(v.size())));
    return out;
}

void BM_BigIntMultiply(benchmark::State& state)
{
    // Operands are built before the loop, so their generation and conversion are not timed. The
    // two seeds differ to keep a and b from being the same numbers.
    auto a = Engine(RandomLimbs(int(state.range(0)), 1));
    auto b = Engine(RandomLimbs(int(state.range(0)), 2));
    int i = 0;
    for (auto _ : state) {
        BigInt p = a[i].Multiply(b[i]);
        benchmark::DoNotOptimize(p.limbs.items);
        i = (i + 1) % kOperands;
    }
}

// A 2n-limb dividend over an n-limb divisor.
void BM_BigIntDivide(benchmark::State& state)
{
    auto a = Engine(RandomLimbs(int(state.range(0)) * 2, 3));
    auto b = Engine(RandomLimbs(int(state.range(0)), 4));
    int i = 0;
    for (auto _ : state) {
        // The division is called on q, so q starts as a fresh copy of the dividend and a[i] stays
        // intact for the next pass. This copy is part of the measured time.
        BigInt q = a[i];
        BigInt r;
        q.DivideWithRemainder(b[i], r);
        benchmark::DoNotOptimize(r.limbs.items);
        i = (i + 1) % kOperands;
    }
}

void BM_BigIntGcd(benchmark::State& state)
{
    auto a = Engine(RandomLimbs(int(state.range(0)), 5));
    auto b = Engine(RandomLimbs(int(state.range(0)), 6));
    int i = 0;
    for (auto _ : state) {
        BigInt g = BigInt::Gcd(a[i], b[i]);
        benchmark::DoNotOptimize(g.limbs.items);
        i = (i + 1) % kOperands;
    }
}

BENCHMARK(BM_BigIntMultiply)->Arg(2)->Arg(4)->Arg(8);
// The argument is the divisor's limb count, so the dividends have 4, 8 and 16 limbs.
BENCHMARK(BM_BigIntDivide)->Arg(2)->Arg(4)->Arg(8);
BENCHMARK(BM_BigIntGcd)->Arg(2)->Arg(4)->Arg(8);

#if ENGINE_HAVE_GMP
// Owns one mpz_t from mpz_init to mpz_clear. An implicit copy would share the limb storage and
// clear it twice, so objects are held by pointer and not copied.
struct Mpz {
    mpz_t value;
    explicit Mpz(const std::vector<uint32_t>& limbs)
    {
        mpz_init(value);
        // Order -1 means least significant word first, matching RandomLimbs, whose back() is the
        // top limb. The zeros select native byte order and no unused bits per word.
        mpz_import(value, limbs.size(), -1, sizeof(uint32_t), 0, 0, limbs.data());
    }
    ~Mpz() { mpz_clear(value); }
};

std::vector<std::unique_ptr<Mpz>> Gmp(const std::vector<std::vector<uint32_t>>& values)
{
    std::vector<std::unique_ptr<Mpz>> out;
    for (const auto& v : values)
        out.push_back(std::make_unique<Mpz>(v));
    return out;
}

// dividendScale: the first operand has that many times the limbs.
template <typename Op>
void RunGmp(benchmark::State& state, int dividendScale, uint64_t seedA, uint64_t seedB, Op op)
{
    auto a = Gmp(RandomLimbs(int(state.range(0)) * dividendScale, seedA));
    auto b = Gmp(RandomLimbs(int(state.range(0)), seedB));
    mpz_t result, remainder;
    // Both outputs are initialised once and reused by every iteration, so GMP can keep their
    // storage, whereas the engine loops construct their results anew each time.
    mpz_init(result);
    mpz_init(remainder);
    int i = 0;
    for (auto _ : state) {
        op(result, remainder, a[i]->value, b[i]->value);
        benchmark::DoNotOptimize(result);
        i = (i + 1) % kOperands;
    }
    mpz_clear(result);
    mpz_clear(remainder);
}

void BM_GmpMultiply(benchmark::State& state)
{
    // Scale 1 with seeds 1 and 2 repeats the operands of BM_BigIntMultiply; the unnamed remainder
    // is not used.
    RunGmp(state, 1, 1, 2, [](mpz_ptr p, mpz_ptr, mpz_srcptr a, mpz_srcptr b) { mpz_mul(p, a, b); });
}

void BM_GmpDivide(benchmark::State& state)
{
    // Scale 2 and seeds 3 and 4 must stay in step with BM_BigIntDivide for the times to be
    // comparable.
    RunGmp(state, 2, 3, 4, [](mpz_ptr q, mpz_ptr r, mpz_srcptr a, mpz_srcptr b) { mpz_tdiv_qr(q, r, a, b); });
}

void BM_GmpGcd(benchmark::State& state)
{
    // Seeds 5 and 6 are those of BM_BigIntGcd.
    RunGmp(state, 1, 5, 6, [](mpz_ptr g, mpz_ptr, mpz_srcptr a, mpz_srcptr b) { mpz_gcd(g, a, b); });
}

BENCHMARK(BM_GmpMultiply)->Arg(2)->Arg(4)->Arg(8);
BENCHMARK(BM_GmpDivide)->Arg(2)->Arg(4)->Arg(8);
BENCHMARK(BM_GmpGcd)->Arg(2)->Arg(4)->Arg(8);
#endif

}  // namespace
