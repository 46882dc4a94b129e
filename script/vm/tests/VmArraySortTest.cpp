// __da_sort: ascending order for every comparator kind, and robustness for
// comparators that are no order at all (NaN among floats, a script __cmp
// answering at random): the result is always a permutation of the
// elements. A __cmp that sorts another array leaves the outer sort correct.
// The searches and sorted insertion compare by every element kind as well.
#include <algorithm>
#include <array>
#include <bit>
#include <functional>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "script/vm/VmSlots.h"
#include "script/vm/tests/VmArrayTestSupport.h"
#include "script/vm/tests/VmBuiltinTestSupport.h"

namespace {

using namespace VmNativeOp;

class VmArraySortTest : public ::testing::Test {
protected:
    template <typename T>
    DynamicArray Fill(const DataType* type, const std::vector<T>& values)
    {
        DynamicArray array{nullptr, 0, 0};
        const size_t bytes = values.size() * sizeof(T);
        rig_.Call(DaResize, &array, type, {uint32_t(bytes / size_t(type->size))});
        std::memcpy(array.items, values.data(), bytes);
        return array;
    }
    // The array's bytes as values of T.
    template <typename T>
    static std::vector<T> Read(const DynamicArray& array, const DataType* type)
    {
        std::vector<T> values(size_t(array.count) * size_t(type->size) / sizeof(T));
        std::memcpy(values.data(), array.items, values.size() * sizeof(T));
        return values;
    }
    // Pointer and delegate kinds get records of their own: the compiler's
    // builtin records of those kinds are shared by their (empty) name.
    template <typename T>
    void ExpectSortedLike(int32_t kind, std::vector<T> values)
    {
        const DataType* type = kind == DataType::KindStrongPtr ? rig_.stubs.AddType(kind, 4, 4) : rig_.Builtin(kind);
        DynamicArray array = Fill(type, values);
        rig_.Call(DaSort, &array, type, {});
        std::sort(values.begin(), values.end());
        EXPECT_EQ(Read<T>(array, type), values) << DataType::KindName(kind);
        rig_.Free(array, type);
    }

    // The searches against std's on a sorted vector, for each key: the key's
    // bytes lie in the argument words as the VM passes an element.
    template <typename T>
    void ExpectSearchesLike(int32_t kind, const std::vector<T>& values, const std::vector<T>& keys)
    {
        const DataType* type = kind == DataType::KindDelegate ? rig_.stubs.AddType(kind, 8, 4) : rig_.Builtin(kind);
        ASSERT_TRUE(std::is_sorted(values.begin(), values.end()));
        DynamicArray array = Fill(type, values);
        for (const T& key : keys) {
            std::vector<uint32_t> words((sizeof(T) + 3) / 4, 0);
            std::memcpy(words.data(), &key, sizeof(T));
            const auto lower = std::lower_bound(values.begin(), values.end(), key) - values.begin();
            const auto upper = std::upper_bound(values.begin(), values.end(), key) - values.begin();
            const auto found = std::find(values.begin(), values.end(), key);
            const int32_t expectedFind = found == values.end() ? -1 : int32_t(found - values.begin());
            const int32_t expectedSorted = lower < upper ? int32_t(lower) : -1;
            SCOPED_TRACE(testing::Message() << DataType::KindName(kind) << " key word " << words[0]);
            EXPECT_EQ(rig_.CallInt(DaLowerBound, &array, type, words), lower);
            EXPECT_EQ(rig_.CallInt(DaUpperBound, &array, type, words), upper);
            EXPECT_EQ(rig_.CallInt(DaFind, &array, type, words), expectedFind);
            EXPECT_EQ(rig_.CallInt(DaFindSorted, &array, type, words), expectedSorted);
            DynamicArray grown = Fill(type, values);
            EXPECT_EQ(rig_.CallInt(DaInsertSorted, &grown, type, words), upper);
            std::vector<T> inserted = values;
            inserted.insert(inserted.begin() + upper, key);
            EXPECT_EQ(Read<T>(grown, type), inserted);
            rig_.Free(grown, type);
        }
        rig_.Free(array, type);
    }

