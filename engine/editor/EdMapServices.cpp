// Map services for an editor front end: the order of the actors in "*map"
// and property edits recorded into the open undo step.
#include "engine/editor/EdMap.h"
#include "engine/editor/EdMapActions.h"

namespace {

// Where ReorderEntity moves an actor, by direction code.
enum ReorderDirection : int32_t {
    kReorderEarlier = 0,
    kReorderLater = 1,
    kReorderFirst = 2,
    kReorderLast = 3,
};

int32_t ReorderTarget(int32_t from, int32_t last, int32_t direction)
{
    switch (direction) {
    case kReorderEarlier: return from > 0 ? from - 1 : 0;
    case kReorderLater: return from < last ? from + 1 : last;
    case kReorderFirst: return 0;
    case kReorderLast: return last;
    default: return from;
    }
}

}  // namespace

void EdMap::ReorderEntity(const String& name, int32_t direction)
{
    if (name.IsEmpty())
        return;
    const Name wanted = Name::FromString(name);
    const Array<Core::Object*>& objects = mapPackage->children;
    int32_t from = -1;
    for (int32_t i = 0; i < objects.count && from < 0; ++i)
        if (objects[i] && objects[i]->name == wanted)
            from = i;
    if (from < 0)
        return;
    // The step is recorded even when the actor stays where it is.
    history.BeginStep(String("Reorder entity"));
    history.AddAndApply(new ReorderActorAction(from, ReorderTarget(from, objects.count - 1, direction)));
    history.EndStep();
}

bool EdMap::RecordPropertyChange(Core::Object* object, const PropertyDesc* property, void* holder, const char* text,
                                 int32_t length)
{
    history.AddAndApply(new SetPropertyAction(object, property, holder, String(text, length)));
    return true;
}
