#pragma once
// Undo and redo for editing: changes are grouped into named steps of actions
// that know how to redo and undo themselves. The stack keeps at most a limit
// of steps (100) in a ring, dropping the oldest first, remembers a clean
// marker (the step count at the last save) and calls onChange after every
// change. Not synchronised: a history belongs to its document's thread.
#include <cstdint>

#include "core/containers/Array.h"
#include "core/containers/Delegate.h"
#include "core/text/String.h"

class UndoHistory;

// One change; owned by the history once handed over.
class UndoAction {
public:
    virtual ~UndoAction() = default;
    virtual void Redo(UndoHistory* history) = 0;  // applies the change (also its first application)
    virtual void Undo(UndoHistory* history) = 0;  // reverts it
};

// A named group of actions, undone in reverse order and redone in order.
struct UndoStep {
    UndoStep(const String& stepName, UndoHistory* stepOwner) : name(stepName), owner(stepOwner) {}
    UndoStep(const UndoStep&) = delete;
    UndoStep& operator=(const UndoStep&) = delete;
    ~UndoStep();                                 // deletes the actions
    void Undo();
    void Redo();

    Array<UndoAction*> actions;
    String name;
    UndoHistory* owner;
};

class UndoStack {
public:
    static constexpr int32_t DefaultLimit = 100;

    UndoStack() = default;
    UndoStack(const UndoStack&) = delete;
    UndoStack& operator=(const UndoStack&) = delete;
    ~UndoStack();                                // notifies nobody

    void Push(UndoStep* step);                   // takes the step; drops the redoable ones; null is ignored
    bool Undo();
    bool Redo();
    bool CanUndo() const { return position_ > 0; }
    bool CanRedo() const { return position_ < count_; }
    String UndoName() const;                     // empty when nothing to undo
    String RedoName() const;
    bool IsClean() const { return cleanValid_ && position_ == cleanPosition_; }
    void MarkClean();
    void Clear(bool markClean);
    void SetLimit(int32_t limit);
    void Notify() { onChange.Invoke(); }

    int32_t GetPosition() const { return position_; }  // steps applied
    int32_t GetCount() const { return count_; }         // steps stored
    int32_t GetLimit() const { return limit_; }
    const UndoStep* GetStep(int32_t i) const;           // 0 = oldest
    bool IsCleanValid() const { return cleanValid_; }

    Delegate<void()> onChange;

private:
    UndoStep*& StepAt(int32_t i) { return ring_[(head_ + i) % ring_.count]; }
    void Trim();                                 // drops the oldest steps beyond the limit
    void DropNewest();
    void DropOldest();
    void MakeRoom();                             // the ring grows by half, oldest step at 0
    void DeleteAll();
    int32_t position_ = 0;
    int32_t limit_ = DefaultLimit;
    Array<UndoStep*> ring_;                      // its count is the ring size
    int32_t count_ = 0;
    int32_t head_ = 0;                           // ring index of the oldest step
    int32_t tail_ = 0;                           // ring index of the newest step
    int32_t cleanPosition_ = 0;
    bool cleanValid_ = true;
};

// Records steps into its stack. Editors derive from it (EndStep is theirs to extend).
class UndoHistory {
public:
    UndoHistory();
    UndoHistory(const UndoHistory&) = delete;
    UndoHistory& operator=(const UndoHistory&) = delete;
    virtual ~UndoHistory();                      // the stack, and the open step with its actions
    virtual UndoStack* GetStack() { return stack_; }
    virtual bool BeginStep(const String& name);  // ends an open step first; true
    // Appends the action to the open step and applies it; without a step it
    // is applied and deleted, and the result is false.
    virtual bool AddAndApply(UndoAction* action);
    virtual bool Add(UndoAction* action);        // already applied; deleted (false) without an open step
    // Pushes a step with actions, deletes an empty one; false when none is open.
    virtual bool EndStep();
    bool BeginUnnamedStep() { return BeginStep(String()); }
    void DiscardStep();                          // deletes the open step without undoing it
    bool IsRecording() const { return openStep_ != nullptr; }

private:
    UndoStack* stack_;
    UndoStep* openStep_ = nullptr;
};