    VmLeakGuard leaks_;
    VmArrayRig rig_;
    std::mt19937 random_{77};
};

TEST_F(VmArraySortTest, ConsistentComparatorsGiveAscendingOrder)
{
    std::vector<int32_t> ints;
    std::vector<uint32_t> words;
    std::vector<int64_t> longs;
    std::vector<uint64_t> ulongs;
    std::vector<int16_t> shorts;
    std::vector<uint8_t> bytes;
    std::vector<double> doubles;
    for (int32_t i = 0; i < 2000; ++i) {
        const uint32_t r = random_();
        ints.push_back(int32_t(r));
        words.push_back(r | (i % 2 ? 0x80000000u : 0));    // addresses above 2 GiB sort after the rest
        longs.push_back(int64_t(uint64_t(r) << 32 | random_()));
        ulongs.push_back(uint64_t(r) << 33 | random_());
        shorts.push_back(int16_t(r));
        bytes.push_back(uint8_t(r));
        doubles.push_back(double(int32_t(r)) / 7.0);
    }
    ExpectSortedLike(DataType::KindInt, ints);
    ExpectSortedLike(DataType::KindUInt, words);
    ExpectSortedLike(DataType::KindStrongPtr, words);
    ExpectSortedLike(DataType::KindLong, longs);
    ExpectSortedLike(DataType::KindULong, ulongs);
    ExpectSortedLike(DataType::KindShort, shorts);
    ExpectSortedLike(DataType::KindByte, bytes);
    ExpectSortedLike(DataType::KindDouble, doubles);

    // Strings by bytes, a proper prefix first; the sort moves handles only.
    const DataType* stringType = rig_.Builtin(DataType::KindString);
    std::vector<String> texts = {String("pear"), String("apple"), String("app"), String(), String("\xC3\xA9"), String("b")};
    DynamicArray array{nullptr, 0, 0};
    for (const String& text : texts)
        rig_.Call(DaPush, &array, stringType, {VmArrayRig::Handle(text)});
    rig_.Call(DaSort, &array, stringType, {});
    std::vector<std::string> sorted;
    for (int32_t i = 0; i < array.count; ++i)
        sorted.push_back(VmSlot::StringAt(array.items + 4 * i).CStr());
    EXPECT_EQ(sorted, (std::vector<std::string>{"", "app", "apple", "b", "pear", "\xC3\xA9"}));
    EXPECT_EQ(texts[0].RefCount(), 2);
    rig_.Free(array, stringType);

    // Delegates: object words, then function words, both unsigned.
    const DataType* delegateType = rig_.stubs.AddType(DataType::KindDelegate, 8, 4);
    DynamicArray delegates = Fill<uint32_t>(delegateType, {0x90000000u, 8, 0x10, 4, 0x90000000u, 2, 0x10, 0x80000000u});
    rig_.Call(DaSort, &delegates, delegateType, {});
    EXPECT_EQ(Read<uint32_t>(delegates, delegateType),
              (std::vector<uint32_t>{0x10, 4, 0x10, 0x80000000u, 0x90000000u, 2, 0x90000000u, 8}));
    rig_.Free(delegates, delegateType);
}

// Each kind compares as its own type: bytes and ushorts above the signed
// range, negative sbytes, shorts, longs and reals, unsigned words with the
// top bit, and delegates by object word, then function word.
TEST_F(VmArraySortTest, SearchesAndSortedInsertionCompareByTheElementKind)
{
    ExpectSearchesLike<uint8_t>(DataType::KindByte, {1, 100, 200, 200, 250}, {0, 100, 150, 200, 255});
    ExpectSearchesLike<int8_t>(DataType::KindSByte, {-128, -5, 0, 7, 127}, {-128, -6, -5, 1, 127});
    ExpectSearchesLike<int16_t>(DataType::KindShort, {-30000, -1, 0, 300, 300}, {-30001, -1, 2, 300, 301});
    ExpectSearchesLike<uint16_t>(DataType::KindUShort, {2, 40000, 65535}, {1, 2, 39999, 40000, 65535});
    ExpectSearchesLike<uint32_t>(DataType::KindUInt, {5, 0x7fffffffu, 0x80000000u, 0xfffffff0u},
                                 {0, 5, 0x80000000u, 0x90000000u, 0xffffffffu});
    ExpectSearchesLike<int64_t>(DataType::KindLong, {-(int64_t(1) << 40), -1, 4, int64_t(1) << 32},
                                {-(int64_t(1) << 41), -1, 0, 4, int64_t(1) << 32, int64_t(1) << 33});
    ExpectSearchesLike<uint64_t>(DataType::KindULong, {1, uint64_t(1) << 32, uint64_t(1) << 63},
                                 {0, uint64_t(1) << 32, uint64_t(3) << 62, ~uint64_t(0)});
    ExpectSearchesLike<float>(DataType::KindFloat, {-2.5f, -0.5f, 1.0f, 1.0f, 1e20f}, {-3.0f, -0.5f, 0.0f, 1.0f, 1e30f});
    ExpectSearchesLike<double>(DataType::KindDouble, {-1e300, -0.25, 0.5, 3.0}, {-1e301, -0.25, 0.0, 3.0, 4.0});
    const std::vector<std::array<uint32_t, 2>> delegates = {{0x10, 4}, {0x10, 0x80000000u}, {0x90000000u, 2}};
    ExpectSearchesLike<std::array<uint32_t, 2>>(
        DataType::KindDelegate, delegates,
        {{0x10, 4}, {0x10, 5}, {0x10, 0x90000000u}, {0x90000000u, 1}, {0x90000000u, 2}, {0xa0000000u, 0}});
}

TEST_F(VmArraySortTest, FloatsWithNaNsComeOutAsAPermutation)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int32_t round = 0; round < 20; ++round) {
        std::vector<float> values;
        for (int32_t i = 0; i < 500; ++i)
            values.push_back(random_() % 5 == 0 ? nan : float(int32_t(random_() % 1000) - 500));
        const DataType* type = rig_.Builtin(DataType::KindFloat);
        DynamicArray array = Fill(type, values);
        rig_.Call(DaSort, &array, type, {});
        std::vector<float> out = Read<float>(array, type);
        auto bits = [](std::vector<float> v) {
            std::vector<uint32_t> b;
            for (float f : v)
                b.push_back(std::bit_cast<uint32_t>(f));
            std::sort(b.begin(), b.end());
            return b;
        };
        EXPECT_EQ(bits(out), bits(values));
        rig_.Free(array, type);
    }
    // Without NaNs the order is ascending.
    ExpectSortedLike(DataType::KindFloat, std::vector<float>{3.5f, -1.0f, 0.0f, 2.25f, -7.0f, 3.5f});
}

