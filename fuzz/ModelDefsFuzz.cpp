// Arbitrary bytes as a model definition file (".mdef"), read from memory by
// ModelDefs::LoadFile, then again under another path into the same registry
// (every name redefined). Whatever parsed must be listed by GetAll and found
// by name. Besides the sanitizers' checks it traps when a second run of the
// same input leaves memory allocated.
//
// Seeds: fuzz/seeds/ModelDefsFuzz.py writes small files of every statement.
// fuzz-libraries: engine_model
#include <cstddef>
#include <cstdint>

#include "core/io/MemoryStream.h"
#include "core/system/Core.h"
#include "engine/model/ModelDefs.h"
#include "fuzz/FuzzSupport.h"
#include "geom/Geom.h"

namespace {

void ParseModelDefsFuzz(const uint8_t* data, int32_t size)
{
    ModelDefs defs;
    MemoryStream first = MemoryStream::FromBuffer(data, size);
    const bool parsed = defs.LoadFile(String("Models/fuzz.mdef"), &first);
    MemoryStream second = MemoryStream::FromBuffer(data, size);
    FuzzCheck(defs.LoadFile(String("Models/again.mdef"), &second) == parsed);
    Array<ModelDef*> all;
    FuzzCheck(defs.GetAll(all));
    for (ModelDef* def : all) {
        HashedName name(def->name.CStr(), def->name.Length());
        FuzzCheck(defs.Find(name) == def);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Core::Init(nullptr);
    Geom::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 14))
        return 0;
    FuzzTrapOnLeak([=] { ParseModelDefsFuzz(data, int32_t(size)); });
    return 0;
}
