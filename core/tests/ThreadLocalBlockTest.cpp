/*
 * Checks that a new thread's ThreadLocalBlock holds null pointers and that its writes do not reach
 * the block of the thread that started it.
 */
#include "core/threads/ThreadLocalBlock.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(ThreadLocalBlock, EachThreadStartsWithItsOwnZeroBlock)
{
    int tree = 0;
    int model = 0;
    ThreadLocalBlock& mine = ThreadLocalBlock::Current();
    mine.overrideActorTree = &tree;
    mine.currentStaticModel = &model;

    // Starts non-null, so the null checks pass only if the thread really copied its block.
    ThreadLocalBlock seen{&tree, &model};
    const ThreadLocalBlock* theirs = nullptr;
    std::thread thread([&] {
        seen = ThreadLocalBlock::Current();
        theirs = &ThreadLocalBlock::Current();
        ThreadLocalBlock::Current().overrideActorTree = &model;
    });
    thread.join();
    EXPECT_EQ(seen.overrideActorTree, nullptr);
    EXPECT_EQ(seen.currentStaticModel, nullptr);
    EXPECT_NE(theirs, &mine);
    EXPECT_EQ(mine.overrideActorTree, &tree) << "another thread's writes stay in its own block";
    EXPECT_EQ(mine.currentStaticModel, &model);
    // Otherwise this thread's block would keep pointers to dead locals.
    mine = ThreadLocalBlock{};
}

}  // namespace
