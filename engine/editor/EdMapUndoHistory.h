#pragma once
// EdMapUndoHistory: the editor map's undo history. Every step ends with the
// brush optimisation (EdMap::OptimizeBrushes): empty polygons deleted, the
// selection renumbered, bounds refreshed, broken brush links cleared, brush
// group indices packed, actors linked to their groups again, all inside the
// step being closed. EndStep runs it also when no step is open; its actions
// are then applied without being recorded.
//
// EdMapAction: the undo action of the map; Redo and Undo call Apply and
// Revert with the map that owns the history (none for another history).
#include "core/object/UndoHistory.h"

class EdMap;

class EdMapUndoHistory : public UndoHistory {
public:
    explicit EdMapUndoHistory(EdMap* owner) : map_(owner) {}
    bool EndStep() override;                       // the optimisation, then the base EndStep
    EdMap* Map() const { return map_; }

private:
    EdMap* map_;                                   // the map that holds this history
};

class EdMapAction : public UndoAction {
public:
    // Both bracket the change for the map's change log (EdMapChangeLog.cpp).
    void Redo(UndoHistory* owner) final;
    void Undo(UndoHistory* owner) final;
    virtual void Apply(EdMap* map) = 0;
    virtual void Revert(EdMap* map) = 0;

private:
    // step (Apply or Revert) between the change log's brackets, when the
    // history belongs to a map.
    void RunNoted(UndoHistory* owner, void (EdMapAction::*step)(EdMap*));
    static EdMap* MapOf(UndoHistory* owner)
    {
        auto* history = dynamic_cast<EdMapUndoHistory*>(owner);
        return history ? history->Map() : nullptr;
    }
};
