/*
 * Checks how Delegate binds, copies, moves, compares and calls its targets. Functions and lambdas
 * live in pooled, reference-counted holders that copies share, while a method binding only points
 * at the caller's object. An empty delegate uses its own address as target, so copying and moving
 * have to set that address anew. Many tests take the number of live pool elements first and
 * compare against it later, since the pools outlast a single test.
 */
#include "core/containers/Delegate.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using IntDelegate = Delegate<int(int)>;

// Adds up all shards, so the result does not depend on which shard served a binding.
int32_t LiveCount(PoolShards& pools)
{
    int32_t live = 0;
    for (uint32_t i = 0; i < Pool::kShardCount; ++i)
        live += pools.Shard(i).LiveCount();
    return live;
}

int32_t Strong(const IntDelegate& d) { return RefCounted::StrongCount(d.OwnedHolder()); }

int Twice(int x) { return 2 * x; }

// A capture that owns memory and counts its releases (moved-from copies own nothing).
struct OwnedResource {
    // Moving sets the source's `releases` to null, so one resource adds one release however often
    // it is moved. The deleted copy constructor makes a lambda that captures it move-only.
    explicit OwnedResource(int* releases) : releases(releases), memory(std::make_unique<int>(5)) {}
    OwnedResource(OwnedResource&& other) noexcept
        : releases(std::exchange(other.releases, nullptr)), memory(std::move(other.memory)) {}
    OwnedResource(const OwnedResource& other) = delete;
    ~OwnedResource()
    {
        if (releases)
            ++*releases;
    }
    int* releases;
    std::unique_ptr<int> memory;
};

TEST(Delegate, EmptyCallsReturnTheDefaultValue)
{
    // Calling an empty delegate is allowed: it returns the zero value of its result type, and with
    // a void result it does nothing.
    EXPECT_EQ(Delegate<int(int)>().Invoke(3), 0);
    EXPECT_FALSE(Delegate<bool()>().Invoke());
    EXPECT_EQ(Delegate<float(int, int, int, int, int)>().Invoke(1, 2, 3, 4, 5), 0.0f);
    EXPECT_EQ(Delegate<void*(const std::string&)>().Invoke("x"), nullptr);
    Delegate<void(int, int, int)>().Invoke(1, 2, 3);

    IntDelegate d;
    EXPECT_TRUE(d.IsEmpty());
    EXPECT_EQ(d.Target(), &d);
}

TEST(Delegate, TwoEmptyDelegatesCompareUnequal)
{
    IntDelegate a, b;
    // Each empty delegate targets itself, so two of them have different targets, while one
    // compared with itself is equal.
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(a == a);
}

TEST(Delegate, CopyOfEmptyStaysEmptyAndTargetsItself)
{
    IntDelegate source, destination;
    destination.BindFunction(&Twice);
    // Copying the target pointer as it is would leave the destination pointing at `source`. It
    // must point at itself, and the earlier function binding must be gone.
    destination = source;
    EXPECT_TRUE(destination.IsEmpty());
    EXPECT_EQ(destination.Target(), &destination);
    IntDelegate constructed(source);
    EXPECT_EQ(constructed.Target(), &constructed);
    EXPECT_EQ(constructed.Invoke(1), 0);
}

TEST(Delegate, ConstructEmptyFillsRawStorage)
{
    // Plain bytes with the right alignment, so no constructor has run before ConstructEmpty. For
    // the same reason no destructor runs by itself, and the loop calls each one by hand.
    alignas(IntDelegate) unsigned char storage[3 * sizeof(IntDelegate)];
    auto* delegates = reinterpret_cast<IntDelegate*>(storage);
    IntDelegate::ConstructEmpty(delegates, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(delegates[i].Target(), &delegates[i]);
        EXPECT_EQ(delegates[i].Invoke(i), 0);
        delegates[i].~IntDelegate();
    }
}

