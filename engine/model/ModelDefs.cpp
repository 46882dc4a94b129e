/*
 * Keeps model definitions by name and reads their model files on demand. AddDefinition enters an
 * empty definition, whose modelPath must be filled in before LoadModel can use it. A read ends in
 * a held model or a remembered failure, and either one answers later calls without opening the
 * file again. UnloadModels clears both states, so the next LoadModel reads afresh.
 */
#include "engine/model/ModelDefs.h"

#include "core/io/Vfs.h"
#include "core/io/VfsFile.h"
#include "core/system/Log.h"

ModelDef* ModelDefs::Find(HashedName& name)
{
    Ref<ModelDef>* found = defs_.FindValue(name);
    return found ? found->Get() : nullptr;
}

bool ModelDefs::GetAll(Array<ModelDef*>& out) const
{
    Array<ModelDef*> all;
    if (!all.SetCount(defs_.Count()))
        return false;
    int32_t i = 0;
    for (const auto& entry : defs_)
        all[i++] = entry.value.Get();
    out.Swap(all);
    return true;
}

ModelDef* ModelDefs::AddDefinition(const String& name)
{
    Ref<ModelDef> def(new ModelDef);
    if (!def)
        return nullptr;
    def->name = name;
    auto entry = defs_.FindOrAdd(name);
    if (!entry)
        return nullptr;
    // A newly made entry still holds a null reference, so a set one means the name was already
    // defined.
    if (entry.Value())
        LogLine::Printf("warning: redefinition of model def `%s'", name.CStr());
    entry.Value() = def;
    return def.Get();
}

bool ModelDefs::LoadModel(HashedName& name, bool loadBlob)
{
    ModelDef* def = Find(name);
    if (!def)
        return false;
    if (def->model)
        return true;
    if (def->loadFailed)
        return false;
    Ref<ModelFile> model(new ModelFile);
    if (!model)
        return false;
    def->model = model;
    model->lightmapCallback = lightmapCallback_;
    model->groundShadow[0] = def->groundShadow.x;
    model->groundShadow[1] = def->groundShadow.y;
    model->SetName(def->modelPath);
    Ref<VfsFile> file = Vfs::OpenFile(def->modelPath);
    // A file that does not open and one that fails to load end the same way below.
    if (file && model->Load(*file, loadBlob))
        return true;
    // A half-read model must reach no renderer or tracer.
    def->model.Reset();
    def->loadFailed = true;
    return false;
}

void ModelDefs::UnloadModels()
{
    for (auto& entry : defs_) {
        entry.value->model.Reset();
        entry.value->loadFailed = false;
    }
}

void ModelDefs::UpdateWorkerCount()
{
    for (auto& entry : defs_) {
        ModelFile* model = entry.value->model.Get();
        if (model)
            model->UpdateQueryContexts();
    }
}
