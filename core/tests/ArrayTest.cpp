/*
 * Pins down how Array grows, shrinks, owns its elements and fails. Most tests compare count,
 * capacity and the items pointer directly, because the exact capacities and the reuse of storage
 * are part of what is checked. TrackedElement counts live instances, which exposes elements
 * destroyed twice or not at all. The Values helpers turn an array into a std::vector for
 * comparison with a literal list.
 */
#include "core/containers/Array.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/tests/TrackedElement.h"

namespace {

// Its defaults are not zero bits, so a Resize that merely cleared memory would be noticed.
struct WithDefaults {
    int32_t id = -1;
    float scale = 1.0f;
};

struct alignas(8) Aligned8 {
    int32_t a, b;
};

static_assert(kElementKind<int32_t> == ElementKind::Plain);
static_assert(kElementKind<WithDefaults> == ElementKind::Defaulted);
static_assert(kElementKind<TrackedElement> == ElementKind::Owning);
// An array of plain integers is still an owning element: it holds a buffer that must be released
// and cannot simply be duplicated bytewise.
static_assert(kElementKind<Array<int32_t>> == ElementKind::Owning);

std::vector<int32_t> Values(const Array<int32_t>& a) { return std::vector<int32_t>(a.begin(), a.end()); }

std::vector<int32_t> Values(const Array<TrackedElement>& a)
{
    std::vector<int32_t> v;
    for (const TrackedElement& e : a)
        v.push_back(e.Value());
    return v;
}

TEST(Array, AddingOneByOneGrowsByHalfSteps)
{
    // Capacity grows by half, rounded down, but by at least one: 4 gives 6, 6 gives 9, 9 gives 13,
    // 13 gives 19.
    const int32_t expected[] = {1, 2, 3, 4, 6, 6, 9, 9, 9, 13, 13, 13, 13, 19};
    Array<int32_t> a;
    EXPECT_EQ(a.items, nullptr);
    for (int32_t i = 0; i < int32_t(std::size(expected)); ++i) {
        EXPECT_EQ(a.Add(i * 10), i);
        EXPECT_EQ(a.capacity, expected[i]) << "after adding element " << i + 1;
    }
    for (int32_t i = 0; i < a.count; ++i)
        EXPECT_EQ(a[i], i * 10);
}

TEST(Array, GrowthRulesOfAppendSetCountAndReserve)
{
    // Where growth goes by steps, the step is repeated until the request fits. Five elements from
    // empty pass 1, 2, 3, 4 and end at 6; Grow(10) from 4 passes 6 and 9 and ends at 13. Exact
    // requests take just what was asked for.
    const int32_t five[] = {1, 2, 3, 4, 5};
    struct Case {
        const char* name;
        void (*apply)(Array<int32_t>&, const int32_t*);
        int32_t count, capacity;
    } cases[] = {
        {"Append to empty steps", [](Array<int32_t>& a, const int32_t* v) { a.Append(v, 5); }, 5, 6},
        {"SetCount on empty is exact", [](Array<int32_t>& a, const int32_t*) { a.SetCount(5); }, 5, 5},
        {"Resize on empty is exact", [](Array<int32_t>& a, const int32_t*) { a.Resize(5); }, 5, 5},
        {"SetCount with storage steps",
         [](Array<int32_t>& a, const int32_t*) { a.Reserve(4); a.SetCount(5); }, 5, 6},
        {"Reserve is exact", [](Array<int32_t>& a, const int32_t*) { a.Reserve(7); }, 0, 7},
        {"Reserve smaller keeps", [](Array<int32_t>& a, const int32_t*) { a.Reserve(7); a.Reserve(3); }, 0, 7},
        {"Grow steps from the capacity", [](Array<int32_t>& a, const int32_t*) { a.Reserve(4); a.Grow(10); }, 0, 13},
        {"ShrinkToFit", [](Array<int32_t>& a, const int32_t* v) { a.Append(v, 5); a.ShrinkToFit(); }, 5, 5},
        {"Free releases", [](Array<int32_t>& a, const int32_t* v) { a.Append(v, 5); a.Free(); }, 0, 0},
    };
    for (const Case& c : cases) {
        Array<int32_t> a;
        c.apply(a, five);
        EXPECT_EQ(a.count, c.count) << c.name;
        EXPECT_EQ(a.capacity, c.capacity) << c.name;
        // The pointer is null exactly when the capacity is 0, also after Free.
        EXPECT_EQ(a.items == nullptr, c.capacity == 0) << c.name;
    }
}

TEST(Array, NegativeCountIsZeroAndShrinkingKeepsStorage)
{
    Array<int32_t> a;
    a.SetCount(10);
    int32_t* storage = a.items;
    // A negative count succeeds and acts as 0, giving up no storage.
    EXPECT_TRUE(a.SetCount(-5));
    EXPECT_EQ(a.count, 0);
    EXPECT_EQ(a.capacity, 10);
    EXPECT_EQ(a.items, storage);
    EXPECT_TRUE(a.Resize(-1));
    EXPECT_EQ(a.capacity, 10);
}

TEST(Array, OversizedRequestsFailAndLeaveTheArrayUnchanged)
{
    Array<uint64_t> a;
    for (uint64_t v : {7u, 8u, 9u})
        a.Add(v);
    uint64_t* storage = a.items;
    // 0x20000001 * 8 bytes wraps to 8 in 32 bits.
    for (int32_t n : {int32_t(0x20000001), INT32_MAX}) {
        // Each call must refuse before it touches the array; the pointer, count and capacity are
        // compared after every round.
        EXPECT_FALSE(a.SetCapacity(n)) << n;
        EXPECT_FALSE(a.Reserve(n)) << n;
        EXPECT_FALSE(a.SetCount(n)) << n;
        EXPECT_FALSE(a.Resize(n)) << n;
        EXPECT_FALSE(a.Resize(n, 1)) << n;
        EXPECT_EQ(a.items, storage);
        EXPECT_EQ(a.count, 3);
        EXPECT_EQ(a.capacity, 3);
    }
    // The same from empty: a failed first request must not leave a count without storage behind
    // it.
    Array<uint64_t> huge;
    EXPECT_FALSE(huge.SetCount(0x20000001));
    EXPECT_EQ(huge.count, 0);
    EXPECT_EQ(huge.capacity, 0);
    EXPECT_EQ(huge.items, nullptr);
    EXPECT_EQ(a[0] + a[1] + a[2], 24u);
    // The array stays usable after the failures: the fourth element gets index 3.
    EXPECT_EQ(a.Add(10), 3);
}

TEST(Array, CallerStorageIsKeptUntilMoreIsNeededAndNeverFreed)
{
    int32_t buffer[4];
    Array<int32_t> a(buffer, 4);
    for (int32_t i = 0; i < 4; ++i)
        a.Add(i);
    // A negative capacity marks storage that belongs to the caller: -4 means four slots the array
    // may use but must not free.
    EXPECT_EQ(a.capacity, -4);
    EXPECT_TRUE(a.SetCapacity(2));
    EXPECT_TRUE(a.ShrinkToFit());
    a.SetCount(1);
    EXPECT_EQ(a.items, buffer);
    EXPECT_EQ(a.capacity, -4);
    // Empties the array but keeps the caller's buffer, so the first four Adds below fill it again.
    // The fifth moves the elements to the array's own storage, with the positive capacity 6 that
    // follows 4.
    a.Free();
    EXPECT_EQ(a.items, buffer);
    EXPECT_EQ(a.capacity, -4);
    for (int32_t i = 0; i < 5; ++i)
        a.Add(i);
    EXPECT_EQ(a.capacity, 6);
    EXPECT_NE(a.items, buffer);
    EXPECT_EQ(Values(a), (std::vector<int32_t>{0, 1, 2, 3, 4}));
}

TEST(Array, SetCountLeavesNewSlotsAndResizeInitialisesThem)
{
    Array<int32_t> a;
    a.SetCount(4);
    a.Fill(7);
    a.SetCount(0);
    a.SetCount(2);
    // The old sevens show through because SetCount writes nothing into the slots it exposes. The
    // Resize below clears the same slots.
    EXPECT_EQ(Values(a), (std::vector<int32_t>{7, 7}));
    a.SetCount(0);
    a.Resize(3);
    EXPECT_EQ(Values(a), (std::vector<int32_t>{0, 0, 0}));
    // Only the new slots, 3 and 4, take the value 9; existing elements keep theirs.
    a.Resize(5, 9);
    EXPECT_EQ(Values(a), (std::vector<int32_t>{0, 0, 0, 9, 9}));

    Array<WithDefaults> d;
    d.Resize(3);
    for (const WithDefaults& w : d) {
        EXPECT_EQ(w.id, -1);
        EXPECT_EQ(w.scale, 1.0f);
    }
    d.Add(WithDefaults{4, 2.0f});
    EXPECT_EQ(d[3].id, 4);
    EXPECT_EQ(d[3].scale, 2.0f);
}

TEST(Array, OwningElementsAreConstructedAndDestroyedOnce)
{
    TrackedElement::ResetCounts();
    {
        // The inner block destroys all three arrays before the final count of live elements is
        // taken.
        Array<TrackedElement> a;
        a.Resize(3);
        EXPECT_EQ(TrackedElement::Live(), 3);
        for (int32_t i = 0; i < 20; ++i)
            a.Add(TrackedElement(i));              // growth moves, never duplicates
        EXPECT_EQ(TrackedElement::Live(), 23);
        a.RemoveAt(0);
        EXPECT_EQ(TrackedElement::Live(), 22);
        a.Resize(5);
        // RemoveAt dropped one of the three default elements, so two of them are followed by the
        // added 0, 1 and 2.
        EXPECT_EQ(Values(a), (std::vector<int32_t>{0, 0, 0, 1, 2}));
        EXPECT_EQ(TrackedElement::Live(), 5);
        a.ShrinkToFit();
        EXPECT_EQ(a.capacity, 5);
        Array<TrackedElement> b(a);
        EXPECT_EQ(TrackedElement::Live(), 10);
        // Leaves 2 in b beside 5 in a. Assign then replaces those 5 with 2 copies, for 4 live in
        // all.
        b.Resize(2);
        a.Assign(b);
        EXPECT_EQ(Values(a), (std::vector<int32_t>{0, 0}));
        EXPECT_EQ(TrackedElement::Live(), 4);
        // Moving hands over the buffer, so no element is created or destroyed and the source ends
        // up empty.
        Array<TrackedElement> c(std::move(a));
        EXPECT_EQ(a.count, 0);
        EXPECT_EQ(a.items, nullptr);
        EXPECT_EQ(TrackedElement::Live(), 4);
        c.Clear();
        EXPECT_EQ(TrackedElement::Live(), 2);
        // Clear destroys elements but keeps storage. The 5 slots date from ShrinkToFit and came
        // through Assign and the move.
        EXPECT_EQ(c.capacity, 5);
    }
    EXPECT_EQ(TrackedElement::Live(), 0);
}

TEST(Array, AddAndAppendMayReadTheirOwnElements)
{
    Array<TrackedElement> a;
    a.Add(TrackedElement(5));
    for (int32_t i = 0; i < 6; ++i)
        a.Add(a[0]);                                // each Add grows past the old storage at some point
    EXPECT_EQ(Values(a), (std::vector<int32_t>(7, 5)));

    Array<int32_t> b;
    for (int32_t i = 0; i < 4; ++i)
        b.Add(i);
    // Seven elements do not fit in 4 slots, so the source range lies in the buffer that growth
    // gives up. The result is the index of the first appended element.
    EXPECT_EQ(b.Append(b.items + 1, 3), 4);
    EXPECT_EQ(Values(b), (std::vector<int32_t>{0, 1, 2, 3, 1, 2, 3}));
    // Growing from 9 slots to hold 20 also replaces the storage that b[2] refers to.
    b.Resize(20, b[2]);
    EXPECT_EQ(b[19], 2);
}

TEST(Array, OrderedOperations)
{
    Array<int32_t> a;
    for (int32_t v : {3, 1, 4, 1, 5})
        a.AddUnique(v);
    EXPECT_EQ(Values(a), (std::vector<int32_t>{3, 1, 4, 5}));
    // For a value already present, AddUnique returns its existing index and adds nothing.
    EXPECT_EQ(a.AddUnique(4), 2);
    EXPECT_EQ(a.IndexOf(9), -1);
    a.RemoveAt(1);
    EXPECT_EQ(Values(a), (std::vector<int32_t>{3, 4, 5}));
    a.Reverse();
    EXPECT_EQ(Values(a), (std::vector<int32_t>{5, 4, 3}));
    a.Fill(2);
    EXPECT_EQ(Values(a), (std::vector<int32_t>{2, 2, 2}));

    Array<TrackedElement> t;
    for (int32_t v : {1, 2, 3, 4})
        t.Add(TrackedElement(v));
    t.RemoveAt(1);
    t.Reverse();
    EXPECT_EQ(Values(t), (std::vector<int32_t>{4, 3, 1}));
}

TEST(Array, AssignFromEmptyKeepsStorage)
{
    Array<int32_t> a, empty;
    a.Resize(10);
    a.Assign(empty);
    EXPECT_EQ(a.count, 0);
    EXPECT_EQ(a.capacity, 10);
    a.Add(4);
    a.Add(5);
    Array<int32_t> b;
    b = a;
    EXPECT_EQ(Values(b), (std::vector<int32_t>{4, 5}));
    EXPECT_EQ(b.capacity, 2);
}

TEST(Array, SwapExchangesOwnedBuffers)
{
    Array<int32_t> a, b;
    a.Add(1);
    b.Add(2);
    b.Add(3);
    int32_t* bItems = b.items;
    a.Swap(b);
    // Comparing pointers shows that the buffers themselves changed hands, with no elements copied.
    EXPECT_EQ(a.items, bItems);
    EXPECT_EQ(Values(a), (std::vector<int32_t>{2, 3}));
    EXPECT_EQ(Values(b), (std::vector<int32_t>{1}));
}

TEST(Array, ArraysOfArraysMoveTheirInnerBuffers)
{
    Array<Array<int32_t>> outer;
    for (int32_t i = 0; i < 10; ++i) {
        Array<int32_t> inner;
        for (int32_t k = 0; k <= i; ++k)
            inner.Add(k);
        outer.Add(std::move(inner));
    }
    for (int32_t i = 0; i < 10; ++i) {
        ASSERT_EQ(outer[i].count, i + 1);
        EXPECT_EQ(outer[i].Last(), i);
    }
    outer.RemoveAt(0);
    // The one-element array is gone and the rest moved down, so the array holding 0 and 1 is now
    // first.
    EXPECT_EQ(outer[0].count, 2);
}

TEST(Array, MemoryUsage)
{
    Array<int32_t> ints;
    EXPECT_EQ(ints.MemoryUsage(), 12u + 4u);
    ints.Reserve(10);
    ints.SetCount(3);
    // Storage is counted by capacity, not by count: 10 slots of 4 bytes, 32 more for having
    // storage, and the 16 of the empty array make 88. The single byte below gives 13 + 1 + 32 =
    // 46.
    EXPECT_EQ(ints.MemoryUsage(), 88u);
    Array<uint8_t> bytes;
    EXPECT_EQ(bytes.MemoryUsage(), 13u);
    bytes.Add(1);
    EXPECT_EQ(bytes.MemoryUsage(), 46u);
    Array<Aligned8> wide;
    EXPECT_EQ(wide.MemoryUsage(), 20u);
    wide.Add(Aligned8{});
    EXPECT_EQ(wide.MemoryUsage(), 60u);
}

TEST(AlignedArray, StorageIsOn64ByteBoundaries)
{
    AlignedArray<float> a;
    for (int32_t i = 0; i < 100; ++i) {
        a.Add(float(i));
        ASSERT_EQ(uintptr_t(a.items) % 64, 0u);
    }
    // The growth steps are the same as for Array: 19, 28, 42, 63, 94, 141. Each of them has to
    // return an aligned block.
    EXPECT_EQ(a.capacity, 141);
    EXPECT_EQ(a[99], 99.0f);
}

}  // namespace