TEST(Delegate, FunctionHolderCountsFollowCopiesAndReturnToThePool)
{
    PoolShards& pools = FuncWrapper<int(int)>::Pools();
    int32_t before = LiveCount(pools);
    {
        IntDelegate a;
        ASSERT_TRUE(a.BindFunction(&Twice));
        EXPECT_EQ(a.Invoke(21), 42);
        EXPECT_EQ(Strong(a), 1);
        EXPECT_EQ(LiveCount(pools), before + 1);
        {
            // Three delegates share one holder: the strong count rises to 3, while the pool still
            // has just one more live element than before.
            IntDelegate b = a;
            IntDelegate c;
            c = b;
            EXPECT_EQ(Strong(a), 3);
            EXPECT_EQ(b.OwnedHolder(), a.OwnedHolder());
            EXPECT_EQ(c.Target(), a.Target());
            EXPECT_TRUE(a == c);
            EXPECT_EQ(c.Invoke(4), 8);
        }
        EXPECT_EQ(Strong(a), 1);
        // Self-assignment must not release the only reference before taking it again.
        a = a;
        EXPECT_EQ(Strong(a), 1);
        EXPECT_EQ(a.Invoke(1), 2);
    }
    EXPECT_EQ(LiveCount(pools), before);
}

TEST(Delegate, RebindingAndResetReleaseTheOldHolder)
{
    PoolShards& pools = FuncWrapper<int(int)>::Pools();
    int32_t before = LiveCount(pools);
    IntDelegate a;
    a.BindFunction(&Twice);
    // The second binding takes a new holder and gives the first one back, so the live count ends
    // one above the start and not two.
    a.BindFunction(&Twice);
    EXPECT_EQ(LiveCount(pools), before + 1);
    a.Reset();
    EXPECT_EQ(LiveCount(pools), before);
    EXPECT_TRUE(a.IsEmpty());
    EXPECT_EQ(a.Target(), &a);
    EXPECT_EQ(a.Invoke(5), 0);
}

TEST(Delegate, SeparateBindingsOfOneFunctionAreUnequal)
{
    // Every binding creates its own holder, and equality goes by holder, not by the function
    // inside it.
    IntDelegate a = IntDelegate::FromFunction(&Twice);
    IntDelegate b = IntDelegate::FromFunction(&Twice);
    EXPECT_FALSE(a == b);
}

TEST(Delegate, LambdaCapturesAreDestroyedExactlyOnce)
{
    int releases = 0;
    // The lambda holds a move-only resource with the value 5 and a text of 100 characters, so
    // Invoke(1) gives 1 + 5 + 100 = 106. After the binding, the local lambda holds a moved-from
    // resource that no longer counts.
    auto lambda = [resource = OwnedResource(&releases), text = std::string(100, 'x')](int x) {
        return x + *resource.memory + static_cast<int>(text.size());
    };
    PoolShards& pools = LambdaWrapper<decltype(lambda)>::Pools();
    int32_t before = LiveCount(pools);
    {
        IntDelegate a;
        ASSERT_TRUE(a.BindLambda(std::move(lambda)));
        EXPECT_EQ(releases, 0);
        IntDelegate b = a;
        IntDelegate c;
        c = b;
        EXPECT_EQ(Strong(a), 3);
        EXPECT_EQ(b.Invoke(1), 106);
        EXPECT_EQ(LiveCount(pools), before + 1);
        a.Reset();
        b.Reset();
        // Two of three owners are gone, but `c` still holds the captures. They are destroyed when
        // it leaves the scope.
        EXPECT_EQ(releases, 0);
        EXPECT_EQ(c.Invoke(0), 105);
    }
    EXPECT_EQ(releases, 1);
    EXPECT_EQ(LiveCount(pools), before);
}