// A struct {key, serial} whose __cmp is given by the test.
class VmScriptSortTest : public VmArraySortTest {
protected:
    void SetUp() override
    {
        type_ = rig_.stubs.AddType(DataType::KindStruct, 8, 4);
        type_->cmpFunction = rig_.stubs.NewStub([this](VmStack* stack) {
            const int32_t a = VmSlot::Read<int32_t>(VmPointer<void>(stack->sp[2]));
            const int32_t b = VmSlot::Read<int32_t>(VmPointer<void>(stack->sp[3]));
            stack->sp[4] = uint32_t(compare_(a, b, stack));
        });
    }
    DynamicArray Records(int32_t n)
    {
        std::vector<uint32_t> words;
        for (int32_t i = 0; i < n; ++i) {
            words.push_back(random_() % 100);
            words.push_back(uint32_t(i));
        }
        return Fill(type_, words);
    }
    void Reshuffle(DynamicArray& array)
    {
        for (int32_t i = 0; i < array.count; ++i)
            VmSlot::Write<int32_t>(array.items + 8 * i, int32_t(random_() % 100));
    }
    static std::vector<uint32_t> Serials(const DynamicArray& array)
    {
        std::vector<uint32_t> serials;
        for (int32_t i = 0; i < array.count; ++i)
            serials.push_back(VmSlot::Read<uint32_t>(array.items + 8 * i + 4));
        std::sort(serials.begin(), serials.end());
        return serials;
    }

