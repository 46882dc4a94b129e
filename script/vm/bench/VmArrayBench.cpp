// Dynamic arrays and the formatter against their C and C++ counterparts:
//   - __da_sort of 1,000,000 random ints and of 100,000 strings, called as
//     compiled code calls it, against glibc qsort with the same comparisons
//     on the same data (goal: no slower);
//   - 100,000 random inserts and erases in an ordered set (the red-black
//     tree inside an array, its __cmp a bytecode function) against
//     std::multiset, once with the same script comparison (goal: within 2
//     times) and once with a plain C++ one (for scale);
//   - FormatScriptArgs of a five-conversion format against snprintf of the
//     same text.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/system/Core.h"
#include "core/text/Name.h"
#include "script/compiler/CompilerBits.h"
#include "script/compiler/ScriptCompiler.h"
#include "script/vm/ScriptContext.h"
#include "script/vm/ScriptEngine.h"
#include "script/vm/ScriptFormat.h"
#include "script/vm/VmDynamicArray.h"
#include "script/vm/VmElementCompare.h"
#include "script/vm/VmNatives.h"
#include "script/vm/VmOpcodes.h"
#include "script/vm/VmSlots.h"

namespace {

constexpr int32_t kArrayBenchInts = 1000000;
constexpr int32_t kArrayBenchStrings = 100000;
constexpr int32_t kArrayBenchSetSteps = 100000;
constexpr uint32_t kArrayBenchCallerThis = 0x5A5A5A5A;

// The word a String variable holds (the array and the formatter read it in place).
uint32_t ArrayBenchHandle(const String& text)
{
    uint32_t word;
    std::memcpy(&word, static_cast<const void*>(&text), sizeof(word));
    return word;
}

void ArrayBenchCore()
{
    static bool started = false;
    if (!started) {
        Core::Init(nullptr);
        started = true;
    }
}

// An array-method frame as compiled code builds it: this = the array, slot
// 0 the element type index, slot 1 the caller's this, the arguments, then
// one result slot. Answers the result word.
uint32_t ArrayBenchCall(VmStack& stack, NativeFunction native, DynamicArray& array, const DataType* type,
                        std::initializer_list<uint32_t> args)
{
    uint32_t* mark = stack.sp;
    void* caller = stack.thisObject;
    stack.PushZeros(1);
    for (auto it = std::rbegin(args); it != std::rend(args); ++it)
        stack.Push(*it);
    stack.Push(kArrayBenchCallerThis);
    stack.thisObject = &array;
    stack.Push(uint32_t(type->typeIndex));
    native(&stack);
    const uint32_t result = mark[-1];
    stack.thisObject = caller;
    stack.sp = mark;
    return result;
}

// A compiler's tables and a stack over them, for natives that run no script.
struct ArrayBenchRig {
    ScriptCompiler compiler{false};
    VmStack stack{256};
    ArrayBenchRig()
    {
        stack.tables = &compiler.tables;
        stack.compiler = &compiler;
    }
    const DataType* Builtin(int32_t kind) { return compiler.types[compiler.BuiltinType(kind)->typeIndex]; }
};

int ArrayBenchIntOrder(const void* a, const void* b)
{
    const int32_t x = *static_cast<const int32_t*>(a), y = *static_cast<const int32_t*>(b);
    return (x > y) - (x < y);
}

int ArrayBenchStringOrder(const void* a, const void* b)
{
    const int32_t c = VmSlot::StringAt(const_cast<void*>(a)).Compare(VmSlot::StringAt(const_cast<void*>(b)));
    return (c > 0) - (c < 0);
}

std::vector<int32_t> ArrayBenchRandomInts()
{
    std::mt19937 random(1);
    std::vector<int32_t> values(kArrayBenchInts);
    for (int32_t& v : values)
        v = int32_t(random());
    return values;
}

std::vector<String> ArrayBenchRandomStrings()
{
    std::mt19937 random(2);
    std::vector<String> texts;
    for (int32_t i = 0; i < kArrayBenchStrings; ++i) {
        // Shared prefixes, as names of things tend to have.
        char text[48];
        std::snprintf(text, sizeof(text), "%s_%u", (random() & 1) ? "Actor" : "Brush", uint32_t(random() % 1000000));
        texts.push_back(String(text));
    }
    return texts;
}

void BM_DaSortInts(benchmark::State& state)
{
    ArrayBenchCore();
    ArrayBenchRig rig;
    const DataType* type = rig.Builtin(DataType::KindInt);
    const std::vector<int32_t> source = ArrayBenchRandomInts();
    DynamicArray array{nullptr, 0, 0};
    ArrayBenchCall(rig.stack, VmNativeOp::DaResize, array, type, {uint32_t(source.size())});
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(array.items, source.data(), source.size() * sizeof(int32_t));
        state.ResumeTiming();
        ArrayBenchCall(rig.stack, VmNativeOp::DaSort, array, type, {});
    }
    if (!std::is_sorted(reinterpret_cast<int32_t*>(array.items), reinterpret_cast<int32_t*>(array.items) + array.count))
        state.SkipWithError("not sorted");
    ArrayBenchCall(rig.stack, VmNativeOp::DaReset, array, type, {});
}

