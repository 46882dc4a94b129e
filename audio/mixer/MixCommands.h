#pragma once
// The commands through which game threads change mixer sources: codes and
// operands as one int stream per batch, with the sources, sample references
// and impulse-response taps that the operands index. Setters append to the
// mixer's current batch under its queue lock; the mixer swaps the batches at
// the start of a block and applies the pending one (SoftwareMixer).
#include <cstdint>

#include "audio/mixer/AudioSample.h"
#include "core/containers/Array.h"
#include "core/object/RefCounted.h"

class MixSource;

// Operands are 32-bit ints in the fixed point of MixVoiceState.
enum MixCommandCode : int32_t {
    kMixSelect = 0,              // source index: later commands go to that source (null once destroyed)
    kMixSetSample = 1,           // sample index: replaces the sample, recomputes the step
    kMixSetVolume = 2,           // volume (2^24 = 1.0): the source's and the working volume
    kMixSetPan = 3,              // pan (0 left .. 0xFF0000 right): the source's and the working pan
    kMixSetPitch = 4,            // pitch (16.16): recomputes the step
    kMixReserved = 5,            // one operand, no effect
    kMixPlayFromStart = 6,       // position 0, active, step recomputed
    kMixResume = 7,              // active, step recomputed
    kMixStop = 8,                // inactive
    kMixSetHrir = 9,             // left count, right count, left index, right index into the floats
    kMixCommandCodeCount
};

inline constexpr int32_t kMixCommandOperands[kMixCommandCodeCount] = {1, 1, 1, 1, 1, 1, 0, 0, 0, 4};
inline constexpr int32_t kMixCommandLongest = 5;         // code and operands

struct MixCommandBuffer {
    Array<int32_t> commands;
    Array<MixSource*> sources;                   // named by select commands
    Array<Ref<AudioSample>> samples;             // one counted reference per set-sample command
    Array<float> floats;                         // impulse-response taps
    MixSource* lastSelected = nullptr;           // the most recent select's source

    // Appends code and operands as one piece (nothing when storage fails).
    template <typename... Operands>
    bool Append(MixCommandCode code, Operands... operands)
    {
        static_assert(sizeof...(Operands) <= kMixCommandLongest - 1);
        const int32_t command[] = {int32_t(code), int32_t(operands)...};
        return int32_t(sizeof...(Operands)) == kMixCommandOperands[code] && commands.Append(command, 1 + sizeof...(Operands)) >= 0;
    }
    // A destroyed or detached source: its commands are dropped (its selects
    // yield null) and a new source at its address is selected afresh.
    void Forget(const MixSource* source)
    {
        for (MixSource*& entry : sources)
            if (entry == source)
                entry = nullptr;
        if (lastSelected == source)
            lastSelected = nullptr;
    }
    // Count 0 everywhere, the sample references released; storage kept.
    void Clear()
    {
        commands.Clear();
        sources.Clear();
        samples.Clear();
        floats.Clear();
        lastSelected = nullptr;
    }
};
