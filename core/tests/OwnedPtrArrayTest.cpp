/*
 * Checks that an array of owning pointers deletes an object exactly when its slot gives it up, by
 * watching the count of live elements.
 */
#include "core/containers/OwnedPtrArray.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "core/tests/TrackedElement.h"

namespace {

TEST(OwnedPtrArray, OverwritingRemovingAndClearingDeleteTheObjects)
{
    TrackedElement::ResetCounts();
    {
        OwnedPtrArray<TrackedElement> a;
        for (int32_t i = 0; i < 10; ++i)
            EXPECT_EQ(a.Add(std::make_unique<TrackedElement>(i)), i);
        EXPECT_EQ(TrackedElement::Live(), 10);
        a.Set(3, std::make_unique<TrackedElement>(30));
        EXPECT_EQ(TrackedElement::Live(), 10);
        EXPECT_EQ(a[3]->Value(), 30);
        a.RemoveAt(0);
        EXPECT_EQ(TrackedElement::Live(), 9);
        EXPECT_EQ(a[0]->Value(), 1);
        // Taking moves ownership out and leaves a null slot, so later elements keep their indices,
        // unlike after RemoveAt.
        std::unique_ptr<TrackedElement> taken = a.Take(1);
        EXPECT_EQ(a[1], nullptr);
        EXPECT_EQ(taken->Value(), 2);
        a.Resize(12);
        EXPECT_EQ(a[11], nullptr);
        a.Resize(4);
        EXPECT_EQ(TrackedElement::Live(), 4);   // slots 0, 2, 3 and the taken one
        a.Clear();
        EXPECT_EQ(TrackedElement::Live(), 1);
        // Leaves one object in the array so that its destructor has something to delete.
        a.Add(std::make_unique<TrackedElement>(1));
    }
    EXPECT_EQ(TrackedElement::Live(), 0);
}

}  // namespace
