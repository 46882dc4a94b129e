// Script types as reflection types, and script fields as properties.
#include "core/reflect/ClassRegistry.h"
#include "core/reflect/PropertyDesc.h"
#include "core/reflect/StructDesc.h"
#include "core/reflect/TypeDesc.h"
#include "core/system/Log.h"
#include "script/compiler/CompilerBits.h"
#include "script/compiler/DataType.h"
#include "script/module/ScriptClassBinding.h"
#include "script/module/ScriptModule.h"
#include "script/vm/ScriptContext.h"

namespace {

// The root scope's name of a builtin value kind; null for the other kinds.
const char* BuiltinTypeName(int32_t kind)
{
    // A kind that is missing here and also from the switch in MakeScriptTypeDesc ends there as
    // null, and a field of that type is then left out of the class.
    switch (kind) {
    case DataType::KindBool: return "Bool";
    case DataType::KindByte: return "Byte";
    case DataType::KindSByte: return "SByte";
    case DataType::KindShort: return "Short";
    case DataType::KindUShort: return "UShort";
    case DataType::KindInt: return "Int";
    case DataType::KindUInt: return "UInt";
    case DataType::KindLong: return "Long";
    case DataType::KindULong: return "ULong";
    case DataType::KindFloat: return "Float";
    case DataType::KindDouble: return "Double";
    case DataType::KindString: return "String";
    case DataType::KindNameType: return "Name";
    default: return nullptr;
    }
}

// Enters a finished type in both places a later request looks: the scope finds it by name, the
// cache by the script type's address. Returning the type lets callers build, register and return
// in one statement.
TypeDesc* AddNewType(StructDesc* typeScope, const DataType* scriptType, TypeDesc* type, ScriptTypeCache& typeCache)
{
    typeScope->AddType(type);
    typeCache.FindOrAdd(scriptType).Value() = type;
    return type;
}

// Size and alignment are copied from the script type, so engine code steps through such values
// with the layout the script compiler gave them.
TypeDesc* NewSizedType(int32_t kind, const DataType* scriptType)
{
    return new TypeDesc(kind, Name::FromString(scriptType->name), scriptType->size, scriptType->alignment);
}

TypeDesc* MakeEnumType(const DataType* scriptType)
{
    TypeDesc* type = NewSizedType(TypeKind::kEnum, scriptType);
    // Enum items use the same Member record as struct fields; for them the offset field supplies
    // the item's number.
    for (const DataType::Member& item : scriptType->members)
        type->AddEnumItem(item.name.CStr(), item.offset);
    return type;
}

// Properties of every level of the base chain, the root first.
TypeDesc* MakeStructType(StructDesc* typeScope, const DataType* scriptType, ScriptTypeCache& typeCache)
{
    Array<const DataType*> levels;
    // The walk stops at the first base that is not a struct and has no null check, so a struct's
    // base chain must end in a type of another kind.
    for (const DataType* level = scriptType; level->kind == DataType::KindStruct; level = level->base.type)
        levels.Add(level);
    StructDesc* scope = new StructDesc(scriptType->name.CStr(), "", scriptType->size, scriptType->alignment, typeScope);
    // For C derived from B derived from A, levels holds C, B, A, and counting down binds A, B, C
    // into one scope. A field that cannot be bound is logged and left out; the struct type is
    // still made.
    for (int32_t i = levels.count - 1; i >= 0; --i)
        BindScriptProperties(scope, typeScope, levels[i], typeCache);
    return TypeDesc::FromStruct(scope, Name::FromString(scriptType->name), TypeKind::kStruct, 0);
}

// The element as the array's, or null when it cannot be bound.
TypeDesc* MakeArrayType(int32_t kind, StructDesc* typeScope, const DataType* scriptType, ScriptTypeCache& typeCache)
{
    // This goes back through MakeScriptTypeDesc, so for an array of arrays the inner type is made
    // and registered before the outer one.
    TypeDesc* element = MakeScriptTypeDesc(typeScope, scriptType->element.type, typeCache);
    if (!element)
        return nullptr;
    // Allocated only after the element is known to be bindable, so the early return has nothing to
    // free.
    TypeDesc* type = NewSizedType(kind, scriptType);
    type->element = element;
    type->elementName = element->name;
    return type;
}

// Engine code grows, reads and clears a script array through the VM, so that
// the element type's script constructors and destructors run.
ArrayAccessor ScriptArrayAccessor(const DataType* elementType)
{
    // The module and its context are looked up at each call, not captured. Only the element type's
    // pointer is captured, so that type must outlive the accessor. Without a module, engine or
    // context the operation does nothing and answers 0, which a caller asking for the count reads
    // as empty.
    return ArrayAccessor::FromLambda([elementType](int32_t operation, void* array, void* buffer, int32_t index) {
        const ScriptModule* module = ScriptModule::Get();
        ScriptContext* context = module && module->engine ? module->engine->GetDefaultContext() : nullptr;
        if (!context)
            return int32_t(0);
        return context->ArrayOperation(elementType, operation, static_cast<DynamicArray*>(array), buffer, index);
    });
}

}  // namespace

