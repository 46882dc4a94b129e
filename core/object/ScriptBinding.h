#pragma once
// The script binding word of a Core::Object: null for a native object, else
// the method table of the object's script class. The script runtime keeps
// two entries in front of the table: the script type just before the first
// entry, and two places before it the function that tears a bound instance
// down (the object's memory still goes back through its weak count).
namespace Core {
class Object;
}

using ScriptTeardownFunction = void (*)(Core::Object* object);

inline ScriptTeardownFunction ScriptTeardownOf(const void* binding)
{
    return static_cast<const ScriptTeardownFunction*>(binding)[-2];
}
