// Reading objects and their subtrees from the package object encoding.
#include "core/reflect/ClassDesc.h"
#include "core/reflect/ClassRegistry.h"
#include "core/system/Log.h"
#include "core/object/Object.h"
#include "core/object/PackageFile.h"
#include "core/reflect/PropertyDesc.h"
#include "core/containers/StackArray.h"
#include "core/io/Stream.h"
#include "core/reflect/ValueEncoding.h"

namespace {

// object is null while skipping: every value is passed over.
bool ReadProperties(ClassDesc* classDesc, Core::Object* object, Stream& stream)
{
    // A property stored twice is read once: the second copy is skipped.
    StackArray<const PropertyDesc*, 32> seen;
    for (;;) {
        Name propertyName;
        if (!stream.ReadName(propertyName))
            return false;
        if (propertyName.IsNone())
            return true;
        const PropertyDesc* property = object ? classDesc->FindProperty(propertyName, true) : nullptr;
        if (property && property->type && seen.IndexOf(property) < 0) {
            if (seen.Add(property) < 0 || !property->type->Read(classDesc, property->FieldOf(object), stream, nullptr))
                return false;
        } else if (!TypeDesc::Skip(stream, 0, Name())) {
            return false;
        }
    }
}

bool LoadObjectAt(Core::Object*& out, Stream& stream, bool skip, int32_t depth)
{
    out = nullptr;
    if (depth > ValueEncoding::kMaxObjectDepth)
        return false;
    Name className;
    uint32_t childCount = 0;
    if (!stream.ReadName(className) || !stream.ReadVarUInt(childCount) || int32_t(childCount) < 0 ||
        !ValueEncoding::CountFits(stream, childCount, PackageFile::kMinObjectBytes))
        return false;
    ClassDesc* classDesc = nullptr;
    if (!skip) {
        ClassRegistry* registry = ClassRegistry::Get();
        classDesc = registry ? registry->FindClass(className) : nullptr;
        if (!classDesc) {
            LogLine::Printf("Failed to find class %s, skipping instance", className.ToString().CStr());
            skip = true;
        }
    }
    Core::Object* object = nullptr;
    uint32_t createdFlags = 0;
    if (!skip) {
        object = ClassDesc::CreateInstance(classDesc);
        if (!object)
            return false;
        object->AddRef();
        createdFlags = object->flags;
    }
    // Children are appended as they arrive, never reserved from the stored count.
    bool loaded = ReadProperties(classDesc, object, stream);
    for (uint32_t i = 0; loaded && i < childCount; ++i) {
        Core::Object* child = nullptr;
        loaded = LoadObjectAt(child, stream, skip, depth + 1);
        if (!loaded || !child)
            continue;
        child->AddRef();
        if (object->children.Add(child) < 0) {
            child->Release();
            loaded = false;
        } else {
            child->outer = object;
        }
    }
    if (!loaded) {
        if (object)
            object->Release();
        return false;
    }
    if (object) {
        // Whether the object belongs to a script class is the class's to say, not the file's.
        object->flags = (object->flags & ~Core::Object::kFlagScriptClass) | (createdFlags & Core::Object::kFlagScriptClass);
        object->UnrefNoDestroy();
    }
    out = object;
    return true;
}

}  // namespace

bool ClassDesc::LoadObject(Core::Object*& out, Stream& stream, bool skip)
{
    return LoadObjectAt(out, stream, skip, 0);
}
