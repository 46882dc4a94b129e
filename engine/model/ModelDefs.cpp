#include "engine/model/ModelDefs.h"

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
