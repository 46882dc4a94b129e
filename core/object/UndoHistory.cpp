/*
 * Collects actions into one open step and hands it to the stack when it ends. With no step open,
 * AddAndApply still applies the action but keeps no undo for it, while Add merely deletes it.
 */
#include "core/object/UndoHistory.h"

UndoHistory::UndoHistory() : stack_(new UndoStack()) {}

UndoHistory::~UndoHistory()
{
    delete stack_;
    delete openStep_;
}

bool UndoHistory::BeginStep(const String& name)
{
    if (openStep_)
        EndStep();
    openStep_ = new UndoStep(name, this);
    return true;
}

bool UndoHistory::AddAndApply(UndoAction* action)
{
    if (!openStep_) {
        action->Redo(this);
        delete action;
        return false;
    }
    openStep_->actions.Add(action);
    action->Redo(this);
    return true;
}

bool UndoHistory::Add(UndoAction* action)
{
    if (!openStep_) {
        delete action;
        return false;
    }
    if (action)
        openStep_->actions.Add(action);
    return true;
}

bool UndoHistory::EndStep()
{
    if (!openStep_)
        return false;
    UndoStep* step = openStep_;
    // Cleared before the push, so a change listener that begins a new step does not end this one
    // again.
    openStep_ = nullptr;
    if (step->actions.IsEmpty())
        delete step;
    else
        stack_->Push(step);
    return true;
}

void UndoHistory::DiscardStep()
{
    delete openStep_;
    openStep_ = nullptr;
}
