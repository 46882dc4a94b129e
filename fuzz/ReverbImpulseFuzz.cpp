// Arbitrary bytes as the impulse file of a convolution reverb, loaded at
// one of three mixing rates (the first byte picks it; the rest is the file).
// A load that succeeds keeps between one frame and the longest delay of
// taps, every one a finite number (an infinity or NaN would fill the mix with
// NaNs), and the reverb then processes a block. Nothing may be left
// allocated.
// fuzz-libraries: engine_runtime
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/system/Core.h"
#include "engine/runtime/ReverbEffect.h"
#include "fuzz/FuzzSupport.h"

namespace {

constexpr int32_t kRates[3] = {22050, 44100, 48000};
constexpr int32_t kProcessFrames = 512;

const std::string& ImpulsePath()
{
    static const std::string path = FuzzProcessTempPath("reverb-impulse-fuzz") + ".wav";
    return path;
}

bool InitializeReverbImpulseFuzz()
{
    Core::Init(nullptr);
    return true;
}

void LoadImpulseInput(const uint8_t* data, size_t size)
{
    FuzzCheck(FuzzWriteFile(ImpulsePath(), data + 1, size - 1));

    Ref<ReverbEffect> reverb(new ReverbEffect());
    reverb->sampleRate = kRates[data[0] % 3];
    reverb->convolution = true;
    if (!reverb->LoadImpulse(String(ImpulsePath().c_str()), 0.5f))
        return;
    const int32_t taps = reverb->firLeft.GetLength();
    FuzzCheck(taps >= 1 && taps <= ReverbEffect::kMaxDelaySeconds * reverb->sampleRate);
    FuzzCheck(reverb->firRight.GetLength() == taps);
    for (const FirFilter* filter : {&reverb->firLeft, &reverb->firRight})
        for (int32_t i = 0; i < taps; ++i)
            FuzzCheck(std::isfinite(filter->GetTaps()[i]));
    float frames[2 * kProcessFrames];
    for (int32_t i = 0; i < 2 * kProcessFrames; ++i)
        frames[i] = std::sin(float(i) * 0.01f);
    reverb->Process(frames, kProcessFrames);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool initialized = InitializeReverbImpulseFuzz();
    (void)initialized;
    if (size < 1 || size > (1u << 20))
        return 0;
    FuzzTrapOnLeak([&] { LoadImpulseInput(data, size); });
    return 0;
}