TEST(Delegate, EachLambdaBindingPlaceHasItsOwnPools)
{
    // Each lambda expression has its own type, even with the same signature, so LambdaWrapper is
    // instantiated separately and gets separate pools.
    auto first = [](int x) { return x; };
    auto second = [](int x) { return -x; };
    PoolShards& firstPools = LambdaWrapper<decltype(first)>::Pools();
    PoolShards& secondPools = LambdaWrapper<decltype(second)>::Pools();
    EXPECT_NE(&firstPools, &secondPools);
    EXPECT_STREQ(firstPools.Shard(0).Name(), "LambdaWrapper");
    EXPECT_STREQ(FuncWrapper<int(int)>::Pools().Shard(0).Name(), "FuncWrapper");
    EXPECT_EQ(FuncWrapper<int(int)>::Pools().Shard(0).ElementSize(), sizeof(FuncWrapper<int(int)>));
    EXPECT_EQ(FuncWrapper<int(int)>::Pools().Shard(0).ElementsPerBlock(), 16u);
    EXPECT_EQ(IntDelegate::FromLambda(second).Invoke(3), -3);
}

TEST(Delegate, MutableLambdaKeepsItsStateAcrossCopies)
{
    // The captured `n` lives in the shared holder, not in the delegate. The call through the copy
    // therefore continues from 2 and returns 2 + 3 = 5.
    IntDelegate counter = IntDelegate::FromLambda([n = 0](int step) mutable { return n += step; });
    IntDelegate copy = counter;
    EXPECT_EQ(counter.Invoke(2), 2);
    EXPECT_EQ(copy.Invoke(3), 5);
}

TEST(Delegate, VoidDelegateDropsTheLambdaResult)
{
    int calls = 0;
    Delegate<void()> d = Delegate<void()>::FromLambda([&calls] { return ++calls; });
    d.Invoke();
    EXPECT_EQ(calls, 1);
}

struct BoundCounter {
    int Add(int x) { return total += x; }
    int Peek(int x) const { return total + x; }
    int total = 0;
};

TEST(Delegate, BoundToAnObjectCopiesAsNonOwning)
{
    BoundCounter counter;
    // The delegate keeps only the object's address, so the object must outlive it and its copies.
    IntDelegate a = IntDelegate::FromMethod(&counter, &BoundCounter::Add);
    EXPECT_FALSE(a.IsEmpty());
    EXPECT_EQ(a.OwnedHolder(), nullptr);
    EXPECT_EQ(a.Target(), &counter);

    IntDelegate b;
    b = a;
    EXPECT_EQ(b.Target(), &counter);
    EXPECT_EQ(b.OwnedHolder(), nullptr);
    EXPECT_TRUE(a == b);
    // Both delegates act on the same counter: 3 through `b`, then 3 + 4 = 7 through `a`. Peek
    // below then sees 7 + 1 = 8.
    EXPECT_EQ(b.Invoke(3), 3);
    EXPECT_EQ(a.Invoke(4), 7);

    IntDelegate peek;
    peek.BindMethod(&counter, &BoundCounter::Peek);
    EXPECT_EQ(peek.Invoke(1), 8);
    // Same object but a different method, so the two are unequal; the check below has the same
    // method on a different object.
    EXPECT_FALSE(peek == a);

    BoundCounter other;
    IntDelegate elsewhere = IntDelegate::FromMethod(&other, &BoundCounter::Add);
    EXPECT_FALSE(elsewhere == a);
}

