/*
 * Computes one block of stereo output from a list of sources. The setters write to a source and
 * its kernel state; Mix then ranks the audible sources, renders the loudest with MixVoice and
 * moves the others on with SkipVoice. Source positions and the tail carry over from block to
 * block, so blocks must be mixed in playback order on one Mixer.
 */
#pragma once
// The sound-effect mixer as the tests model it, on top of the kernel model
// (audio/tests/MixVoiceModel.h): changes applied at the start of a block, the
// loudest voices up to the limit, the master volume, the look-ahead and the
// crossfade, everything else advanced silently. Voices with impulse
// responses are left to the tests that use them.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "audio/mixer/AudioSample.h"
#include "audio/tests/MixVoiceModel.h"

namespace MixModel {

struct Source {
    Ref<AudioSample> sample;
    MixVoiceState state;
    int64_t volume = 0;
    int64_t pan = 0x800000;
    int64_t pitch = 65536;
    bool active = false;

    Source() { state.pan = 0x800000; }
    bool Audible() const { return active && volume > 0; }
};

class Mixer {
public:
    int32_t rate = 44100;
    int32_t crossfade = 551;
    int32_t slots = 32;
    int64_t master = 65536;
    // What the last block rendered past its end, two values per frame. The size must stay 2 *
    // crossfade, so change the length through SetCrossfade.
    std::vector<int32_t> tail = std::vector<int32_t>(2 * 551, 0);
    std::vector<Source> sources;

    void UpdateStep(Source& s)
    {
        if (!s.sample)
            return;
        // 16.16 sample frames per output frame: 22050 Hz at pitch 65536 into 44100 gives 32768, so
        // step 0 and fraction 32768. A new rate reaches a source only when this runs again.
        const uint64_t q = uint64_t(s.sample->sampleRate) * uint64_t(s.pitch) / uint64_t(rate);
        s.state.stepFraction = uint16_t(q % 65536);
        s.state.step = int32_t(q / 65536);
    }
    void SetSample(Source& s, AudioSample* sample)
    {
        s.sample = Ref<AudioSample>(sample);
        UpdateStep(s);
    }
    void SetVolume(Source& s, int64_t v) { s.volume = v, s.state.volume = uint32_t(v); }
    void SetPan(Source& s, int64_t p) { s.pan = p, s.state.pan = uint32_t(p); }
    void SetPitch(Source& s, int64_t p)
    {
        s.pitch = p;
        UpdateStep(s);
    }
    void Play(Source& s, bool restart)
    {
        if (restart)
            s.state.position = 0, s.state.positionFraction = 0;
        s.active = true;
        UpdateStep(s);
    }
    void Stop(Source& s) { s.active = false; }
    void SetCrossfade(int32_t frames)
    {
        crossfade = std::max(frames, 0);
        tail.assign(size_t(2 * crossfade), 0);
    }

    void Mix(int32_t* out, int32_t frames)
    {
        // The shorter fade stays for later blocks: 256 frames turn 551 into 128, and the cleared
        // tail makes this block fade in from silence.
        if (frames < crossfade)
            SetCrossfade(frames / 2);
        const int32_t l = crossfade;
        // The loudest first; the tests keep audible volumes distinct.
        std::vector<Source*> audible;
        for (Source& s : sources)
            if (s.Audible())
                audible.push_back(&s);
        std::sort(audible.begin(), audible.end(), [](const Source* a, const Source* b) { return a->volume > b->volume; });
        const size_t mixed = std::min(audible.size(), size_t(slots));
        std::vector<int32_t> accumulator(size_t(2 * (frames + l)), 0);
        for (size_t i = 0; i < mixed; ++i) {
            Source& s = *audible[i];
            if (!s.sample)
                continue;
            // Work on a copy, or the master volume would compound in the source from block to
            // block.
            MixVoiceState state = s.state;
            state.volume = uint32_t((uint64_t(s.state.volume) * uint64_t(master)) >> 16);
            MixModel::MixVoice(frames, accumulator.data(), 2, *s.sample, state);
            MixVoiceState lookAhead = state;
            MixModel::MixVoice(l, accumulator.data() + 2 * frames, 2, *s.sample, lookAhead);
            s.state.position = state.position;
            s.state.positionFraction = state.positionFraction;
            if (s.sample->loopMode == 0 && s.state.position >= s.sample->length)
                s.active = false;
        }
        if (l > 0) {
            const int64_t step = 65536 / l;
            for (int32_t i = 0; i < 2 * l; ++i) {
                // Frame 0 has weight 256 and is the old tail alone; with l = 551, step is 118 and
                // frame 550 still has weight 3.
                const int64_t weight = 256 - (((i / 2) * step) >> 8);
                accumulator[size_t(i)] += int32_t((weight * (int64_t(tail[size_t(i)]) - accumulator[size_t(i)])) >> 8);
                // l never exceeds frames here, so this region lies past the faded one and is
                // stored unfaded.
                tail[size_t(i)] = accumulator[size_t(2 * frames + i)];
            }
        }
        for (int32_t i = 0; i < 2 * frames; ++i)
            out[i] += accumulator[size_t(i)];
        for (size_t i = mixed; i < audible.size(); ++i)
            if (audible[i]->sample)
                MixModel::SkipVoice(frames, *audible[i]->sample, audible[i]->state);
        // A voice that ended in the loop above is inactive by now and is not advanced again.
        for (Source& s : sources)
            if (s.active && !s.Audible() && s.sample)
                MixModel::SkipVoice(frames, *s.sample, s.state);
    }
};

}  // namespace MixModel
