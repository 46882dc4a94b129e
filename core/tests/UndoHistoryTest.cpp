/*
 * Exercises an undo history from recording to destruction: actions go into named steps, ending a
 * step puts it on a stack, and the stack is then undone, redone, trimmed, cleared or marked clean.
 * The evidence comes from an action that reports to a counter outside the history, so its calls
 * can still be read after the history has deleted it. The fixture adds a second witness, a count
 * of the stack's change notifications. Tests that need several histories, or the moment of
 * destruction, build their own.
 */
#include "core/object/UndoHistory.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Adds amount to a shared total on redo and takes it off on undo; logs every
// call and its own deletion.
struct UndoCounter {
    // Net effect of the calls so far. Dropping a step does not subtract its amount, so what
    // remains here after undoing everything shows which steps were lost.
    int32_t total = 0;
    int32_t deleted = 0;
    std::string log;
};

class AddAction : public UndoAction {
public:
    // The action keeps a reference and writes through it in its destructor, so the counter has to
    // outlive whatever owns the action.
    AddAction(UndoCounter& counter, int32_t amount) : counter_(counter), amount_(amount) {}
    ~AddAction() override { ++counter_.deleted; }
    void Redo(UndoHistory*) override
    {
        counter_.total += amount_;
        counter_.log += "+" + std::to_string(amount_);
    }
    void Undo(UndoHistory*) override
    {
        counter_.total -= amount_;
        counter_.log += "-" + std::to_string(amount_);
    }

private:
    UndoCounter& counter_;
    int32_t amount_;
};

class UndoHistoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        stack = history.GetStack();
        // The stack belongs to the history and is only borrowed here. The delegate counts calls,
        // which lets tests check that failed or empty operations stay silent.
        stack->onChange = Delegate<void()>::FromLambda([this] { ++notifications; });
    }
    // One step named after its amount, with one applied action.
    void Record(int32_t amount)
    {
        // The amount in the name lets a test tell which recorded step sits at a given index after
        // trimming.
        history.BeginStep(String::FromFormat("step %d", amount));
        history.AddAndApply(new AddAction(counter, amount));
        history.EndStep();
    }

    // Declared before the history so that it is destroyed after it: the history deletes its
    // remaining actions on destruction, and each of them increments the deleted count.
    UndoCounter counter;
    UndoHistory history;
    UndoStack* stack = nullptr;
    int32_t notifications = 0;
};

TEST_F(UndoHistoryTest, StepsUndoInReverseAndRedoInOrder)
{
    EXPECT_TRUE(history.BeginStep("Build geometry"));
    EXPECT_TRUE(history.AddAndApply(new AddAction(counter, 1)));
    EXPECT_TRUE(history.AddAndApply(new AddAction(counter, 2)));
    EXPECT_TRUE(history.Add(nullptr));                   // a no-op with an open step
    // Adding actions does not notify; the single notification comes when the step ends.
    EXPECT_EQ(notifications, 0);
    EXPECT_TRUE(history.EndStep());
    EXPECT_EQ(notifications, 1);
    EXPECT_EQ(counter.total, 3);
    EXPECT_STREQ(stack->UndoName().CStr(), "Build geometry");
    EXPECT_STREQ(stack->RedoName().CStr(), "");

    EXPECT_TRUE(stack->Undo());
    EXPECT_FALSE(stack->Undo());
    // One Undo takes back the whole step and runs its actions last to first, hence -2 before -1.
    // Redo below runs them first to last.
    EXPECT_EQ(counter.log, "+1+2-2-1");
    EXPECT_STREQ(stack->UndoName().CStr(), "");
    EXPECT_STREQ(stack->RedoName().CStr(), "Build geometry");
    EXPECT_TRUE(stack->Redo());
    EXPECT_FALSE(stack->Redo());
    EXPECT_EQ(counter.log, "+1+2-2-1+1+2");
    // Three successes notified: EndStep, one Undo and one Redo. The second Undo and second Redo
    // returned false and added nothing.
    EXPECT_EQ(notifications, 3);
}