void BM_QsortInts(benchmark::State& state)
{
    const std::vector<int32_t> source = ArrayBenchRandomInts();
    std::vector<int32_t> values(source.size());
    for (auto _ : state) {
        state.PauseTiming();
        values = source;
        state.ResumeTiming();
        std::qsort(values.data(), values.size(), sizeof(int32_t), ArrayBenchIntOrder);
    }
}

void BM_DaSortStrings(benchmark::State& state)
{
    ArrayBenchCore();
    ArrayBenchRig rig;
    const DataType* type = rig.Builtin(DataType::KindString);
    const std::vector<String> texts = ArrayBenchRandomStrings();
    DynamicArray array{nullptr, 0, 0};
    for (const String& text : texts)
        ArrayBenchCall(rig.stack, VmNativeOp::DaPush, array, type, {ArrayBenchHandle(text)});
    // Each round starts from the first order: the same handles, so the
    // references the array holds stay as they are.
    std::vector<uint32_t> order(size_t(array.count));
    std::memcpy(order.data(), array.items, order.size() * 4);
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(array.items, order.data(), order.size() * 4);
        state.ResumeTiming();
        ArrayBenchCall(rig.stack, VmNativeOp::DaSort, array, type, {});
    }
    for (int32_t i = 1; i < array.count; ++i)
        if (ArrayBenchStringOrder(array.items + 4 * (i - 1), array.items + 4 * i) > 0) {
            state.SkipWithError("not sorted");
            break;
        }
    ArrayBenchCall(rig.stack, VmNativeOp::DaReset, array, type, {});
}

void BM_QsortStrings(benchmark::State& state)
{
    ArrayBenchCore();
    const std::vector<String> texts = ArrayBenchRandomStrings();
    std::vector<uint32_t> order;
    for (const String& text : texts)
        order.push_back(ArrayBenchHandle(text));
    std::vector<uint32_t> handles(order.size());
    for (auto _ : state) {
        state.PauseTiming();
        handles = order;
        state.ResumeTiming();
        std::qsort(handles.data(), handles.size(), sizeof(uint32_t), ArrayBenchStringOrder);
    }
}

// One step of the set workload: insert key, or erase one element equal to key.
struct ArrayBenchSetStep {
    bool insert;
    int32_t key;
};

// Inserts until 1,000 keys are in, then inserts and erases at random
// (each erase names a key that is in the set); duplicates come up.
std::vector<ArrayBenchSetStep> ArrayBenchSetSteps()
{
    std::mt19937 random(3);
    std::vector<ArrayBenchSetStep> steps;
    std::vector<int32_t> present;
    for (int32_t i = 0; i < kArrayBenchSetSteps; ++i) {
        if (present.size() < 1000 || (random() & 1)) {
            const int32_t key = int32_t(random() % 200000);
            present.push_back(key);
            steps.push_back({true, key});
        } else {
            const size_t at = random() % present.size();
            steps.push_back({false, present[at]});
            present[at] = present.back();
            present.pop_back();
        }
    }
    return steps;
}

// struct entry : set_entry { int key; } with __cmp(a, b) = a.key - b.key in
// bytecode (keys are small, so the difference does not overflow).
constexpr int32_t kArrayBenchEntrySize = 20;
constexpr int32_t kArrayBenchKeyOffset = 16;

struct ArrayBenchSetProgram {
    Ref<ScriptEngine> engine{new ScriptEngine(ScriptEngine::kModeRelease)};
    alignas(16) uint32_t globals[16] = {};
    Ref<ScriptContext> context;
    DataType* entry = nullptr;

    ArrayBenchSetProgram()
    {
        // Word 0 halt; from word 1: sp[0] return address, sp[1] a, sp[2] b, sp[3] the int result.
        const uint32_t words[] = {
            VmWord(VmOp::halt),
            VmWord(VmOp::lpush32, 1),        VmWord(VmOp::pload32_imm, kArrayBenchKeyOffset),
            VmWord(VmOp::lpush32, 3),        VmWord(VmOp::pload32_imm, kArrayBenchKeyOffset),
            VmWord(VmOp::isub),              VmWord(VmOp::lstore32, 4),
            VmWord(VmOp::ret, 0),
        };
        for (uint32_t w : words)
            engine->compiler->code.Add(w);
        engine->PublishProgram();
        engine->program.globalData = reinterpret_cast<uint8_t*>(globals);
        engine->programInfo.AddFunction(String("entry::__cmp"), String(), 1);
        auto* type = new DataType;
        type->kind = DataType::KindStruct;
        type->size = kArrayBenchEntrySize;
        type->alignment = 4;
        type->name = "entry";
        type->aggregateFlags = QualSetEntry;
        type->cmpFunction = 1;
        entry = engine->compiler->RegisterType(type);
        context = engine->CreateContext(4096);
    }
    ~ArrayBenchSetProgram()
    {
        context.Reset();
        engine.Reset();
    }
};

