// The island sort (sizes descending, any count) and the router that keeps
// the calls posted from islands in island order.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/system/Core.h"
#include "engine/runtime/IslandCallRouter.h"
#include "engine/runtime/IslandSort.h"

namespace {

// Checks two parts of island stepping: a sort that orders island indices by member count, and a
// router that holds back calls posted from inside an island until the step ends. The sort cases
// build islands of given sizes, sort an index list and compare it with the standard library's
// result. The router cases bind a recording host to PostDeferredCall, run steps of Begin, Enter,
// Leave and End, and then invoke what the host received to see the order.
Array<IslandMembers> IslandsOfSizes(const std::vector<int32_t>& sizes)
{
    Array<IslandMembers> islands;
    islands.Resize(int32_t(sizes.size()));
    for (size_t i = 0; i < sizes.size(); ++i)
        islands[int32_t(i)].Resize(sizes[i]);
    return islands;
}

// The islands stay in place and only the index list is sorted. The indices are appended to order
// when the caller passes it.
std::vector<int32_t> SortedSizes(const std::vector<int32_t>& sizes, std::vector<int32_t>* order = nullptr)
{
    const Array<IslandMembers> islands = IslandsOfSizes(sizes);
    Array<int32_t> indices;
    for (int32_t i = 0; i < islands.count; ++i)
        indices.Add(i);
    // Both bounds are inclusive, so an empty list passes 0 and -1, which the sort must accept.
    SortIslandsBySize(indices, 0, indices.count - 1, islands);
    std::vector<int32_t> result;
    for (int32_t index : indices) {
        result.push_back(islands[index].count);
        if (order)
            order->push_back(index);
    }
    return result;
}

TEST(IslandSortTest, SizesComeOutDescendingWithEveryIndexOnce)
{
    uint32_t state = 7;
    // A fixed start value gives the same sizes on every run. The low 8 bits are dropped because
    // they repeat with short periods in a generator of this kind.
    auto next = [&state](int32_t range) {
        state = state * 1664525u + 1013904223u;
        return int32_t((state >> 8) % uint32_t(range));
    };
    std::vector<std::vector<int32_t>> cases = {
        {},
        {4},
        {1, 5, 3, 5},
        {1, 2, 3, 4, 5, 6, 7, 8, 9},
        std::vector<int32_t>(100000, 3),              // one run of equal sizes
    };
    std::vector<int32_t> ascending, spread;
    for (int32_t i = 0; i < 50000; ++i) {
        // 50000 values over 700 sizes make runs of 71 or 72 equal entries; sorted ascending below,
        // they are the exact reverse of the order wanted.
        ascending.push_back(i % 700);
        spread.push_back(next(40));
    }
    std::sort(ascending.begin(), ascending.end());
    cases.push_back(ascending);
    cases.push_back(spread);
    for (const std::vector<int32_t>& sizes : cases) {
        SCOPED_TRACE(sizes.size());
        std::vector<int32_t> order;
        const std::vector<int32_t> sorted = SortedSizes(sizes, &order);
        std::vector<int32_t> expected = sizes;
        std::sort(expected.begin(), expected.end(), std::greater<int32_t>());
        EXPECT_EQ(sorted, expected);
        // Equal sizes would hide an index that appears twice in place of another, so the indices
        // themselves must come out as 0 to n - 1.
        std::sort(order.begin(), order.end());
        for (size_t i = 0; i < order.size(); ++i)
            ASSERT_EQ(order[i], int32_t(i));
    }
}

// Plays the host: posted keeps calls in order of arrival, and ran fills only when they are
// invoked, so delivery and execution can be checked apart. The mutex is there because a worker
// thread posts too.
class IslandCallRouterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        PostDeferredCall.BindLambda([this](const DeferredCall& call) {
            std::lock_guard<std::mutex> lock(mutex);
            posted.push_back(call);
        });
    }
    // The bound lambda captures this fixture, so the binding must go before the fixture does.
    void TearDown() override { PostDeferredCall.Reset(); }

    DeferredCall Noting(const std::string& what)
    {
        return DeferredCall::FromLambda([this, what] { ran.push_back(what); });
    }
    // Iterates without the lock, so call it only once other threads have finished posting.
    void RunPosted()
    {
        for (const DeferredCall& call : posted)
            call.Invoke();
        posted.clear();
    }

    std::mutex mutex;
    std::vector<DeferredCall> posted;
    std::vector<std::string> ran;
};

TEST_F(IslandCallRouterTest, IslandCallsWaitAndFollowIslandOrderOthersPassAtOnce)
{
    // Copied before the router exists, to compare with the binding left after it is destroyed.
    const Delegate<void(const DeferredCall&)> host = PostDeferredCall;
    {
        IslandCallRouter router;
        router.Begin(3);
        EXPECT_TRUE(router.IsBound());
        PostDeferredCall.Invoke(Noting("main"));
        EXPECT_EQ(posted.size(), 1u) << "no island on this thread: straight to the host";

        router.Enter(2);
        PostDeferredCall.Invoke(Noting("2a"));
        PostDeferredCall.Invoke(Noting("2b"));
        // Enter applies to the calling thread: this one works in island 0 while the main thread is
        // still in island 2.
        std::thread other([&] {
            router.Enter(0);
            PostDeferredCall.Invoke(Noting("0a"));
            IslandCallRouter::Leave();
            PostDeferredCall.Invoke(Noting("worker"));
        });
        // The join makes the order fixed: "worker" has reached the host before "after" is posted.
        other.join();
        IslandCallRouter::Leave();
        PostDeferredCall.Invoke(Noting("after"));
        // Only "main", "worker" and "after" have arrived; the three island calls are still held.
        EXPECT_EQ(posted.size(), 3u);

        router.End();
        RunPosted();
        // 0a comes before 2a although it was posted later: island number decides first, then
        // posting order within the island.
        EXPECT_EQ(ran, (std::vector<std::string>{"main", "worker", "after", "0a", "2a", "2b"}));

        // The router stays bound between steps and passes calls on at once;
        // the lists were emptied, so a second step hands on only its own.
        ran.clear();
        PostDeferredCall.Invoke(Noting("between"));
        EXPECT_EQ(posted.size(), 1u);
        router.Begin(3);
        router.Enter(1);
        PostDeferredCall.Invoke(Noting("1a"));
        IslandCallRouter::Leave();
        router.End();
        RunPosted();
        EXPECT_EQ(ran, (std::vector<std::string>{"between", "1a"}));
    }
    EXPECT_TRUE(PostDeferredCall == host) << "the host's binding is back when the router goes";
}

TEST_F(IslandCallRouterTest, ANewHostBindingIsRoutedFromTheNextStepOn)
{
    std::vector<DeferredCall> second;
    Delegate<void(const DeferredCall&)> rebound;
    {
        IslandCallRouter router;
        router.Begin(1);
        // This replaces the router's own binding, so until the next Begin calls go straight to the
        // new host.
        PostDeferredCall.BindLambda([&second](const DeferredCall& call) { second.push_back(call); });
        rebound = PostDeferredCall;
        EXPECT_FALSE(router.IsBound());
        router.Begin(1);
        EXPECT_TRUE(router.IsBound());
        router.Enter(0);
        PostDeferredCall.Invoke(Noting("island"));
        IslandCallRouter::Leave();
        router.End();
        EXPECT_EQ(second.size(), 1u) << "the new binding receives the island's calls";
        EXPECT_TRUE(posted.empty());
    }
    // The router must put back the binding it took over last, not the one it found at first.
    EXPECT_TRUE(PostDeferredCall == rebound);
}

}  // namespace