TEST_F(UndoHistoryTest, WithoutAnOpenStepActionsAreAppliedOrDropped)
{
    // The result tells whether the action was recorded, not whether it ran: with no open step the
    // 5 is applied, then the action is deleted. Add does not apply, so the 7 below is just
    // deleted. Ownership passes to the history in both cases, even when the result is false.
    EXPECT_FALSE(history.AddAndApply(new AddAction(counter, 5)));
    EXPECT_EQ(counter.total, 5);
    EXPECT_EQ(counter.deleted, 1);
    EXPECT_FALSE(history.Add(new AddAction(counter, 7)));
    EXPECT_EQ(counter.total, 5);
    EXPECT_EQ(counter.deleted, 2);
    EXPECT_FALSE(history.EndStep());
    EXPECT_EQ(stack->GetCount(), 0);
    EXPECT_EQ(notifications, 0);
}

TEST_F(UndoHistoryTest, EmptyStepsAreNotStoredAndDiscardKeepsChanges)
{
    EXPECT_TRUE(history.BeginUnnamedStep());
    // True because a step was open, even though it held no action and was not pushed; without an
    // open step EndStep returns false.
    EXPECT_TRUE(history.EndStep());
    EXPECT_EQ(stack->GetCount(), 0);
    EXPECT_EQ(notifications, 0);

    history.BeginStep("kept");
    history.AddAndApply(new AddAction(counter, 1));
    history.BeginStep("second");                         // ends "kept" first
    EXPECT_EQ(stack->GetCount(), 1);
    history.AddAndApply(new AddAction(counter, 2));
    history.DiscardStep();                               // not undone
    EXPECT_FALSE(history.IsRecording());
    EXPECT_EQ(counter.total, 3);
    // The one deletion is the discarded action of 2. Its change stays in the total, 1 + 2 = 3, but
    // can no longer be undone.
    EXPECT_EQ(counter.deleted, 1);
    EXPECT_EQ(stack->GetCount(), 1);
    EXPECT_STREQ(stack->UndoName().CStr(), "kept");
}

TEST_F(UndoHistoryTest, PushingPastTheLimitDropsTheOldest)
{
    // One more step than the stack holds by default, so step 1 is dropped and deleted, and index 0
    // becomes step 2.
    for (int32_t i = 1; i <= 101; ++i)
        Record(i);
    EXPECT_EQ(stack->GetCount(), 100);
    EXPECT_EQ(stack->GetPosition(), 100);
    EXPECT_EQ(counter.deleted, 1);
    EXPECT_STREQ(stack->GetStep(0)->name.CStr(), "step 2");
    EXPECT_STREQ(stack->GetStep(99)->name.CStr(), "step 101");
    for (int32_t i = 0; i < 100; ++i)
        ASSERT_TRUE(stack->Undo());
    EXPECT_FALSE(stack->CanUndo());
    EXPECT_EQ(counter.total, 1);                         // only step 1's change cannot be undone

    // All 100 steps are undone here, so the position is already 0 and cannot go lower. Dropping
    // the 90 oldest, steps 2 to 91, leaves step 92 as the next to redo.
    stack->SetLimit(10);                                 // the position follows the dropped steps
    EXPECT_EQ(stack->GetCount(), 10);
    EXPECT_EQ(stack->GetPosition(), 0);
    EXPECT_STREQ(stack->RedoName().CStr(), "step 92");
}

