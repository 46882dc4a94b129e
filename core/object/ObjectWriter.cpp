// Writing objects and their subtrees in the package object encoding.
#include "core/reflect/ClassDesc.h"
#include "core/object/Object.h"
#include "core/reflect/PropertyDesc.h"
#include "core/io/Stream.h"
#include "core/reflect/ValueEncoding.h"

// Writes an object depth first: class name, child count, the properties and a default Name that
// ends them, then each child in the same form. Properties of the parent class come before the
// class's own, reached by recursion up to a null class. A false result can leave a partly written
// object in the stream.
bool WriteProperties(const ClassDesc* classDesc, const Core::Object* object, Stream& stream)
{
    if (!classDesc)
        return true;
    if (!WriteProperties(classDesc->parent, object, stream))
        return false;
    for (const PropertyDesc* property : classDesc->properties) {
        if (!ValueEncoding::WriteMember(*property, object, stream, 0))
            return false;
    }
    return true;
}

bool ClassDesc::SaveObject(Core::Object* object, Stream& stream)
{
    if (!object)
        return false;
    if (!stream.WriteName(className) || !stream.WriteVarUInt(uint32_t(object->children.count)) ||
        !WriteProperties(this, object, stream) || !stream.WriteName(Name()))
        return false;
    for (int32_t i = 0; i < object->children.count; ++i) {
        Core::Object* child = object->children[i];
        // A null slot would leave the stored child count unfulfilled.
        if (!child || !child->classDesc)
            return false;
        // Holds the child so that nothing done during its save can tear it down before this
        // Release.
        child->AddRef();
        const bool saved = child->classDesc->SaveObject(child, stream);
        child->Release();
        if (!saved)
            return false;
    }
    return true;
}
