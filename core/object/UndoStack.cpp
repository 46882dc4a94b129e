/*
 * Keeps recorded steps in a ring buffer with a cursor, position_, that splits them: the position_
 * oldest are applied, the others are undone and wait for Redo. Push cuts off the undone steps,
 * takes ownership of the new one and trims the ring to the limit. cleanPosition_ is the cursor
 * value at the last clean mark and counts only while cleanValid_ holds. Both positions count from
 * the oldest step, so dropping that step moves them down.
 */
#include "core/object/UndoHistory.h"

UndoStep::~UndoStep()
{
    for (UndoAction* action : actions)
        delete action;
}

void UndoStep::Undo()
{
    // Backwards, because a later action may build on what an earlier one did.
    for (int32_t i = actions.count - 1; i >= 0; --i)
        actions[i]->Undo(owner);
}

void UndoStep::Redo()
{
    for (UndoAction* action : actions)
        action->Redo(owner);
}

UndoStack::~UndoStack()
{
    onChange.Reset();
    DeleteAll();
}

const UndoStep* UndoStack::GetStep(int32_t i) const
{
    // Callers may pass an index just outside the range: UndoName asks for -1 when nothing is
    // applied, and gets null.
    return i >= 0 && i < count_ ? ring_[(head_ + i) % ring_.count] : nullptr;
}

void UndoStack::DeleteAll()
{
    for (int32_t i = 0; i < count_; ++i)
        delete StepAt(i);
    ring_.Free();
    head_ = tail_ = count_ = 0;
}

void UndoStack::DropNewest()
{
    delete ring_[tail_];
    ring_[tail_] = nullptr;
    // Steps back with a wrap: from slot 0 of a ring of 6 the newest step is in slot 5.
    tail_ = tail_ == 0 ? ring_.count - 1 : tail_ - 1;
    if (--count_ == 0)
        DeleteAll();
}

void UndoStack::DropOldest()
{
    delete ring_[head_];
    ring_[head_] = nullptr;
    head_ = (head_ + 1) % ring_.count;
    if (--count_ == 0)
        DeleteAll();
}

void UndoStack::MakeRoom()
{
    // Half as much again, so 4 steps get 6 slots; 0 and 1 need the other branch, since 1 * 3 / 2
    // is still 1.
    const int32_t size = count_ > 1 ? count_ * 3 / 2 : count_ + 1;
    Array<UndoStep*> grown;
    grown.Resize(size);
    for (int32_t i = 0; i < count_; ++i)
        grown[i] = StepAt(i);
    ring_.Swap(grown);
    head_ = 0;
    tail_ = count_ > 0 ? count_ - 1 : 0;
}

void UndoStack::Push(UndoStep* step)
{
    if (!step)
        return;
    // Recording over undone steps drops them; a save marker among them can
    // never be reached again, so it must not match the new step count later.
    if (count_ > position_ && cleanPosition_ > position_)
        cleanValid_ = false;
    while (count_ > position_)
        DropNewest();
    if (count_ >= ring_.count)
        MakeRoom();
    tail_ = (tail_ + 1) % ring_.count;
    ring_[tail_] = step;
    ++count_;
    ++position_;
    Trim();
    Notify();
}

void UndoStack::Trim()
{
    // A limit below zero keeps no steps, as zero does; an empty ring has none to drop.
    while (count_ > 0 && count_ > limit_) {
        if (position_ > 0)
            --position_;
        if (cleanPosition_ > 0)
            --cleanPosition_;
        else
            cleanValid_ = false;  // the saved state has been dropped
        DropOldest();
    }
}

bool UndoStack::Undo()
{
    if (position_ <= 0)
        return false;
    // The cursor moves first because the last applied step has index position_ - 1: at 3, step 2
    // is undone. Redo runs step position_ and then moves.
    --position_;
    StepAt(position_)->Undo();
    Notify();
    return true;
}

bool UndoStack::Redo()
{
    if (position_ >= count_)
        return false;
    StepAt(position_)->Redo();
    ++position_;
    Notify();
    return true;
}

String UndoStack::UndoName() const
{
    const UndoStep* step = GetStep(position_ - 1);
    return step ? step->name : String();
}

String UndoStack::RedoName() const
{
    const UndoStep* step = GetStep(position_);
    return step ? step->name : String();
}

void UndoStack::MarkClean()
{
    cleanPosition_ = position_;
    cleanValid_ = true;
    Notify();
}

void UndoStack::Clear(bool markClean)
{
    cleanValid_ = cleanValid_ && position_ == 0 && cleanPosition_ == 0;
    DeleteAll();
    position_ = 0;
    cleanPosition_ = 0;
    if (markClean)
        cleanValid_ = true;
    Notify();
}

void UndoStack::SetLimit(int32_t limit)
{
    limit_ = limit;
    Trim();
}
