#pragma once
// Keeps an owned object alive to the end of a scope, across script code
// that may destroy it (a zone's event, a trigger, a timer). An object that
// nobody owns yet, or none, is left alone, as its count must not fall to 0
// here.
#include "core/object/Object.h"

namespace Engine {

class HeldWhileInScope {
public:
    explicit HeldWhileInScope(Core::Object* object)
        : object_(object != nullptr && Core::Object::TryAddRef(object) ? object : nullptr)
    {
    }
    ~HeldWhileInScope()
    {
        if (object_ != nullptr)
            object_->Release();
    }
    HeldWhileInScope(const HeldWhileInScope&) = delete;
    HeldWhileInScope& operator=(const HeldWhileInScope&) = delete;

private:
    Core::Object* object_;
};

}  // namespace Engine
