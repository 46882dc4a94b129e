// Arbitrary bytes as a sound and reverb definition file (".sdef"), read from
// memory by SoundDefs::LoadFile; every reverb it defined is then set up as a
// ReverbEffect and run over one block of noise. Impulse file names are
// dropped first, so that no input opens files. Besides the sanitizers'
// checks it traps when a second run of the same input leaves memory
// allocated.
//
// Seeds: fuzz/seeds/SoundDefsFuzz/ holds small files of every statement.
// fuzz-libraries: engine_runtime
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "core/io/MemoryStream.h"
#include "core/system/Core.h"
#include "engine/runtime/ReverbEffect.h"
#include "engine/runtime/SoundDefs.h"
#include "fuzz/FuzzSupport.h"

namespace {

constexpr int32_t kFuzzSampleRate = 8000;          // keeps the clamped rings small
constexpr int32_t kBlockFrames = 256;

void ParseSoundDefsFuzz(const uint8_t* data, int32_t size)
{
    SoundDefs defs;
    MemoryStream stream = MemoryStream::FromBuffer(data, size);
    defs.LoadFile(String("Sounds/fuzz.sdef"), &stream);
    for (const auto& entry : defs.Reverbs()) {
        ReverbDef& definition = *entry.value;
        definition.convolveFile = String();
        Ref<ReverbEffect> effect(new ReverbEffect);
        if (!effect->Setup(definition, kFuzzSampleRate))
            continue;
        float block[2 * kBlockFrames];
        uint32_t noise = 1;
        for (float& sample : block) {
            noise = noise * 1664525u + 1013904223u;
            sample = float(int32_t(noise >> 16) - 32768) / 32768.0f;
        }
        effect->Process(block, kBlockFrames);
        effect->Reset();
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
    FuzzTrapOnLeak([=] { ParseSoundDefsFuzz(data, int32_t(size)); });
    return 0;
}