// A limit of zero or below keeps no step, on an empty stack as on a full one,
// and a step recorded under it is dropped at once.
TEST_F(UndoHistoryTest, LimitOfZeroOrBelowKeepsNoSteps)
{
    for (const int32_t limit : {0, -1, -100}) {
        for (const int32_t recorded : {0, 3}) {
            UndoHistory own;
            UndoStack* ownStack = own.GetStack();
            UndoCounter ownCounter;
            for (int32_t i = 1; i <= recorded; ++i) {
                own.BeginStep(String());
                own.AddAndApply(new AddAction(ownCounter, i));
                own.EndStep();
            }
            ownStack->SetLimit(limit);
            EXPECT_EQ(ownStack->GetCount(), 0) << limit << " after " << recorded;
            EXPECT_EQ(ownStack->GetPosition(), 0) << limit << " after " << recorded;
            EXPECT_EQ(ownCounter.deleted, recorded) << limit << " after " << recorded;
            own.BeginStep(String());
            own.AddAndApply(new AddAction(ownCounter, 10));
            own.EndStep();
            EXPECT_EQ(ownStack->GetCount(), 0) << limit << " after " << recorded;
            EXPECT_FALSE(ownStack->CanUndo()) << limit << " after " << recorded;
            // Dropped steps are not undone. With three recorded the total is 1 + 2 + 3 + 10 = 16,
            // as 3 / 3 is 1; with none it is 10.
            EXPECT_EQ(ownCounter.total, 6 * (recorded / 3) + 10) << limit << " after " << recorded;
        }
    }
}

TEST_F(UndoHistoryTest, RecordingAfterUndoDropsTheRedoableSteps)
{
    for (int32_t i = 1; i <= 5; ++i)
        Record(i);
    // Two undos move the position from 5 to 3. The next recording deletes steps 4 and 5 before it
    // becomes the fourth step.
    stack->Undo();
    stack->Undo();
    Record(10);
    EXPECT_EQ(counter.deleted, 2);
    EXPECT_EQ(stack->GetCount(), 4);
    EXPECT_EQ(stack->GetPosition(), 4);
    EXPECT_FALSE(stack->CanRedo());
    std::string names;
    for (int32_t i = 0; i < stack->GetCount(); ++i)
        names += std::string(stack->GetStep(i)->name.CStr()) + ",";
    EXPECT_EQ(names, "step 1,step 2,step 3,step 10,");
}

TEST_F(UndoHistoryTest, RingKeepsOrderAcrossWrapAndGrowth)
{
    // Seven steps under a limit of 4 leave steps 4 to 7. The 13 recorded after the limit is raised
    // make 17, so index i must hold step i + 4.
    stack->SetLimit(4);
    for (int32_t i = 1; i <= 7; ++i)                     // wraps the ring
        Record(i);
    stack->SetLimit(100);
    for (int32_t i = 8; i <= 20; ++i)                    // grows it from a wrapped state
        Record(i);
    ASSERT_EQ(stack->GetCount(), 17);
    for (int32_t i = 0; i < 17; ++i)
        EXPECT_EQ(stack->GetStep(i)->name, String::FromFormat("step %d", i + 4));
    while (stack->Undo()) {
    }
    EXPECT_EQ(counter.total, 1 + 2 + 3);
}

TEST_F(UndoHistoryTest, CleanMarkerFollowsThePosition)
{
    // A new stack counts as clean at position 0. MarkClean moves that marker to the current
    // position, here 3, so one undo leaves it and one redo returns to it.
    EXPECT_TRUE(stack->IsClean());
    for (int32_t i = 1; i <= 3; ++i)
        Record(i);
    EXPECT_FALSE(stack->IsClean());
    stack->MarkClean();
    EXPECT_TRUE(stack->IsClean());
    stack->Undo();
    EXPECT_FALSE(stack->IsClean());
    stack->Redo();
    EXPECT_TRUE(stack->IsClean());
}

