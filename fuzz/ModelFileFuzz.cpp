// Arbitrary bytes loaded as a model file ("mdl"), with the blob, from a
// stream that knows its size and from one that cannot tell it. Both must
// agree; a model that loaded must save, load again and save to the same
// bytes, every animation must evaluate at a few times into a pose that
// skins and bounds, and its render data must be made and every submesh
// drawn on the recording device. Nothing may be left allocated.
//
// Seeds: fuzz/seeds/ModelFileFuzz.py writes small models.
// fuzz-libraries: engine_model engine_host_recording
#include <cstddef>
#include <cstdint>

#include "app/render/CommandBufferBase.h"
#include "engine/runtime/host/recording/RecordingRenderDevice.h"
#include "core/io/MemoryStream.h"
#include "core/system/Core.h"
#include "engine/model/ModelDrawParams.h"
#include "engine/model/ModelFile.h"
#include "engine/resources/MaterialCache.h"
#include "fuzz/FuzzSupport.h"
#include "geom/Geom.h"

namespace {

class ModelFuzzCommandBuffer : public CommandBufferBase {
protected:
    void UploadVertices() override {}
};

// Every submesh (and one index past each end) drawn singly and as two
// instances, plain and as a posed shadow pass. Whatever the stored indices
// say, a draw records only within the model's lists, or records nothing.
void DrawModelFuzz(ModelFile& model)
{
    RecordingRenderDevice device;
    MaterialCache cache;
    model.CreateRenderData(device, cache, String());
    if (!model.materialCache) {
        FuzzCheck(!model.vertexBuffer && !model.indexBuffer);
        return;
    }
    for (ModelMaterial& entry : model.materials)
        if (entry.resolved && !entry.resolved->programs[0])
            entry.resolved->programs[0] = Ref<RenderProgram>(device.CreateProgram());
    ModelFuzzCommandBuffer buffer;
    buffer.SetDevice(&device, false);
    ModelViewData view;
    ModelDrawParams params;
    params.view = &view;
    SkeletonTransform pose;
    FuzzCheck(pose.rotations.Resize(model.bones.count) && pose.translations.Resize(model.bones.count));
    for (int32_t s = -1; s <= model.submeshes.count; ++s)
        for (uint8_t shadow : {0, 1}) {
            params.shadowFlag = shadow;
            params.pose = shadow ? &pose : nullptr;
            const int32_t before = buffer.Stream().count;
            const bool single = model.DrawSubmesh(s, buffer, params);
            FuzzCheck(single == (buffer.Stream().count != before));
            const bool instanced = model.DrawSubmeshInstanced(2, s, buffer, params);
            FuzzCheck(single == instanced);
            if (single) {
                const ModelSubmesh& submesh = model.submeshes[s];
                FuzzCheck(uint64_t(submesh.firstTriangle) + submesh.triangleCount <= uint64_t(model.triangles.count));
            }
            FuzzCheck(buffer.Flush(false));
        }
    buffer.SetDevice(nullptr, false);
    for (ModelMaterial& entry : model.materials)
        entry.resolved = nullptr;
    model.vertexBuffer.Reset();
    model.indexBuffer.Reset();
    model.InvalidateRenderData();
}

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
    DrawModelFuzz(fromSized);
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