// A move hands the holder over without a count change and leaves the
// source empty, targeting itself; bound and empty delegates move their
// self-references along.
TEST(Delegate, MovesHandOverTheHolderAndEmptyTheSource)
{
    PoolShards& pools = FuncWrapper<int(int)>::Pools();
    const int32_t before = LiveCount(pools);
    {
        IntDelegate a;
        ASSERT_TRUE(a.BindFunction(&Twice));
        // Remembered to show that the same holder travels from `a` to `b` and then to `c`.
        RefCounted* holder = a.OwnedHolder();
        IntDelegate b(std::move(a));
        EXPECT_EQ(b.OwnedHolder(), holder);
        EXPECT_EQ(Strong(b), 1);
        EXPECT_EQ(b.Invoke(5), 10);
        EXPECT_TRUE(a.IsEmpty());
        EXPECT_EQ(a.Target(), &a);
        EXPECT_EQ(a.Invoke(5), 0);

        IntDelegate c;
        ASSERT_TRUE(c.BindFunction(&Twice));
        EXPECT_EQ(LiveCount(pools), before + 2);
        c = std::move(b);                 // c's own holder goes back to the pool
        EXPECT_EQ(LiveCount(pools), before + 1);
        EXPECT_EQ(c.OwnedHolder(), holder);
        EXPECT_EQ(Strong(c), 1);
        EXPECT_TRUE(b.IsEmpty());
        // A self-move must keep the binding, although a move normally empties its source.
        c = std::move(c);
        EXPECT_EQ(c.Invoke(2), 4);
    }
    EXPECT_EQ(LiveCount(pools), before);

    BoundCounter counter;
    IntDelegate bound = IntDelegate::FromMethod(&counter, &BoundCounter::Add);
    IntDelegate moved(std::move(bound));
    EXPECT_EQ(moved.Target(), &counter);
    EXPECT_EQ(moved.OwnedHolder(), nullptr);
    EXPECT_FALSE(moved.IsEmpty());
    EXPECT_EQ(moved.Invoke(3), 3);
    EXPECT_TRUE(bound.IsEmpty());

    IntDelegate empty;
    IntDelegate fromEmpty(std::move(empty));
    EXPECT_TRUE(fromEmpty.IsEmpty());
    EXPECT_EQ(fromEmpty.Target(), &fromEmpty);
}

// Methods reached through a virtual base and through a second base.
struct Root {
    virtual ~Root() = default;
    virtual int Value(int x) { return x + base; }
    int base = 100;
};
struct Left : virtual Root {
    int left = 1;
};
struct Right : virtual Root {
    int right = 2;
};
struct Extra {
    virtual ~Extra() = default;
    int Scaled(int x) { return x * scale; }
    int scale = 3;
};
struct Diamond : Left, Right, Extra {
    int Value(int x) override { return x + base + left + right; }
};

TEST(Delegate, MemberFunctionsThroughVirtualAndSecondBases)
{
    // Value is bound through Root but must reach the override: 10 + 100 + 1 + 2 = 113. C++ does
    // not convert a member pointer of a virtual base to the derived class, so the object has to be
    // addressed as its Root part.
    Diamond object;
    IntDelegate virtualCall = IntDelegate::FromMethod(&object, &Root::Value);
    EXPECT_EQ(virtualCall.Invoke(10), 113);
    // `&Diamond::Scaled` has the type of a member of Extra, which does not lie at the start of the
    // object. The pointer must be shifted to that part for `scale` to read 3, giving 5 * 3 = 15.
    IntDelegate secondBase = IntDelegate::FromMethod(&object, &Diamond::Scaled);
    EXPECT_EQ(secondBase.Invoke(5), 15);
    IntDelegate copy = secondBase;
    EXPECT_EQ(copy.Invoke(2), 6);
}

TEST(Delegate, CopiesOnSeveralThreadsShareOneHolder)
{
    // The threads copy and destroy delegates that share one holder, so its count changes
    // concurrently. Each thread adds only to its own sum, 2000 times 0 + 1, and the sums are read
    // after the joins. A lost count update would show in the final strong count.
    IntDelegate shared = IntDelegate::FromLambda([](int x) { return x + 1; });
    std::vector<std::thread> threads;
    std::vector<int> sums(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&shared, &sums, t] {
            for (int i = 0; i < 2000; ++i) {
                IntDelegate copy = shared;
                sums[t] += copy.Invoke(0);
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    for (int sum : sums)
        EXPECT_EQ(sum, 2000);
    EXPECT_EQ(Strong(shared), 1);
}

}  // namespace
