// Readability of memory asked of the kernel: every page of a range counts.
#include "core/os/OsMemoryProbe.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdint>

#include "core/os/OsMemory.h"

namespace {

// Three pages, the middle one without access.
class GuardedPages : public ::testing::Test {
protected:
    void SetUp() override
    {
        page = OsMemory::PageSize();
        void* p = mmap(nullptr, 3 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(p, MAP_FAILED);
        base = static_cast<uint8_t*>(p);
        ASSERT_EQ(mprotect(base + page, page, PROT_NONE), 0);
    }
    void TearDown() override { munmap(base, 3 * page); }

    size_t page = 0;
    uint8_t* base = nullptr;
};

TEST_F(GuardedPages, EveryPageOfTheRangeIsAsked)
{
    EXPECT_TRUE(OsMemory::IsReadable(base, 16));
    EXPECT_TRUE(OsMemory::IsReadable(base, ptrdiff_t(page)));
    EXPECT_FALSE(OsMemory::IsReadable(base + page, 1));
    EXPECT_FALSE(OsMemory::IsReadable(base + page - 4, 8));          // straddles into the guard
    EXPECT_FALSE(OsMemory::IsReadable(base, ptrdiff_t(3 * page)));   // the guard in the middle
    EXPECT_TRUE(OsMemory::IsReadable(base + 2 * page, ptrdiff_t(page)));
    EXPECT_TRUE(OsMemory::IsReadable(base + page, 0));
    EXPECT_FALSE(OsMemory::IsReadable(nullptr, 4));
    EXPECT_FALSE(OsMemory::IsReadable(reinterpret_cast<void*>(~uintptr_t(0) - 2), 8));   // wraps
}

}  // namespace
