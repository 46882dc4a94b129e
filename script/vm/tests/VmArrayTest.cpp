// Plain dynamic arrays through the __da_ natives: growth, insertion and
// removal, searches, heaps, views and assignment, element functions at the
// array's boundary, ArrayOperation, and sizes that do not fit.
#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "script/vm/VmSlots.h"
#include "script/vm/tests/VmArrayTestSupport.h"
#include "script/vm/tests/VmBuiltinTestSupport.h"

namespace {

using namespace VmNativeOp;

// Drives the dynamic-array natives and ScriptContext::ArrayOperation on arrays held in C++ locals,
// then reads items, count and capacity straight from the struct. The fixture supplies an int type
// and an 8-byte struct whose constructor, copy and destructor are stubs that count themselves in a
// shared map. A test usually starts from an all-zero DynamicArray, passes it to VmArrayRig::Call
// with the element type and the argument words, and hands it back through Free with that same
// type. Tests that look at the counts clear the map between steps.
class VmArrayTest : public ::testing::Test {
protected:
    // The stubs find their operands in the stack frame: slot 2 holds the address of the element to
    // work on, and for the copy slot 3 holds the source address.
    void SetUp() override
    {
        intType_ = rig_.Builtin(DataType::KindInt);
        // An 8-byte struct {key, tag} whose element functions count their calls.
        counted_ = rig_.stubs.AddType(DataType::KindStruct, 8, 4);
        counted_->constructorFunction = rig_.stubs.NewStub([this](VmStack* stack) {
            ++calls_["ctor"];
            EXPECT_EQ(VmSlot::Read<uint64_t>(VmPointer<void>(stack->sp[2])), 0u) << "constructed on zeros";
        });
        // Each copy also records whether the context lock was held at that moment, and the last
        // one wins. The bytes are really copied, because tests read keys back from the array.
        counted_->copyFunction = rig_.stubs.NewStub([this](VmStack* stack) {
            ++calls_["copy"];
            lockHeldInCopy_ = !OtherThreadCanLock();
            std::memcpy(VmPointer<void>(stack->sp[2]), VmPointer<void>(stack->sp[3]), 8);
        });
        counted_->destructorFunction = rig_.stubs.NewStub([this](VmStack*) { ++calls_["dtor"]; });
    }

    // Asks from a second thread, since a try on the calling thread could not show whether others
    // are kept out. A lock that is obtained is released by the thread that took it.
    bool OtherThreadCanLock()
    {
        bool locked = false;
        std::thread other([&] {
            locked = rig_.stubs.Context().lock.TryLock();
            if (locked)
                rig_.stubs.Context().lock.Unlock();
        });
        other.join();
        return locked;
    }

    // Pushes one value at a time, so the capacity follows the growth steps: three values end with
    // capacity 3, five with 6. The caller has to pass the array to rig_.Free.
    DynamicArray IntArray(const std::vector<int32_t>& values)
    {
        DynamicArray array{nullptr, 0, 0};
        for (int32_t v : values)
            rig_.Call(DaPush, &array, intType_, {uint32_t(v)});
        return array;
    }

