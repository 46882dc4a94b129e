// The emitter: words per second through ScriptCompiler::Emit on a stream of
// the shapes code generation produces (local loads and stores, constants,
// compares and branches, address arithmetic, calls), against the same words
// appended with the peephole stage switched off. Goal: Emit within twice
// the time of a plain append per word.
#include <benchmark/benchmark.h>

#include <vector>

#include "script/compiler/ScriptCompiler.h"

namespace {

constexpr uint32_t kEmitterLabel = 0xffffffffu;   // MarkLabel instead of a word
constexpr int32_t kEmitterRepeats = 256;

uint32_t EmitterWord(VmOp op, int32_t operand = 0)
{
    return VmWord(op, operand);
}

// One statement group of each shape, repeated.
std::vector<uint32_t> EmitterStream()
{
    const std::vector<uint32_t> group = {
        // x = y + z; x += 1;
        EmitterWord(VmOp::lpush32, 1), EmitterWord(VmOp::lpush32, 3), EmitterWord(VmOp::iadd),
        EmitterWord(VmOp::lstore32, 3), EmitterWord(VmOp::lpush32, 2), EmitterWord(VmOp::push_iconst, 1),
        EmitterWord(VmOp::iadd), EmitterWord(VmOp::lstore32, 3),
        // constants and a float sum
        EmitterWord(VmOp::push_iconst, 5), EmitterWord(VmOp::lpush32f, 2), EmitterWord(VmOp::fadd),
        EmitterWord(VmOp::lstore32f, 3), EmitterWord(VmOp::pop, 1),
        // if (i < n) ... with a label behind the branch
        EmitterWord(VmOp::lpush32, 0), EmitterWord(VmOp::lpush32, 2), EmitterWord(VmOp::icmplt),
        EmitterWord(VmOp::ibz_p, 6), kEmitterLabel,
        // a[i].f through addresses
        EmitterWord(VmOp::lpushptr, 1), EmitterWord(VmOp::lpush32, 1), EmitterWord(VmOp::aadd, 12),
        EmitterWord(VmOp::aadd_iconst, 4), EmitterWord(VmOp::push_iconst, 0), EmitterWord(VmOp::pload32, 1),
        EmitterWord(VmOp::lpushadr, 2), EmitterWord(VmOp::pload32_imm, 8),
        // globals
        EmitterWord(VmOp::gload32, 16), EmitterWord(VmOp::gstore32, 20),
        // a call with its arguments and result
        EmitterWord(VmOp::pushz_raw, 1), EmitterWord(VmOp::lpush32, 4), EmitterWord(VmOp::push_iconst, 7),
        EmitterWord(VmOp::call, -200), EmitterWord(VmOp::pop, 2), EmitterWord(VmOp::bcall, 30),
        EmitterWord(VmOp::icmpeq), EmitterWord(VmOp::icmpnz_bz, 3), kEmitterLabel,
        EmitterWord(VmOp::pop, 1), EmitterWord(VmOp::ret),
    };
    std::vector<uint32_t> stream;
    for (int32_t i = 0; i < kEmitterRepeats; ++i)
        stream.insert(stream.end(), group.begin(), group.end());
    return stream;
}

void EmitStream(benchmark::State& state, bool fusion)
{
    const std::vector<uint32_t> stream = EmitterStream();
    ScriptCompiler compiler(false);
    compiler.fusion = fusion ? 1 : 0;
    int64_t words = 0;
    for (auto _ : state) {
        compiler.code.count = 2;
        compiler.labelBarrier = 2;
        compiler.jumpTargets.count = 2;
        for (uint32_t word : stream) {
            if (word == kEmitterLabel)
                compiler.MarkLabel(false);
            else
                compiler.Emit(word);
        }
        benchmark::DoNotOptimize(compiler.code.items);
        words += int64_t(stream.size());
    }
    state.counters["words_per_second"] = benchmark::Counter(double(words), benchmark::Counter::kIsRate);
    state.counters["code_words"] = double(compiler.code.count - 2);
}

void BM_EmitWithPeephole(benchmark::State& state)
{
    EmitStream(state, true);
}
BENCHMARK(BM_EmitWithPeephole);

void BM_EmitAppendOnly(benchmark::State& state)
{
    EmitStream(state, false);
}
BENCHMARK(BM_EmitAppendOnly);

}  // namespace
