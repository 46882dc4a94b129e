#pragma once
// Walks of the object tree that the Object class itself does not need.
#include "core/object/Object.h"

namespace Core {

// Whether candidate is object or one of its outers: placing candidate under
// object would close a loop in the tree, which every walk of the children
// would follow for ever.
inline bool IsSelfOrAncestor(const Object* candidate, const Object* object)
{
    for (const Object* at = object; at != nullptr; at = at->outer)
        if (at == candidate)
            return true;
    return false;
}

}  // namespace Core