    // Declared before the rig, so it is built first and destroyed last, after the rig has given up
    // what it holds.
    VmLeakGuard leaks_;
    VmArrayRig rig_;
    const DataType* intType_ = nullptr;
    DataType* counted_ = nullptr;
    // Reading a key with [] adds it with count 0. Tests compare whole maps, so an expected map
    // without "dtor" also states that no destructor ran.
    std::map<std::string, int32_t> calls_;
    // Starts false, so a true value shows both that the copy stub ran and that the lock was held.
    bool lockHeldInCopy_ = false;
};

TEST_F(VmArrayTest, GrowthStepsAndExactResize)
{
    DynamicArray array{nullptr, 0, 0};
    std::vector<int32_t> capacities;
    for (int32_t i = 0; i < 9; ++i) {
        rig_.Call(DaPush, &array, intType_, {uint32_t(i)});
        capacities.push_back(array.capacity);
    }
    // A full array grows to the larger of the needed count and 3/2 of its capacity, rounded down:
    // 1 * 3/2 is 1, so 2 wins; 3 gives 4; 4 gives 6; 6 gives 9.
    EXPECT_EQ(capacities, (std::vector<int32_t>{1, 2, 3, 4, 6, 6, 9, 9, 9}));
    EXPECT_EQ(VmArrayRig::Ints(array), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    for (int32_t i = 0; i < 19; ++i)
        rig_.Call(DaPush, &array, intType_, {uint32_t(i)});
    EXPECT_EQ(array.capacity, 28);                         // 13, 19, 28
    rig_.Call(DaPush, &array, intType_, {0});
    EXPECT_EQ(array.capacity, 42);
    rig_.Free(array, intType_);

    DynamicArray resized{nullptr, 0, 0};
    rig_.Call(DaResize, &resized, intType_, {5});
    EXPECT_EQ(resized.capacity, 5);
    EXPECT_EQ(VmArrayRig::Ints(resized), (std::vector<int32_t>{0, 0, 0, 0, 0}));
    rig_.Call(DaResize, &resized, intType_, {6});          // grown by 3/2 from 5
    EXPECT_EQ(resized.capacity, 7);
    // A negative size counts as 0. It drops the elements but keeps the storage, so the capacity of
    // 7 is still there for the reserve below.
    rig_.Call(DaResize, &resized, intType_, {uint32_t(-3)});         // at most 0
    EXPECT_EQ(resized.count, 0);
    rig_.Call(DaReserve, &resized, intType_, {3});         // already room
    EXPECT_EQ(resized.capacity, 7);
    rig_.Call(DaPush, &resized, intType_, {1});
    rig_.Call(DaShrink, &resized, intType_, {});
    EXPECT_EQ(resized.capacity, 1);
    rig_.Call(DaReserve, &resized, intType_, {10});
    EXPECT_EQ(resized.capacity, 10);
    EXPECT_EQ(VmArrayRig::Ints(resized), std::vector<int32_t>{1});
    rig_.Call(DaPop, &resized, intType_, {});
    rig_.Call(DaPop, &resized, intType_, {});               // empty: nothing
    EXPECT_EQ(resized.count, 0);
    rig_.Free(resized, intType_);
}

TEST_F(VmArrayTest, SizesThatDoNotFitLeaveTheArrayAsItWas)
{
    DataType* big = rig_.stubs.AddType(DataType::KindStruct, 16, 4);
    DynamicArray array{nullptr, 0, 0};
    rig_.Call(DaResize, &array, big, {2});
    uint8_t* items = array.items;
    // All three counts are positive as int32_t, so the rule for negative sizes does not catch
    // them. At 16 bytes an element, 0x40000000 would wrap to 0 in 32 bits, 0x7FFFFFFF to
    // 0xFFFFFFF0, and 0x08000001 needs 0x80000010, just past the largest int32_t.
    for (uint32_t n : {0x40000000u, 0x7FFFFFFFu, 0x08000000u + 1}) {
        rig_.Call(DaResize, &array, big, {n});
        EXPECT_EQ(array.items, items) << n;
        EXPECT_EQ(array.count, 2) << n;
        EXPECT_EQ(array.capacity, 2) << n;
        rig_.Call(DaReserve, &array, big, {n});
        EXPECT_EQ(array.capacity, 2) << n;
    }
    rig_.Free(array, big);
}

TEST_F(VmArrayTest, InsertionAndRemovalByPosition)
{
    struct Case {
        NativeFunction native;
        std::vector<uint32_t> args;
        std::vector<int32_t> expected;
    };
    // Erasing index 0 unordered puts the last element in the gap, giving {30, 20}, while the
    // ordered erase shifts the rest down. Insertion accepts positions 0 to count, so 3 appends; 4
    // and -1 leave the array alone, as do erases at 3 and -1.
    const Case cases[] = {
        {DaEraseUnordered, {0}, {30, 20}},
        {DaErase, {0}, {20, 30}},
        {DaErase, {2}, {10, 20}},
        {DaErase, {3}, {10, 20, 30}},
        {DaErase, {uint32_t(-1)}, {10, 20, 30}},
        {DaEraseUnordered, {2}, {10, 20}},
        {DaInsert, {0, 5}, {5, 10, 20, 30}},
        {DaInsert, {3, 5}, {10, 20, 30, 5}},
        {DaInsert, {4, 5}, {10, 20, 30}},
        {DaInsert, {uint32_t(-1), 5}, {10, 20, 30}},
        {DaReverse, {}, {30, 20, 10}},
        {DaClear, {}, {}},
    };
    for (const Case& c : cases) {
        DynamicArray array = IntArray({10, 20, 30});
        rig_.Call(c.native, &array, intType_, c.args);
        EXPECT_EQ(VmArrayRig::Ints(array), c.expected);
        rig_.Free(array, intType_);
    }
}

TEST_F(VmArrayTest, SearchesAndSortedInsertion)
{
    DynamicArray odd = IntArray({1, 3, 5});
    struct Case {
        NativeFunction native;
        int32_t key;
        int32_t expected;
    };
    // In {1, 3, 5} the lower bound is the first index whose value is not below the key, the upper
    // bound the first above it: key 3 has upper bound 2, and key 9 has lower bound 3, the count.
    // The two find natives answer -1 for an absent key.
    for (Case c : {Case{DaLowerBound, 4, 2}, Case{DaLowerBound, 0, 0}, Case{DaLowerBound, 9, 3}, Case{DaUpperBound, 3, 2},
                   Case{DaUpperBound, 5, 3}, Case{DaUpperBound, 0, 0}, Case{DaFind, 5, 2}, Case{DaFind, 4, -1},
                   Case{DaFindSorted, 3, 1}, Case{DaFindSorted, 4, -1}, Case{DaFindSorted, 9, -1}})
        EXPECT_EQ(rig_.CallInt(c.native, &odd, intType_, {uint32_t(c.key)}), c.expected) << c.key;
    // Here the argument is an index, not a value. -1 means no position at either end, and the
    // successor of -1 is 0, so a walk can start before the first element.
    EXPECT_EQ(rig_.CallInt(DaPred, &odd, intType_, {0}), -1);
    EXPECT_EQ(rig_.CallInt(DaPred, &odd, intType_, {2}), 1);
    EXPECT_EQ(rig_.CallInt(DaSucc, &odd, intType_, {1}), 2);
    EXPECT_EQ(rig_.CallInt(DaSucc, &odd, intType_, {2}), -1);
    EXPECT_EQ(rig_.CallInt(DaSucc, &odd, intType_, {uint32_t(-1)}), 0);
    EXPECT_EQ(int32_t(rig_.Call(DaBegin, &odd, intType_, {}, 1)[0]), 0);
    rig_.Free(odd, intType_);
    DynamicArray empty{nullptr, 0, 0};
    EXPECT_EQ(int32_t(rig_.Call(DaBegin, &empty, intType_, {}, 1)[0]), -1);

    DynamicArray sorted = IntArray({1, 2, 2, 3});
    // A sorted insert goes behind its equals, so 2 lands at index 3. The unique form below answers
    // the index of the first equal element, 1, and adds nothing.
    EXPECT_EQ(rig_.CallInt(DaInsertSorted, &sorted, intType_, {2}), 3);
    EXPECT_EQ(VmArrayRig::Ints(sorted), (std::vector<int32_t>{1, 2, 2, 2, 3}));
    EXPECT_EQ(rig_.CallInt(DaInsertSortedUnique, &sorted, intType_, {2}), 1);
    EXPECT_EQ(sorted.count, 5);
    EXPECT_EQ(rig_.CallInt(DaInsertSortedUnique, &sorted, intType_, {0}), 0);
    EXPECT_EQ(VmArrayRig::Ints(sorted), (std::vector<int32_t>{0, 1, 2, 2, 2, 3}));
    rig_.Free(sorted, intType_);
}

TEST_F(VmArrayTest, HeapPopsInAscendingOrder)
{
    DynamicArray heap{nullptr, 0, 0};
    for (int32_t v : {5, 1, 4, 2})
        rig_.Call(DaPushHeap, &heap, intType_, {uint32_t(v)});
    std::vector<int32_t> popped;
    for (int32_t i = 0; i < 4; ++i)
        popped.push_back(int32_t(rig_.Call(DaPopHeap, &heap, intType_, {}, 1)[0]));
    EXPECT_EQ(popped, (std::vector<int32_t>{1, 2, 4, 5}));
    EXPECT_EQ(heap.count, 0);
    // Empty: nothing popped, the result slot keeps what the caller put there.
    EXPECT_EQ(rig_.Call(DaPopHeap, &heap, intType_, {}, 1)[0], 0u);

    // The fixed seed gives the same 300 values each run. With only 50 possible keys there must be
    // duplicates, and the heap has to return each as often as it went in.
    std::mt19937 random(5);
    std::vector<int32_t> values;
    for (int32_t i = 0; i < 300; ++i) {
        values.push_back(int32_t(random() % 50));
        rig_.Call(DaPushHeap, &heap, intType_, {uint32_t(values.back())});
    }
    std::sort(values.begin(), values.end());
    for (int32_t expected : values)
        ASSERT_EQ(int32_t(rig_.Call(DaPopHeap, &heap, intType_, {}, 1)[0]), expected);
    rig_.Free(heap, intType_);
}

TEST_F(VmArrayTest, SlicesAssignmentAndConversionFromAReference)
{
    DynamicArray abc = IntArray({'a', 'b', 'c'});
    struct Case {
        int32_t from, to;
        int32_t offset, count;
    };
    // The end is exclusive and -1 stands for the count: {1, -1} gives elements 1 and 2. Bounds
    // outside the array are pulled in, so 99 becomes 3 and a start of -4 becomes 0. An empty range
    // points at the array's first element, not at its own start.
    for (Case c : {Case{1, -1, 1, 2}, Case{0, 99, 0, 3}, Case{2, 1, 0, 0}, Case{-4, 2, 0, 2}, Case{3, 3, 0, 0}}) {
        std::vector<uint32_t> view = rig_.Call(DaSlice, &abc, 4, {uint32_t(c.from), uint32_t(c.to)}, 2);
        EXPECT_EQ(view[0], VmAddress(abc.items + 4 * c.offset)) << c.from << " " << c.to;
        EXPECT_EQ(int32_t(view[1]), c.count) << c.from << " " << c.to;
    }
    // Assigning a slice of itself changes nothing.
    ArrayRef self{abc.items + 4, 2};
    uint8_t* items = abc.items;
    // The reference covers the last two elements of the target's own block, so releasing the old
    // elements before reading the new ones would destroy the source.
    rig_.Call(DaAssign, &abc, intType_, {VmAddress(&self)});
    EXPECT_EQ(abc.items, items);
    EXPECT_EQ(VmArrayRig::Ints(abc), (std::vector<int32_t>{'a', 'b', 'c'}));

    DynamicArray other = IntArray({7, 8, 9, 10});
    ArrayRef part{other.items + 4, 3};
    rig_.Call(DaAssign, &abc, intType_, {VmAddress(&part)});
    EXPECT_EQ(VmArrayRig::Ints(abc), (std::vector<int32_t>{8, 9, 10}));

    // __da_fromaref: static frame, the new array written over slots 0-2.
    VmStack& stack = rig_.Stack();
    uint32_t* mark = stack.sp;
    // The pushes leave the type index in slot 0, the items address in slot 1 and the count in slot
    // 2. The rig's Call does not fit, as it would put a caller's this in slot 1.
    stack.Push(4);
    stack.Push(VmAddress(other.items));
    stack.Push(uint32_t(intType_->typeIndex));
    DaFromARef(&stack);
    DynamicArray made{VmPointer<uint8_t>(stack.sp[0]), int32_t(stack.sp[1]), int32_t(stack.sp[2])};
    stack.sp = mark;
    EXPECT_EQ(VmArrayRig::Ints(made), (std::vector<int32_t>{7, 8, 9, 10}));
    EXPECT_EQ(made.capacity, 4);                           // exact
    rig_.Free(made, intType_);
    rig_.Free(other, intType_);
    rig_.Free(abc, intType_);
}

TEST_F(VmArrayTest, StructWithoutComparatorSortsToNothingAndPushesUniqueAlways)
{
    DataType* plain = rig_.stubs.AddType(DataType::KindStruct, 4, 4);
    DynamicArray array{nullptr, 0, 0};
    for (uint32_t v : {3u, 1u, 2u, 1u})
        rig_.Call(DaPushUnique, &array, plain, {v});
    EXPECT_EQ(VmArrayRig::Ints(array), (std::vector<int32_t>{3, 1, 2, 1}));
    rig_.Call(DaSort, &array, plain, {});
    EXPECT_EQ(VmArrayRig::Ints(array), (std::vector<int32_t>{3, 1, 2, 1}));
    // Each search and each sorted insert answers -1 and adds nothing; the count check below would
    // show an element inserted here.
    for (NativeFunction search : {DaFind, DaLowerBound, DaUpperBound, DaFindSorted, DaInsertSorted, DaInsertSortedUnique})
        EXPECT_EQ(rig_.CallInt(search, &array, plain, {1}), -1);
    rig_.Call(DaPushHeap, &array, plain, {0});
    EXPECT_EQ(array.count, 4);
    rig_.Free(array, plain);

    // With a comparator push_unique tests for a duplicate.
    DynamicArray ints{nullptr, 0, 0};
    for (uint32_t v : {3u, 1u, 3u, 1u, 2u})
        rig_.Call(DaPushUnique, &ints, intType_, {v});
    EXPECT_EQ(VmArrayRig::Ints(ints), (std::vector<int32_t>{3, 1, 2}));
    rig_.Free(ints, intType_);
}

// Element functions run only where values cross the array's boundary; moves
// inside the array are bytes.
TEST_F(VmArrayTest, ElementFunctionsRunOnlyAtTheBoundary)
{
    DynamicArray array{nullptr, 0, 0};
    rig_.Call(DaReserve, &array, counted_, {4});
    for (uint32_t key : {4u, 2u, 3u}) {
        rig_.Call(DaPush, &array, counted_, {key, 100 + key});
        EXPECT_EQ(calls_["copy"], calls_["ctor"]);
    }
    EXPECT_EQ(calls_, (std::map<std::string, int32_t>{{"ctor", 3}, {"copy", 3}}));
    calls_.clear();
    // {4, 2, 3} becomes {3, 2, 4} and then {9, 3, 2, 4}. The one construction and the one copy
    // belong to key 9 coming in.
    rig_.Call(DaReverse, &array, counted_, {});
    rig_.Call(DaInsert, &array, counted_, {0, 9, 109});
    EXPECT_EQ(calls_, (std::map<std::string, int32_t>{{"ctor", 1}, {"copy", 1}}));
    calls_.clear();
    rig_.Call(DaErase, &array, counted_, {1});
    EXPECT_EQ(calls_, (std::map<std::string, int32_t>{{"dtor", 1}}));
    calls_.clear();
    rig_.Call(DaPush, &array, counted_, {7, 107});        // fills the reserved 4
    EXPECT_EQ(calls_, (std::map<std::string, int32_t>{{"ctor", 1}, {"copy", 1}}));
    calls_.clear();
    // Full: the storage grows, in place or into a new block where the four
    // elements are constructed, copied, and destroyed in the old one.
    uint8_t* before = array.items;
    rig_.Call(DaPush, &array, counted_, {8, 108});
    if (array.items == before)
        EXPECT_EQ(calls_, (std::map<std::string, int32_t>{{"ctor", 1}, {"copy", 1}}));
    else
        EXPECT_EQ(calls_, (std::map<std::string, int32_t>{{"ctor", 5}, {"copy", 5}, {"dtor", 4}}));
    EXPECT_EQ(array.count, 5);
    EXPECT_EQ(VmSlot::Read<uint32_t>(array.items + 32), 8u);
    calls_.clear();
    rig_.Call(DaResize, &array, counted_, {2});
    EXPECT_EQ(calls_, (std::map<std::string, int32_t>{{"dtor", 3}}));
    calls_.clear();
    rig_.Free(array, counted_);
    EXPECT_EQ(calls_, (std::map<std::string, int32_t>{{"dtor", 2}}));

    // Strings: assigned in and released out, never copied by the moves.
    const DataType* stringType = rig_.Builtin(DataType::KindString);
    DynamicArray strings{nullptr, 0, 0};
    String word("word");
    for (int32_t i = 0; i < 10; ++i)
        rig_.Call(DaPush, &strings, stringType, {VmArrayRig::Handle(word)});
    EXPECT_EQ(word.RefCount(), 11);
    rig_.Call(DaReverse, &strings, stringType, {});
    rig_.Call(DaEraseUnordered, &strings, stringType, {0});
    EXPECT_EQ(word.RefCount(), 10);
    // Nine strings grow to twelve with three empty ones, so word keeps its count of 10: nine in
    // the array and the local.
    rig_.Call(DaResize, &strings, stringType, {12});
    EXPECT_EQ(word.RefCount(), 10);
    {
        // Not a heap: the root (a "word") leaves, an empty string takes its place.
        String popped = VmArrayRig::Adopt(rig_.Call(DaPopHeap, &strings, stringType, {}, 1)[0]);
        EXPECT_EQ(popped, "word");
        EXPECT_EQ(strings.count, 11);
        EXPECT_TRUE(VmSlot::StringAt(strings.items).IsEmpty());
    }
    EXPECT_EQ(word.RefCount(), 9);
    rig_.Free(strings, stringType);
    EXPECT_EQ(word.RefCount(), 1);
}

TEST_F(VmArrayTest, ArrayOperationForEngineCodeUnderTheContextLock)
{
    ScriptContext& context = rig_.stubs.Context();
    DynamicArray array{nullptr, 0, 0};
    uint32_t element[2] = {5, 105};
    EXPECT_EQ(context.ArrayOperation(counted_, 5, &array, element, 0), 0);
    EXPECT_TRUE(lockHeldInCopy_);
    element[0] = 6;
    EXPECT_EQ(context.ArrayOperation(counted_, 5, &array, element, 0), 1);
    element[0] = 4;
    EXPECT_EQ(context.ArrayOperation(counted_, 4, &array, element, 0), 0);
    EXPECT_EQ(context.ArrayOperation(counted_, 0, &array, nullptr, 0), 3);
    uint32_t out[2] = {0, 0};
    EXPECT_EQ(context.ArrayOperation(counted_, 1, &array, out, 2), 0);
    EXPECT_EQ(out[0], 6u);
    EXPECT_EQ(context.ArrayOperation(counted_, 1, &array, out, 3), 0);   // out of range: nothing
    EXPECT_EQ(out[0], 6u);
    uint8_t* items = nullptr;
    EXPECT_EQ(context.ArrayOperation(counted_, 2, &array, &items, 0), 0);
    EXPECT_EQ(items, array.items);
    EXPECT_EQ(context.ArrayOperation(counted_, 7, &array, nullptr, 0), 0);
    EXPECT_EQ(context.ArrayOperation(counted_, 8, &array, nullptr, 0), 0);
    EXPECT_EQ(array.count, 1);
    EXPECT_EQ(VmSlot::Read<uint32_t>(array.items), 6u);
    EXPECT_EQ(context.ArrayOperation(counted_, 6, &array, nullptr, 3), 0);
    EXPECT_EQ(array.count, 3);
    EXPECT_EQ(context.ArrayOperation(counted_, 9, &array, nullptr, 0), 0);
    EXPECT_EQ(array.count, 2);
    EXPECT_EQ(context.ArrayOperation(counted_, 42, &array, nullptr, 0), 0);
    EXPECT_EQ(context.ArrayOperation(counted_, 3, &array, nullptr, 0), 0);
    EXPECT_EQ(array.count, 0);
    rig_.Free(array, counted_);
}

// An element function that changes the array whose operation runs it would
// pull the storage from under that operation: such a change does nothing,
// while reading the count or the items pointer still works.
TEST_F(VmArrayTest, AnElementFunctionCannotChangeTheArrayWhoseOperationRunsIt)
{
    struct NestedCase {
        int32_t operation;
        int32_t value;
        int32_t result;                   // of the nested operation
    };
    // Each row is an operation, its value argument and its expected answer while the outer erase
    // is running. A refused push answers -1, the other changes and the element read 0; the count
    // still reads 3 because the erased element has not been taken off yet.
    const NestedCase cases[] = {
        {5, 0, -1}, {4, 0, 0}, {6, 9, 0}, {3, 0, 0}, {7, 1, 0}, {8, 1, 0}, {9, 0, 0}, {1, 1, 0}, {0, 0, 3},
    };
    ScriptContext& context = rig_.stubs.Context();
    DynamicArray array{nullptr, 0, 0};
    const NestedCase* nested = nullptr;             // armed while set: one nested call
    int32_t nestedResult = 0;
    uint32_t nestedElement[2] = {77, 0};
    // The stub refers to locals of this test. Each round frees the array before the next begins,
    // so no element destructor is left to run once those locals are gone.
    counted_->destructorFunction = rig_.stubs.NewStub([&](VmStack*) {
        // Disarmed before the nested call, so a destructor run by that call could not start
        // another.
        const NestedCase* call = std::exchange(nested, nullptr);
        if (call != nullptr)
            nestedResult = context.ArrayOperation(counted_, call->operation, &array, nestedElement, call->value);
    });
    for (const NestedCase& nestedCase : cases) {
        SCOPED_TRACE(nestedCase.operation);
        for (uint32_t key = 1; key <= 3; ++key) {
            uint32_t element[2] = {key, 0};
            ASSERT_GE(context.ArrayOperation(counted_, 5, &array, element, 0), 0);
        }
        ASSERT_EQ(array.capacity, 3) << "full, so a nested push would move the storage";
        nested = &nestedCase;
        // No row expects 1000, so a matching answer shows that the nested call took place.
        nestedResult = 1000;
        EXPECT_EQ(context.ArrayOperation(counted_, 7, &array, nullptr, 0), 0);
        EXPECT_EQ(nestedResult, nestedCase.result);
        ASSERT_EQ(array.count, 2);
        EXPECT_EQ(VmSlot::Read<uint32_t>(array.items), 2u);
        EXPECT_EQ(VmSlot::Read<uint32_t>(array.items + 8), 3u);
        EXPECT_EQ(nestedElement[0], 77u) << "no element copied out either";
        EXPECT_EQ(context.ArrayOperation(counted_, 5, &array, nestedElement, 0), 2) << "outside, changes work again";
        rig_.Free(array, counted_);
    }
}

}  // namespace