// Looks in the cache, then among the builtin names, then decides by kind. Null means the type has
// no reflection counterpart; that answer is not cached, so another field of the same type fails
// and is logged again.
TypeDesc* MakeScriptTypeDesc(StructDesc* typeScope, const DataType* scriptType, ScriptTypeCache& typeCache)
{
    // The key is the type's address, which has meaning only within one built program;
    // RetireScriptClasses clears the cache before the next binding.
    if (TypeDesc* const* cached = typeCache.FindValue(scriptType))
        return *cached;
    if (const char* builtin = BuiltinTypeName(scriptType->kind))
        return ClassRegistry::Get()->GetRootScope()->FindType(Name(builtin));

    switch (scriptType->kind) {
    case DataType::KindEnum:
        // A type already in the scope under this name is taken as it is: its items are not
        // compared with the script's, and it is not entered in the cache.
        if (TypeDesc* found = typeScope->FindType(Name::FromString(scriptType->name)))
            return found;
        return AddNewType(typeScope, scriptType, MakeEnumType(scriptType), typeCache);
    case DataType::KindRawPtr:
    case DataType::KindStrongPtr:
    case DataType::KindWeakPtr: {
        // The target is left empty here, because its class may not be bound yet. Strong and weak
        // pointers to bound classes get their element later; raw ones, with flags 0, stay without.
        TypeDesc* type = NewSizedType(TypeKind::kPointer, scriptType);
        type->flags = scriptType->kind == DataType::KindStrongPtr ? TypeFlags::kStrongRef
                      : scriptType->kind == DataType::KindWeakPtr ? TypeFlags::kWeakRef
                                                                  : 0;
        return AddNewType(typeScope, scriptType, type, typeCache);
    }
    // Function pointers and delegates get kinds of their own because their values are code
    // addresses, which the module's serializer hooks save by name.
    case DataType::KindFunctionPtr:
        return AddNewType(typeScope, scriptType, NewSizedType(TypeKind::kHooked4, scriptType), typeCache);
    case DataType::KindDelegate:
        return AddNewType(typeScope, scriptType, NewSizedType(TypeKind::kHooked8, scriptType), typeCache);
    case DataType::KindStruct:
        // Checked by name first, as for enums, so a struct already in the scope is not built a
        // second time.
        if (TypeDesc* found = typeScope->FindType(Name::FromString(scriptType->name)))
            return found;
        return AddNewType(typeScope, scriptType, MakeStructType(typeScope, scriptType, typeCache), typeCache);
    case DataType::KindStaticArray: {
        TypeDesc* type = MakeArrayType(TypeKind::kFixedArray, typeScope, scriptType, typeCache);
        return type ? AddNewType(typeScope, scriptType, type, typeCache) : nullptr;
    }
    case DataType::KindDynamicArray: {
        TypeDesc* type = MakeArrayType(TypeKind::kDynamicArray, typeScope, scriptType, typeCache);
        if (!type)
            return nullptr;
        // Only dynamic arrays need this: growing or clearing one runs script constructors and
        // destructors, while a fixed array's element count never changes.
        type->arrayOps = ScriptArrayAccessor(scriptType->element.type);
        return AddNewType(typeScope, scriptType, type, typeCache);
    }
    default:
        return nullptr;
    }
}

// The fields go into propertyScope, while types made on the way go into typeScope; MakeStructType
// passes two different scopes. False means at least one field was skipped, but the others are
// bound all the same.
bool BindScriptProperties(StructDesc* propertyScope, StructDesc* typeScope, const DataType* scriptType,
                          ScriptTypeCache& typeCache)
{
    bool allBound = true;
    for (const DataType::Member& field : scriptType->members) {
        TypeDesc* type = MakeScriptTypeDesc(typeScope, field.type.type, typeCache);
        if (!type) {
            LogLine::Printf("cannot bind %s to native RTTI", field.type.type->TypeText().CStr());
            allBound = false;
            continue;
        }
        uint32_t flags = 0;
        // The two qualifiers are tested independently, so a field that is both transient and
        // editable carries both flags, and a plain one carries 0.
        if (field.type.qualifiers & QualTransient)
            flags |= PropertyFlags::kNotSaved;
        if (field.type.qualifiers & QualEditable)
            flags |= PropertyFlags::kDesignerSet;
        // The script compiler's own offset is used, so the property reads the same bytes as the
        // script's field.
        propertyScope->AddPropertyOfType(type, field.offset, field.name.CStr(), flags, nullptr);
    }
    return allBound;
}
