#pragma once
// ReverbEffect: the reverb of one reverb definition (SoundDefs.h) on blocks
// of interleaved stereo floats, added to the dry signal in place. Either a
// Schroeder reverb (per channel six comb stages summed, then two all-pass
// stages) or, when the definition names an impulse file, a convolution with
// that impulse. A per-sample gain ramp fades the wet part in and out.
//
// Stages are interleaved by channel: stage k serves the left channel when k
// is even, and takes the definition's filter k / 2. A stage's rings hold
// delay + 5 samples, the delay computed from the definition and the rate and
// kept within 0 to 10 seconds.
//
// Set up on the main thread before the mixing thread can see it; afterwards
// only the mixing thread processes it, moves its gain or resets it.
#include <cstdint>

#include "audio/dsp/FirFilter.h"
#include "core/containers/Array.h"
#include "core/object/RefCounted.h"
#include "core/text/String.h"

class ReverbDef;

class ReverbEffect : public RefCounted {
public:
    static constexpr int32_t kCombStages = 12;
    static constexpr int32_t kAllpassStages = 4;
    static constexpr int32_t kRingSlack = 5;         // ring length beyond the delay
    static constexpr int32_t kMaxDelaySeconds = 10;  // of a stage's delay and of an impulse

    // The two rings of a stage: each step reads and writes the slot written
    // a ring length ago.
    struct StageRings {
        bool SetDelay(int32_t samples);              // rings of samples + kRingSlack zeros; false when storage fails
        void Clear();                                // zeros; the counter stays
        int32_t Slot() const { return counter - delay < 0 ? counter - delay + inputRing.count : counter - delay; }
        void Advance() { counter = counter + 1 == inputRing.count ? 0 : counter + 1; }

        Array<float> inputRing;
        Array<float> outputRing;
        int32_t counter = 0;
        int32_t delay = 0;                           // samples
    };
    struct CombStage : StageRings {
        float Step(float x);
        float gain = 0.0f;                           // G, on the delayed input
        float feedback = 0.0f;                       // F, on the delayed output
    };
    struct AllpassStage : StageRings {
        float Step(float s);
        float gain = 0.0f;
    };

    // Once, right after construction. A definition with an impulse file loads
    // it from "Sounds/"; until it loads (or when it fails) the convolution
    // passes the dry signal. False when storage fails.
    bool Setup(const ReverbDef& definition, int32_t sampleRate);
    // Towards target over seconds; at once when seconds <= 0.
    void SetGain(float target, float seconds);
    void Process(float* frames, int32_t frameCount);   // interleaved stereo, in place
    void Reset();                                    // rings and filter histories to zero
    // The impulse of a sound file, both channels times gain, leading and
    // trailing silence trimmed. False when it does not open or is silent
    // throughout: the filters keep their taps.
    bool LoadImpulse(const String& path, float gain);

    bool IsSilent() const { return gain == 0.0 && targetGain == 0.0 && gainStep == 0.0; }

    int32_t sampleRate = 44100;
    CombStage combs[kCombStages];
    AllpassStage allpasses[kAllpassStages];
    // The ramp runs in double: a float sum of about 50,000 small steps
    // arrives visibly early.
    double gain = 1.0;
    double targetGain = 1.0;
    double gainStep = 0.0;                           // per frame
    FirFilter firLeft;
    FirFilter firRight;
    bool convolution = false;

private:
    template <bool kUnitGain>
    void ProcessSchroeder(float* frames, int32_t frameCount);
    template <bool kUnitGain>
    void ProcessConvolution(float* frames, int32_t frameCount);
    void StepGain();
    // (seconds x rate) truncated, within 0 .. kMaxDelaySeconds x rate; clamped
    // set when it had to be.
    int32_t DelaySamples(float seconds, bool& clamped) const;
    // The stage's delay from its own scaled delay, the offsets of the side
    // (0 left, 1 right) and the rate.
    bool SetStageDelay(StageRings& stage, float scaledDelay, const ReverbDef& definition, int32_t side, bool& clamped);
};
