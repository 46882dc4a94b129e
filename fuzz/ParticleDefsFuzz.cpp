// Arbitrary bytes as a particle definition file (".pdef"), read from memory
// by ParticleDefs::LoadFile; every effect it defined is then looked up by
// name and walked (emitters and envelope keys). Besides the sanitizers'
// checks it traps when a second run of the same input leaves memory
// allocated.
//
// Seeds: fuzz/seeds/ParticleDefsFuzz/ holds small files of every statement,
// one using every keyword, and broken ones.
// fuzz-libraries: engine_runtime
#include <cstddef>
#include <cstdint>

#include "core/io/MemoryStream.h"
#include "core/system/Core.h"
#include "engine/runtime/ParticleDefs.h"
#include "fuzz/FuzzSupport.h"

namespace {

void ParseParticleDefsFuzz(const uint8_t* data, int32_t size)
{
    ParticleDefs defs;
    MemoryStream stream = MemoryStream::FromBuffer(data, size);
    defs.LoadFile(String("Particles/fuzz.pdef"), &stream);
    for (const auto& entry : defs.Effects()) {
        Ref<ParticleEffectDef> effect = defs.Find(HashedName(entry.key.CStr(), entry.key.Length()));
        if (!effect)
            __builtin_trap();                        // every parsed name is found again
        float sum = effect->warmupTime;
        for (const ParticleEmitterDef& emitter : effect->emitters) {
            for (int32_t i = 1; i < emitter.alphaEnvelope.count; ++i)
                if (emitter.alphaEnvelope[i].time < emitter.alphaEnvelope[i - 1].time)
                    __builtin_trap();                // keys sorted when their block closed
            sum += float(emitter.material.Length() + emitter.colorEnvelope.count + emitter.sizeEnvelope.count);
        }
        static volatile float sink;
        sink = sum;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Core::Init(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 14))
        return 0;
    FuzzTrapOnLeak([=] { ParseParticleDefsFuzz(data, int32_t(size)); });
    return 0;
}