TEST_F(UndoHistoryTest, TrimmingTheSavedStateMakesTheStackUnclean)
{
    stack->SetLimit(3);
    for (int32_t i = 1; i <= 3; ++i)
        Record(i);                                       // clean position 0, full stack
    // Drops step 1 while the position stays 3. The state before step 1 was the clean one and can
    // no longer be reached.
    Record(4);
    EXPECT_FALSE(stack->IsCleanValid());
    for (int32_t i = 0; i < 3; ++i)
        stack->Undo();
    EXPECT_EQ(stack->GetPosition(), 0);
    EXPECT_FALSE(stack->IsClean());                      // position 0 is no longer the saved state

    stack->Redo();
    stack->MarkClean();                                  // saved at 1: trimming moves the marker down
    stack->Redo();
    stack->Redo();
    // Drops the oldest step again, so the marker moves from 1 to 0. Three undos from position 3
    // then arrive at the saved state.
    Record(5);
    EXPECT_TRUE(stack->IsCleanValid());
    for (int32_t i = 0; i < 3; ++i)
        stack->Undo();
    EXPECT_TRUE(stack->IsClean());
}

TEST_F(UndoHistoryTest, RecordingOverAnUndoneSaveMakesTheStackUnclean)
{
    for (int32_t i = 1; i <= 3; ++i)
        Record(i);
    stack->MarkClean();
    stack->Undo();
    stack->Undo();
    // Recorded at position 1, this drops the redoable steps and with them the saved state at 3.
    // Comparing positions alone would wrongly report clean after the next recording.
    Record(7);
    Record(8);                                           // position 3 again, but another document
    EXPECT_EQ(stack->GetPosition(), 3);
    EXPECT_FALSE(stack->IsClean());
    stack->MarkClean();
    EXPECT_TRUE(stack->IsClean());
}

TEST_F(UndoHistoryTest, ClearKeepsCleanOnlyForAnUnchangedEmptyDocument)
{
    struct Case {
        int32_t records;
        int32_t undos;
        bool markClean;
        bool cleanAfter;
    };
    // Clear always ends at position 0, so the position afterwards cannot decide cleanliness. It
    // depends on whether the stack was clean before the call, unless markClean forces it.
    const Case cases[] = {
        {2, 2, false, true},                             // back at the saved empty state
        {2, 1, false, false},
        {2, 0, false, false},
        {2, 1, true, true},
        {0, 0, false, true},
    };
    for (const Case& c : cases) {
        UndoHistory h;
        for (int32_t i = 0; i < c.records; ++i) {
            h.BeginStep("edit");
            h.AddAndApply(new AddAction(counter, 1));
            h.EndStep();
        }
        for (int32_t i = 0; i < c.undos; ++i)
            h.GetStack()->Undo();
        int32_t cleared = 0;
        // Attached after recording and undoing, so only Clear is counted. It notifies once even
        // for the case with no records.
        h.GetStack()->onChange = Delegate<void()>::FromLambda([&cleared] { ++cleared; });
        h.GetStack()->Clear(c.markClean);
        EXPECT_EQ(cleared, 1);
        EXPECT_EQ(h.GetStack()->GetCount(), 0);
        EXPECT_EQ(h.GetStack()->GetPosition(), 0);
        EXPECT_EQ(h.GetStack()->IsClean(), c.cleanAfter) << c.records << " " << c.undos << " " << c.markClean;
    }
}

TEST(UndoHistory, DestructionDeletesEverythingWithoutNotifying)
{
    // Both witnesses live outside the inner scope because they are read after the history is gone.
    UndoCounter counter;
    int32_t notifications = 0;
    {
        UndoHistory history;
        for (int32_t i = 0; i < 3; ++i) {
            history.BeginStep("edit");
            history.AddAndApply(new AddAction(counter, 1));
            history.EndStep();
        }
        history.GetStack()->Undo();
        history.BeginStep("open");
        history.AddAndApply(new AddAction(counter, 1));
        history.GetStack()->onChange = Delegate<void()>::FromLambda([&notifications] { ++notifications; });
    }
    // Two applied steps, one undone step and the action in the step still open make four
    // deletions.
    EXPECT_EQ(counter.deleted, 4);
    EXPECT_EQ(notifications, 0);
}

}  // namespace
