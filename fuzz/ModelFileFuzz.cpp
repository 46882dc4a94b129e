// Arbitrary bytes loaded as a model file ("mdl"), with the blob, from a
// stream that knows its size and from one that cannot tell it. Both must
// agree; a model that loaded must save, load again and save to the same
// bytes, and every animation must evaluate at a few times into a pose that
// skins and bounds. Nothing may be left allocated.
//
// Seeds: fuzz/seeds/ModelFileFuzz.py writes small models.
// fuzz-libraries: engine_model
#include <cstddef>
#include <cstdint>

#include "core/io/MemoryStream.h"
#include "core/system/Core.h"
#include "engine/model/ModelFile.h"
#include "fuzz/FuzzSupport.h"
#include "geom/Geom.h"

namespace {

void EvaluateModelFuzz(const ModelFile& model)
{
    for (const ModelAnimation& animation : model.animations) {
        const Name name = model.names[int32_t(animation.nameIndex)];
        for (float time : {-1.5f, 0.0f, 0.5f, animation.length, animation.length + 1.0f}) {
            SkeletonTransform pose;
            if (!model.Evaluate(pose, time, name))
                continue;
            FuzzCheck(pose.Count() == model.bones.count);
            model.EvaluateModel(pose);
            pose.ComputeBox(model);
        }
    }
}

void CheckModelLoad(const uint8_t* data, int32_t size)
{
    MemoryStream sized = MemoryStream::FromBuffer(data, size);
    FuzzUnsizedStream unsized(data, size);
    ModelFile fromSized;
    ModelFile fromUnsized;
    const bool loaded = fromSized.Load(sized, true);
    FuzzCheck(loaded == fromUnsized.Load(unsized, true));
    if (!loaded)
        return;
    EvaluateModelFuzz(fromSized);
    MemoryStream first;
    FuzzCheck(fromSized.Save(first));
    MemoryStream again = MemoryStream::FromBuffer(first.GetData(), first.GetSize());
    ModelFile reloaded;
    FuzzCheck(reloaded.Load(again, true));
    MemoryStream second;
    FuzzCheck(reloaded.Save(second));
    FuzzCheck(first.GetSize() == second.GetSize());
    for (int32_t i = 0; i < first.GetSize(); ++i)
        FuzzCheck(first.GetData()[i] == second.GetData()[i]);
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
    if (size > (1u << 20))
        return 0;
    FuzzTrapOnLeak([=] { CheckModelLoad(data, int32_t(size)); });
    return 0;
}
