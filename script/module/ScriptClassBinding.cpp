// Script classes as engine classes: which classes qualify, in which order
// they are registered, the descriptors' construct and destroy delegates, and
// the pointer targets filled in once every class is registered.
#include <cstring>
#include <new>

#include "core/containers/Sort.h"
#include "core/object/Object.h"
#include "core/reflect/ClassDesc.h"
#include "core/reflect/ClassRegistry.h"
#include "core/reflect/TypeDesc.h"
#include "core/system/CVarTable.h"
#include "core/system/Log.h"
#include "script/compiler/CompilerBits.h"
#include "script/compiler/DataType.h"
#include "script/module/ScriptClassBinding.h"
#include "script/module/ScriptModule.h"
#include "script/vm/ScriptContext.h"
#include "script/vm/ScriptEngine.h"

namespace {

constexpr int32_t kPlaceableClassFlag = 1;

void LogProgramDisassembly(const ScriptEngine* engine)
{
    LogLine::Print("\nscript bytecode:");
    LogLine::Print("----------------");
    const int32_t words = engine->GetCodeSize();
    for (int32_t i = 0; i < words; ++i)
        LogLine::Print(engine->DisassembleWord(i));
    LogLine::Print("");
}

// Class-typed levels below the class: registering by this number, smallest
// first, registers every base before the classes derived from it.
int32_t ClassDepth(const DataType* type)
{
    int32_t depth = 0;
    for (const DataType* level = type->base.type; level->kind == DataType::KindClass; level = level->base.type)
        ++depth;
    return depth;
}

bool IsBindableScriptClass(const DataType* type, uint32_t coreObjectId)
{
    return type->kind == DataType::KindClass && type->nativeConstruct == nullptr && type->nativeDestroy == nullptr &&
           type->name != "object" && (type->IsA(coreObjectId) & 1u) != 0;
}

// In the compiler's type order, then stably by depth, so that a run repeats.
Array<const DataType*> BindableClassesByDepth(const ScriptEngine* engine)
{
    const uint32_t coreObjectId = Name("Core::Object").Index();
    Array<const DataType*> candidates;
    if (!engine->compiler)
        return candidates;
    for (const DataType* type : engine->compiler->types)
        if (IsBindableScriptClass(type, coreObjectId))
            candidates.Add(type);
    StableSort(candidates.items, candidates.count,
               [](const DataType* a, const DataType* b) { return ClassDepth(a) < ClassDepth(b); });
    return candidates;
}

ScriptContext* CallingThreadContext()
{
    const ScriptModule* module = ScriptModule::Get();
    return module ? module->GetThreadContext() : nullptr;
}

// Without a context for the calling thread (or a program that lost the
// class) the memory still becomes a valid object, of the native base only,
// so that whoever asked for it can release it.
void ConstructScriptInstance(ClassDesc* classDesc, void* memory)
{
    ScriptContext* context = CallingThreadContext();
    if (!context || !context->ConstructObject(classDesc->className, memory)) {
        LogLine::Printf("error: cannot construct script class %s on this thread", classDesc->className.ToString().CStr());
        std::memset(memory, 0, size_t(classDesc->size));
        new (memory) Core::Object();
    }
    static_cast<Core::Object*>(memory)->classDesc = classDesc;
}

void DestroyScriptInstance(const ClassDesc* classDesc, Core::Object* object)
{
    if (ScriptContext* context = CallingThreadContext())
        context->DestructObject(classDesc->className, object);
    else
        object->~Object();
}

ClassDesc* NewScriptClassDesc(const DataType* type)
{
    const DataType* base = type->base.type;
    const char* parentName = base->kind == DataType::KindClass ? base->name.CStr() : "";
    const int32_t classFlag = (type->aggregateFlags & QualPlaceable) ? kPlaceableClassFlag : 0;
    auto* classDesc = new ClassDesc(type->name.CStr(), parentName, type->size, type->alignment, classFlag);
    classDesc->SetInstanceFlags(Core::Object::kFlagScriptClass);
    classDesc->construct.BindLambda([classDesc](void* memory) { ConstructScriptInstance(classDesc, memory); });
    classDesc->destroy.BindLambda([classDesc](Core::Object* object) { DestroyScriptInstance(classDesc, object); });
    return classDesc;
}

void ResolvePointerTargets(const ScriptTypeCache& typeCache)
{
    for (const auto& entry : typeCache) {
        const DataType* scriptType = entry.key;
        if (scriptType->kind != DataType::KindStrongPtr && scriptType->kind != DataType::KindWeakPtr)
            continue;
        const Name targetName = Name::FromString(scriptType->element.type->name);
        ClassDesc* target = ClassRegistry::Get()->FindClass(targetName);
        if (!target) {
            LogLine::Printf("error: pointer class not found: `%s'", scriptType->element.type->name.CStr());
            continue;
        }
        entry.value->element = target->GetSelfType();
        entry.value->elementName = targetName;
    }
}

}  // namespace

void BindScriptClasses(ScriptEngine* engine, Array<ClassDesc*>& classList, ScriptTypeCache& typeCache)
{
    if (CVars::script_show_bytecode.value != 0)
        LogProgramDisassembly(engine);

    ClassRegistry* registry = ClassRegistry::Get();
    for (const DataType* type : BindableClassesByDepth(engine)) {
        if (registry->FindClass(Name::FromString(type->name))) {
            LogLine::Printf("warning: class already exists: `%s' => skipping script class", type->name.CStr());
            continue;
        }
        ClassDesc* classDesc = NewScriptClassDesc(type);
        BindScriptProperties(classDesc, classDesc, type, typeCache);
        registry->AddClass(classDesc);
        classList.Add(classDesc);
    }
    ResolvePointerTargets(typeCache);
}