    DataType* type_ = nullptr;
    std::function<int32_t(int32_t, int32_t, VmStack*)> compare_;
};

TEST_F(VmScriptSortTest, RandomAnswersKeepEveryElement)
{
    compare_ = [this](int32_t, int32_t, VmStack*) { return int32_t(random_() % 3) - 1; };
    for (int32_t n : {1, 7, 64, 1000}) {
        DynamicArray array = Records(n);
        rig_.Call(DaSort, &array, type_, {});
        std::vector<uint32_t> all(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i)
            all[size_t(i)] = uint32_t(i);
        EXPECT_EQ(Serials(array), all) << n;
        rig_.Free(array, type_);
    }
    compare_ = [](int32_t a, int32_t b, VmStack*) { return (a > b) - (a < b); };
    DynamicArray array = Records(500);
    rig_.Call(DaSort, &array, type_, {});
    for (int32_t i = 1; i < array.count; ++i)
        ASSERT_LE(VmSlot::Read<int32_t>(array.items + 8 * (i - 1)), VmSlot::Read<int32_t>(array.items + 8 * i));
    rig_.Free(array, type_);
}

// Each comparison of the outer sort sorts another array of the same type:
// the comparator travels with each sort, so the inner sorts do not disturb it.
TEST_F(VmScriptSortTest, AComparatorThatSortsAnotherArray)
{
    DynamicArray inner = Records(20);
    int32_t depth = 0;
    int32_t innerSorts = 0;
    compare_ = [&](int32_t a, int32_t b, VmStack*) {
        if (depth == 0) {
            ++depth;
            Reshuffle(inner);
            rig_.Call(DaSort, &inner, type_, {});
            ++innerSorts;
            --depth;
        }
        return (a > b) - (a < b);
    };
    DynamicArray outer = Records(300);
    rig_.Call(DaSort, &outer, type_, {});
    for (int32_t i = 1; i < outer.count; ++i)
        ASSERT_LE(VmSlot::Read<int32_t>(outer.items + 8 * (i - 1)), VmSlot::Read<int32_t>(outer.items + 8 * i));
    for (int32_t i = 1; i < inner.count; ++i)
        ASSERT_LE(VmSlot::Read<int32_t>(inner.items + 8 * (i - 1)), VmSlot::Read<int32_t>(inner.items + 8 * i));
    EXPECT_GT(innerSorts, 300);
    rig_.Free(outer, type_);
    rig_.Free(inner, type_);
}

// A __cmp that grows the array under sort: the sort stops rather than
// touch elements that moved.
TEST_F(VmScriptSortTest, AComparatorThatChangesTheArrayStopsTheSort)
{
    DynamicArray array = Records(100);
    int32_t calls = 0;
    compare_ = [&](int32_t a, int32_t b, VmStack*) {
        if (++calls == 10)
            for (int32_t i = 0; i < 200; ++i)
                rig_.Call(DaPush, &array, type_, {1000, 1000});
        return (a > b) - (a < b);
    };
    rig_.Call(DaSort, &array, type_, {});
    EXPECT_EQ(calls, 10);
    EXPECT_EQ(array.count, 300);
    EXPECT_EQ(rig_.CallInt(DaFind, &array, type_, {1000, 0}), 100);   // searches still run afterwards
    rig_.Free(array, type_);
}

}  // namespace