void BM_OrderedSetInsertErase(benchmark::State& state)
{
    ArrayBenchCore();
    ArrayBenchSetProgram program;
    VmStack& stack = program.context->stack;
    const std::vector<ArrayBenchSetStep> steps = ArrayBenchSetSteps();
    int32_t left = 0;
    for (auto _ : state) {
        DynamicArray set{nullptr, 0, 0};
        for (const ArrayBenchSetStep& step : steps) {
            const uint32_t element[5] = {0, 0, 0, 0, uint32_t(step.key)};
            if (step.insert) {
                ArrayBenchCall(stack, VmNativeOp::DaInsertSorted, set, program.entry,
                               {element[0], element[1], element[2], element[3], element[4]});
            } else {
                const uint32_t node = ArrayBenchCall(stack, VmNativeOp::DaFindSorted, set, program.entry,
                                                     {element[0], element[1], element[2], element[3], element[4]});
                ArrayBenchCall(stack, VmNativeOp::DaErase, set, program.entry, {node});
            }
        }
        left = set.count > 0 ? set.count - 1 : 0;
        ArrayBenchCall(stack, VmNativeOp::DaReset, set, program.entry, {});
    }
    state.counters["left"] = double(left);
}

// The same steps in a std::multiset of the same elements, compared by the
// same bytecode __cmp through the same comparator.
void BM_MultisetScriptCompare(benchmark::State& state)
{
    ArrayBenchCore();
    ArrayBenchSetProgram program;
    const VmElementComparator cmp(program.entry, program.context.Get());
    struct Entry {
        uint32_t words[5];
    };
    auto less = [&cmp](const Entry& a, const Entry& b) { return cmp(a.words, b.words) < 0; };
    const std::vector<ArrayBenchSetStep> steps = ArrayBenchSetSteps();
    size_t left = 0;
    for (auto _ : state) {
        std::multiset<Entry, decltype(less)> set(less);
        for (const ArrayBenchSetStep& step : steps) {
            const Entry element{{0, 0, 0, 0, uint32_t(step.key)}};
            if (step.insert)
                set.insert(element);
            else
                set.erase(set.find(element));
        }
        left = set.size();
    }
    state.counters["left"] = double(left);
}

void BM_MultisetPlainCompare(benchmark::State& state)
{
    const std::vector<ArrayBenchSetStep> steps = ArrayBenchSetSteps();
    size_t left = 0;
    for (auto _ : state) {
        std::multiset<int32_t> set;
        for (const ArrayBenchSetStep& step : steps) {
            if (step.insert)
                set.insert(step.key);
            else
                set.erase(set.find(step.key));
        }
        left = set.size();
    }
    state.counters["left"] = double(left);
}

// "%5d|%s|%lf|%x|%ld" with an int, a string, a double, a uint and a long.
void BM_FormatScriptArgs(benchmark::State& state)
{
    ArrayBenchCore();
    ArrayBenchRig rig;
    const String format("%5d|%s|%lf|%x|%ld");
    const String text("brush");
    const uint64_t half = 0x3FE0000000000000ull;   // 0.5
    const uint64_t big = uint64_t(-1234567890123ll);
    auto tag = [&rig](int32_t kind) { return VmAddress(rig.compiler.BuiltinType(kind)); };
    const uint32_t words[] = {
        ArrayBenchHandle(format), 5,
        tag(DataType::KindInt), 42,
        tag(DataType::KindString), ArrayBenchHandle(text),
        tag(DataType::KindDouble), uint32_t(half), uint32_t(half >> 32),
        tag(DataType::KindUInt), 0xBEEF,
        tag(DataType::KindLong), uint32_t(big), uint32_t(big >> 32),
        0,
    };
    for (size_t i = std::size(words); i-- > 0;)
        rig.stack.Push(words[i]);
    String result;
    for (auto _ : state)
        benchmark::DoNotOptimize(result = FormatScriptArgs(&rig.stack).text);
    if (result != "   42|brush|0.5|beef|-1234567890123")
        state.SkipWithError(result.CStr());
    rig.stack.Pop(int32_t(std::size(words)));
}

void BM_Snprintf(benchmark::State& state)
{
    char out[128];
    for (auto _ : state) {
        std::snprintf(out, sizeof(out), "%5d|%s|%.16g|%x|%lld", 42, "brush", 0.5, 0xBEEFu, -1234567890123ll);
        benchmark::DoNotOptimize(out);
    }
    if (std::strcmp(out, "   42|brush|0.5|beef|-1234567890123") != 0)
        state.SkipWithError(out);
}

}  // namespace

BENCHMARK(BM_DaSortInts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QsortInts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DaSortStrings)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QsortStrings)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrderedSetInsertErase)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MultisetScriptCompare)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MultisetPlainCompare)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FormatScriptArgs);
BENCHMARK(BM_Snprintf);
