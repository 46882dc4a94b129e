#pragma once
// ClassDesc: the reflected description of a Core::Object class: its scope of
// properties and types (outer = the parent class), how instances are built
// and torn down, and its ancestors for class tests.
#include <cstdint>

#include "core/containers/Delegate.h"
#include "core/text/Name.h"
#include "core/containers/StackArray.h"
#include "core/reflect/StructDesc.h"

class Stream;
namespace Core {
class Object;
}

class ClassDesc : public StructDesc {
public:
    // parentName: empty for a root class; the parent must be registered first.
    ClassDesc(const char* name, const char* parentName, int32_t instanceSize, int32_t instanceAlignment,
              int32_t registrationFlags);
    ~ClassDesc() override;                                  // leaves the registry; fatal when not in it
    // Takes the class out of the registry while the descriptor lives on, for
    // objects that still point at it; its destructor then leaves the registry
    // alone. False when the registry did not hold this descriptor.
    bool Withdraw();

    bool IsA(const ClassDesc* other) const;                 // other is this class or an ancestor
    bool IsAName(Name other) const;
    void SetInstanceBinding(void* binding) { instanceBinding = binding; }
    void SetInstanceFlags(uint32_t flags) { instanceFlags = flags; }
    TypeDesc* GetSelfType();                                // the class's kind-16 type, made on first use

    // An instance with strong count 0; null for a null class or when memory fails.
    static Core::Object* CreateInstance(ClassDesc* classDesc);
    void DestroyInstance(Core::Object* object, bool keepMemory);
    static void FreeInstance(Core::Object* object);

    // The object encoding of packages (class name, child count, saved
    // properties, children); both need a SerializeContext on the stream.
    bool SaveObject(Core::Object* object, Stream& stream);  // this is the object's class
    // out comes back with the strong count it had at creation; with skip
    // (or for an unregistered class) the object is read and dropped.
    static bool LoadObject(Core::Object*& out, Stream& stream, bool skip);

    Delegate<void(void*)> construct;                        // runs the constructor in place
    Delegate<void(Core::Object*)> destroy;                  // runs the destructor without freeing
    ClassDesc* parent = nullptr;
    void* instanceBinding = nullptr;                        // a script class's method table
    Name nameSpace;
    Name className;                                         // the registry key
    Name parentNameSpace;
    Name parentClassName;
    StackArray<Name, 16> ancestors;                         // this class and every ancestor, by Name index
    uint32_t instanceFlags = 0;                             // ORed into every new instance's flags
    int32_t registrationFlags = 0;
    bool withdrawn = false;                                 // out of the registry by Withdraw
    TypeDesc* selfType = nullptr;                           // owned
};

// The saved properties of an object, parent classes first, each as its name and its value.
bool WriteProperties(const ClassDesc* classDesc, const Core::Object* object, Stream& stream);
